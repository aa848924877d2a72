// The file calls and the heap of the exports that the worst-case count
// (bench/count_bound.cpp) builds: in place of the system's, whose header of
// the same name in src/file this one hides on that build's include path, the
// count's own files in memory, which count the bytes their reads return.
#pragma once

#include "file_layer.h"

#include <stdint.h>

namespace icobench
{

// Defined by the count.
icon::FileHandle counted_open(const char *path);
int32_t counted_read(icon::FileHandle file, uint8_t *buf, uint32_t count);
void counted_close(icon::FileHandle file);
void *counted_allocate(uint32_t bytes);
void counted_release(void *block);

} // namespace icobench

namespace icon
{

struct SystemFiles {
    FileHandle open(const char *path) { return icobench::counted_open(path); }
    int32_t read(FileHandle file, uint8_t *buf, uint32_t count) { return icobench::counted_read(file, buf, count); }
    void close(FileHandle file) { icobench::counted_close(file); }
    void *allocate(uint32_t bytes) { return icobench::counted_allocate(bytes); }
    void release(void *block) { icobench::counted_release(block); }
};

} // namespace icon
