/* The kernel's old file calls: they take a path in the system's multibyte
 * code page as the host gives it, and share the file with other readers. */
#include "system_files.h"

#include <windows.h>

static int32_t win_open(void *ctx, const char *path)
{
    (void)ctx;
    HFILE f = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
    return f == HFILE_ERROR ? ICON_NO_FILE : (int32_t)f;
}

static int32_t win_read(void *ctx, int32_t file, void *buf, uint32_t count)
{
    (void)ctx;
    UINT got = _lread((HFILE)file, buf, count);
    return got == (UINT)HFILE_ERROR ? -1 : (int32_t)got;
}

static void win_close(void *ctx, int32_t file)
{
    (void)ctx;
    _lclose((HFILE)file);
}

const IconFileOps system_files = {0, win_open, win_read, win_close};
