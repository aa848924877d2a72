// The kernel's old file calls, and the process heap for the second plug-in.
// The file calls take a path in the system's multibyte code page as the host
// gives it, unchanged, and share the file with other readers.
#pragma once

#include "file_layer.h"

#include <windows.h>

namespace icon
{

struct SystemFiles {
    FileHandle open(const char *path)
    {
        const HFILE f = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
        return f == HFILE_ERROR ? kNoFile : FileHandle{f};
    }
    int32_t read(FileHandle file, uint8_t *buf, uint32_t count)
    {
        // HFILE_ERROR is UINT(-1), so it comes out as -1.
        return int32_t(_lread(HFILE(file), buf, count));
    }
    void close(FileHandle file) { _lclose(HFILE(file)); }
    // The process heap: nothing of a C runtime, and safe from any thread.
    void *allocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
    void release(void *block)
    {
        if (block)
            HeapFree(GetProcessHeap(), 0, block);
    }
};

} // namespace icon
