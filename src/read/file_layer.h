// What the icon code asks of the system: a file layer. The reader takes the layer as a
// template parameter, so the DLL's reads go straight to the kernel's calls
// while tests hand in files in memory that count calls and fail on demand.
//
// A file layer is a type with
//   FileHandle open(const char *path);   for reading, others may read but not write; kNoFile on failure
//   int32_t read(FileHandle file, uint8_t *buf, uint32_t count);
//                                        bytes read at the current position, 0 at the end, -1 on an error
//   void close(FileHandle file);
// and, for the second plug-in's decoding, memory that lives for one call:
//   void *allocate(uint32_t bytes);      nullptr when there is none
//   void release(void *block);           a block from allocate, or nullptr
#pragma once

#include <stdint.h>

namespace icon
{

enum class FileHandle : int32_t {};

// What the kernel's _lopen gives when a file does not open.
inline constexpr FileHandle kNoFile = FileHandle{-1};

} // namespace icon
