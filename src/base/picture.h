// The facts of pixels and rows that every layer shares: how large a picture
// may be, the side of the one the host is handed, a pixel's bytes and the
// length of a stored row.
#pragma once

#include <stdint.h>

namespace icon
{

// The host's picture is 32 x 32: the only size icoread.dll hands over, and
// the size the second plug-in fits every other picture to.
inline constexpr uint32_t kOutputSide = 32;
// The largest picture a decoder hands over, in either direction.
inline constexpr uint32_t kPictureMaxSide = 1024;
// Bytes of a pixel the picture sink takes and the host is handed at 32
// bits, and of a colour in a bitmap's table.
inline constexpr uint32_t kPixelBytes = 4;

// Bytes of one stored row of a bitmap: whole 32-bit words, the quotient
// truncated. Serves colour rows at any depth and mask rows at 1 bit per pixel.
constexpr uint32_t stride(uint32_t bits_per_pixel, uint32_t width)
{
    return (bits_per_pixel * width + 31) / 32 * 4;
}
static_assert(stride(1, 32) == 4 && stride(4, 32) == 16 && stride(8, 32) == 32 && stride(16, 32) == 64 &&
              stride(24, 32) == 96 && stride(32, 32) == 128);
static_assert(stride(1, 1) == 4 && stride(1, 33) == 8 && stride(24, 3) == 12 && stride(0, 32) == 0);
// The largest field values cannot overflow the arithmetic.
static_assert(stride(65535, 255) == 2088932);

} // namespace icon
