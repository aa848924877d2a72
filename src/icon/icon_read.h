/* The two reading operations behind ReadFileGetSize and ReadFileExec. */
#ifndef ICON_READ_H
#define ICON_READ_H

#include "icon_file.h"
#include "icoread.h"

#ifdef __cplusplus
extern "C" {
#endif

HostWord icon_get_size(const IconFileOps *files, const char *path, SizeRecord *size);
HostWord icon_exec(const IconFileOps *files, const char *path, const ExecCallbacks *callbacks);

#ifdef __cplusplus
}
#endif

#endif
