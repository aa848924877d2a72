/* The system's file calls as the icon code takes them. */
#ifndef SYSTEM_FILES_H
#define SYSTEM_FILES_H

#include "icon_file.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const IconFileOps system_files;

#ifdef __cplusplus
}
#endif

#endif
