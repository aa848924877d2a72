// The DLL links no C runtime, yet the compiler may emit calls to these for
// block copies and clears, under their C names; this file is built without
// that pattern matching so they do not call themselves.
#include <stddef.h>

extern "C" {

void *memset(void *dst, int value, size_t n)
{
    auto *d = static_cast<unsigned char *>(dst);
    while (n--)
        *d++ = static_cast<unsigned char>(value);
    return dst;
}

void *memcpy(void *__restrict dst, const void *__restrict src, size_t n)
{
    auto *d = static_cast<unsigned char *>(dst);
    auto *s = static_cast<const unsigned char *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    auto *d = static_cast<unsigned char *>(dst);
    auto *s = static_cast<const unsigned char *>(src);
    if (d < s)
        while (n--)
            *d++ = *s++;
    else
        while (n--)
            d[n] = s[n];
    return dst;
}

} // extern "C"
