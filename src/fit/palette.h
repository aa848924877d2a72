// What the decoders share on the way to the picture sink: one palette form
// and one unpacker of samples packed below 8 bits.
#pragma once

#include "picture.h"

#include <stdint.h>

namespace icon
{

// A pixel of B, G, R, A as a word, blue in its lowest byte: stored
// little-endian it is how a bitmap stores a 32-bit pixel or a colour table's
// entry.
constexpr uint32_t bgra_word(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha)
{
    return blue | green << 8 | red << 16 | alpha << 24;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are stored as little-endian bytes");

// Alpha of a pixel that hides what lies behind it, and of one that shows it.
inline constexpr uint8_t kOpaque = 255, kTransparent = 0;
inline constexpr uint32_t kOpaqueBlack = bgra_word(0, 0, 0, kOpaque);

// A pixel word's bytes, the lowest first, in either order (picture_sink.h).
inline void put_pixel(uint8_t *out, uint32_t word)
{
    __builtin_memcpy(out, &word, kPixelBytes);
}

// Entries of a palette: an index of 8 bits, a bitmap's largest table and
// PNG's largest PLTE.
inline constexpr uint32_t kTableMaxEntries = 256;

// Colours by index as pixel words in the picture's order: a bitmap's colour
// table as B, G, R, A (bgra_word), or PNG's PLTE and tRNS as R, G, B, A. Black
// reads alike in both. Every index of 8 bits has an entry, so that any index
// reads one; those past what the file gives are opaque black.
struct Palette {
    uint32_t word[kTableMaxEntries];
};

// The entries from first on, those the file gives none for.
inline void opaque_black_from(Palette &p, uint32_t first)
{
    for (uint32_t i = first; i < kTableMaxEntries; i++)
        p.word[i] = kOpaqueBlack;
}

// Sample x of a row of samples of `bits` bits (1, 2, 4 or 8), the leftmost in
// a byte's high bits: palette indices of a bitmap or of PNG, or PNG's grey.
constexpr uint32_t packed_sample(const uint8_t *row, uint32_t x, uint32_t bits)
{
    const uint32_t bit = x * bits;
    return uint32_t(row[bit / 8]) >> (8 - bits - bit % 8) & ((1u << bits) - 1);
}

namespace detail
{
inline constexpr uint8_t kPackedSample[2] = {0xB4, 0x0F};
} // namespace detail
static_assert(packed_sample(detail::kPackedSample, 0, 1) == 1 && packed_sample(detail::kPackedSample, 1, 1) == 0 &&
              packed_sample(detail::kPackedSample, 8, 1) == 0 && packed_sample(detail::kPackedSample, 15, 1) == 1);
static_assert(packed_sample(detail::kPackedSample, 0, 2) == 2 && packed_sample(detail::kPackedSample, 3, 2) == 0 &&
              packed_sample(detail::kPackedSample, 1, 4) == 4 && packed_sample(detail::kPackedSample, 3, 4) == 15 &&
              packed_sample(detail::kPackedSample, 1, 8) == 0x0F);

} // namespace icon
