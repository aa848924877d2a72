// What a decoder of the second plug-in hands its picture to: rows of straight
// (not premultiplied) RGBA, 4 bytes a pixel in the order R, G, B, A. A sink is
// a type with
//   bool begin(uint32_t width, uint32_t height);
//        once, before any row, with the picture's size (1 to kPictureMaxSide
//        each); false when the sink cannot take it, and the decoder then stops
//        and refuses the image
//   void pixels(uint32_t y, uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *rgba);
//        count pixels of row y (0 is the top row) at x_first, x_first +
//        x_step, ..., their 4 * count bytes packed; a whole row is (y, 0, 1,
//        width). Rows and pixels may come in any order, each pixel once.
#pragma once

#include <stdint.h>

namespace icon
{

// The largest picture a decoder hands over, in either direction.
inline constexpr uint32_t kPictureMaxSide = 1024;
// Bytes of a pixel the sink takes.
inline constexpr uint32_t kRgbaBytes = 4;

} // namespace icon
