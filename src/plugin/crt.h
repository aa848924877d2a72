// The DLL's block copies and fills, behind its mem* functions (crt.cpp). zlib
// copies every piece it inflates into its window through memcpy, and the
// decoder copies a scanline each time it asks zlib for more, so these move
// words with the processor's string instructions, which every i386 has, and
// take the few bytes before the destination's first word boundary and after
// its last one by hand. Whatever includes this is built without the
// compiler's own mem* calls (-fno-builtin), so that the loops here stay loops.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace icon::crt
{

inline constexpr size_t kWordBytes = 4;

// A word at any address, of any type: what the downward copy moves.
typedef uint32_t __attribute__((may_alias, aligned(1))) AnyWord;
static_assert(sizeof(AnyWord) == kWordBytes);

// The bytes from at up to its next word boundary, at most n.
inline size_t bytes_to_word_boundary(const void *at, size_t n)
{
    const size_t head = size_t(-uintptr_t(at)) & (kWordBytes - 1);
    return head < n ? head : n;
}

// Copies n bytes from s to d, lowest first, so also where d lies below an
// overlapping s: a string instruction copies in order, a word after the other.
inline void copy_up(unsigned char *d, const unsigned char *s, size_t n)
{
    const size_t head = bytes_to_word_boundary(d, n);
    for (size_t i = 0; i < head; i++)
        *d++ = *s++;
    n -= head;
    size_t words = n / kWordBytes;
    asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
    for (size_t i = 0; i < n % kWordBytes; i++)
        *d++ = *s++;
}

// Copies n bytes from s to d, highest first, for d above an overlapping s:
// every word is read before anything at or above it is written. Only an
// overlapping move needs it, which the DLL hardly makes, so it goes a word
// at a time with no string instruction (those run fast only upward).
inline void copy_down(unsigned char *d, const unsigned char *s, size_t n)
{
    size_t tail = uintptr_t(d + n) & (kWordBytes - 1);
    for (tail = tail < n ? tail : n; tail > 0; tail--) {
        n--;
        d[n] = s[n];
    }
    for (; n >= kWordBytes; n -= kWordBytes)
        *reinterpret_cast<AnyWord *>(d + n - kWordBytes) = *reinterpret_cast<const AnyWord *>(s + n - kWordBytes);
    while (n > 0) {
        n--;
        d[n] = s[n];
    }
}

// memmove: downward only where d lies within s's bytes.
inline void move(unsigned char *d, const unsigned char *s, size_t n)
{
    if (uintptr_t(d) - uintptr_t(s) < n)
        copy_down(d, s, n);
    else
        copy_up(d, s, n);
}

inline void fill(unsigned char *d, unsigned char value, size_t n)
{
    const size_t head = bytes_to_word_boundary(d, n);
    for (size_t i = 0; i < head; i++)
        *d++ = value;
    n -= head;
    size_t words = n / kWordBytes;
    const uint32_t pattern = value * 0x01010101u;
    asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(pattern) : "memory");
    for (size_t i = 0; i < n % kWordBytes; i++)
        *d++ = value;
}

} // namespace icon::crt
