// The AND mask as opacity: bit 1 is transparent (0), bit 0 opaque (255),
// and the most significant bit of a byte is the leftmost of its 8 pixels.
#pragma once

#include "icon_layout.h"

#include <stdint.h>

namespace icon
{

// Opacity of the 8 pixels of one mask byte as a little-endian word, the
// leftmost pixel in its lowest byte: mask bit 1 is transparent (0), bit 0
// opaque (255), and the most significant bit is the leftmost pixel.
constexpr uint64_t opacity8(uint32_t mask_bits)
{
    uint64_t out = 0;
    for (uint32_t x = 0; x < 8; x++)
        if ((mask_bits >> (7 - x) & 1) == 0)
            out |= uint64_t{0xFF} << (8 * x);
    return out;
}
static_assert(opacity8(0x00) == ~uint64_t{0} && opacity8(0xFF) == 0 && opacity8(0x0F) == 0x00000000FFFFFFFF &&
              opacity8(0x80) == 0xFFFFFFFFFFFFFF00 && opacity8(0x01) == 0x00FFFFFFFFFFFFFF &&
              opacity8(0xAA) == 0xFF00FF00FF00FF00);

struct OpacityTable {
    uint64_t pattern[256];
};

constexpr OpacityTable make_opacity_table()
{
    OpacityTable t{};
    for (uint32_t b = 0; b < 256; b++)
        t.pattern[b] = opacity8(b);
    return t;
}

// Every mask byte's 8 opacity bytes, built by the compiler: one load turns a
// mask byte into its pixels, and no code runs to make the table.
inline constexpr OpacityTable kOpacity = make_opacity_table();
static_assert(kOpacity.pattern[0x0F] == 0x00000000FFFFFFFF && kOpacity.pattern[0x7E] == 0xFF000000000000FF);

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "opacity words are stored as little-endian bytes");

// The mask of a bitmap whose file holds none (see BitmapShape): all opaque,
// the host's 32 rows, and a row of the widest bitmap.
inline constexpr uint8_t kAbsentMask[kOutputSide * stride(1, kOutputSide)] = {};
static_assert(sizeof kAbsentMask >= stride(1, kLargestSide) && opacity8(kAbsentMask[0]) == ~uint64_t{0});

// One mask row of the accepted width into its opacity bytes, a mask byte (8
// pixels) at a time.
inline void mask_to_opacity(const uint8_t *mask, uint8_t (&opacity)[kOutputSide])
{
    static_assert(kOutputSide % 8 == 0);
    for (uint32_t k = 0; k < kOutputSide / 8; k++)
        __builtin_memcpy(opacity + 8 * k, &kOpacity.pattern[mask[k]], 8);
}

} // namespace icon
