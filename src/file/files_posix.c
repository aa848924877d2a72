/* The native twin of the kernel's file calls, for tests and fuzzing on Linux. */
#include "system_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

static int32_t posix_open(void *ctx, const char *path)
{
    (void)ctx;
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? ICON_NO_FILE : fd;
}

static int32_t posix_read(void *ctx, int32_t file, void *buf, uint32_t count)
{
    (void)ctx;
    ssize_t got;
    do
        got = read(file, buf, count);
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : (int32_t)got;
}

static void posix_close(void *ctx, int32_t file)
{
    (void)ctx;
    close(file);
}

const IconFileOps system_files = {0, posix_open, posix_read, posix_close};
