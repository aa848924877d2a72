/* The three file calls the icon code needs, as a table so that the plug-in
 * hands it the system's calls and tests hand it a file in memory. */
#ifndef ICON_FILE_H
#define ICON_FILE_H

#include <stdint.h>

#define ICON_NO_FILE (-1)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IconFileOps {
    void *ctx;
    /* Opens for reading, others may read but not write; ICON_NO_FILE on failure. */
    int32_t (*open)(void *ctx, const char *path);
    /* Reads up to count bytes at the current position: bytes read, 0 at the end, -1 on error. */
    int32_t (*read)(void *ctx, int32_t file, void *buf, uint32_t count);
    void (*close)(void *ctx, int32_t file);
} IconFileOps;

#ifdef __cplusplus
}
#endif

#endif
