// What a decoder of the second plug-in hands its picture to: rows of straight
// (not premultiplied) colour and alpha, 4 bytes a pixel in the order B, G, R,
// A, as a bitmap stores them and as the host takes its 32-bit rows. A sink
// (PictureSink below) takes
//   begin(width, height)
//        once, before any row, with the picture's size (1 to kPictureMaxSide
//        each); false when the sink cannot take it, and the decoder then stops
//        and refuses the image
//   pixels(y, x_first, x_step, count, bgra)
//        count pixels of row y (0 is the top row) at x_first, x_first +
//        x_step, ..., their 4 * count bytes packed; a whole row is (y, 0, 1,
//        width). Rows and pixels may come in any order, each pixel once.
#pragma once

#include "picture.h"
#include "same_as.h"

#include <stdint.h>

namespace icon
{

template <class S>
concept PictureSink = requires(S &sink, uint32_t n, const uint8_t *bgra)
{
    requires SameAs<decltype(sink.begin(n, n)), bool>;
    sink.pixels(n, n, n, n, bgra);
};

} // namespace icon
