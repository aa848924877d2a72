// What the icon code asks of the system: a file layer. The reader takes the
// layer as a template parameter, so the DLL's reads go straight to the
// kernel's calls while tests hand in files in memory that count calls and fail
// on demand. FileLayer and MemoryLayer below say what a layer must have; what
// each call must do:
//   open   for reading, others may read but not write; kNoFile on failure
//   read   bytes read at the current position, 0 at the end, -1 on an error
//   close  a file that open gave
// and, for the second plug-in's decoding, memory that lives for one call:
//   allocate  nullptr when there is none
//   release   a block from allocate, or nullptr
#pragma once

#include "same_as.h"

#include <stdint.h>

namespace icon
{

enum class FileHandle : int32_t {};

// What the kernel's _lopen gives when a file does not open.
inline constexpr FileHandle kNoFile = FileHandle{-1};

template <class F>
concept FileLayer = requires(F &files, const char *path, FileHandle file, uint8_t *buf, uint32_t count)
{
    requires SameAs<decltype(files.open(path)), FileHandle>;
    requires SameAs<decltype(files.read(file, buf, count)), int32_t>;
    files.close(file);
};

template <class F>
concept MemoryLayer = FileLayer<F> && requires(F &files, uint32_t bytes, void *block)
{
    requires SameAs<decltype(files.allocate(bytes)), void *>;
    files.release(block);
};

} // namespace icon
