// The native twin of the kernel's file calls, for tests, fuzzing and
// benchmarks on Linux.
#pragma once

#include "file_layer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace icon
{

struct SystemFiles {
    FileHandle open(const char *path)
    {
        int fd;
        do
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? kNoFile : FileHandle{fd};
    }
    int32_t read(FileHandle file, uint8_t *buf, uint32_t count)
    {
        ssize_t got;
        do
            got = ::read(int(file), buf, count);
        while (got < 0 && errno == EINTR);
        return got < 0 ? -1 : int32_t(got);
    }
    void close(FileHandle file) { ::close(int(file)); }
    void *allocate(uint32_t bytes) { return ::malloc(bytes); }
    void release(void *block) { ::free(block); }
};

} // namespace icon
