// The DLL links no C runtime, yet the compiler may emit calls to these for
// block copies and clears, under their C names, and zlib calls memcpy; this
// file is built without that pattern matching so they do not call themselves.
#include "crt.h"

extern "C" {

void *memset(void *dst, int value, size_t n)
{
    icon::crt::fill(static_cast<unsigned char *>(dst), static_cast<unsigned char>(value), n);
    return dst;
}

void *memcpy(void *__restrict dst, const void *__restrict src, size_t n)
{
    icon::crt::copy_up(static_cast<unsigned char *>(dst), static_cast<const unsigned char *>(src), n);
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    icon::crt::move(static_cast<unsigned char *>(dst), static_cast<const unsigned char *>(src), n);
    return dst;
}

} // extern "C"
