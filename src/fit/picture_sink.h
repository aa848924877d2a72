// What a decoder of the second plug-in hands its picture to: rows of straight
// (not premultiplied) colour and alpha, 4 bytes a pixel, in one of two orders
// the decoder declares at begin: B, G, R, A, as a bitmap stores them and as
// the host takes its 32-bit rows, or R, G, B, A, as PNG stores them, so that
// a PNG decoder can hand over its scanlines as they lie. A sink
// (PictureSink below) takes
//   begin(width, height, order)
//        once, before any row, with the picture's size (1 to kPictureMaxSide
//        each) and the order of every pixel it will be handed; false when
//        the sink cannot take it, and the decoder then stops and refuses the
//        image
//   pixels(y, x_first, x_step, count, px)
//        count pixels of row y (0 is the top row) at x_first, x_first +
//        x_step, ..., their 4 * count bytes packed; a whole row is (y, 0, 1,
//        width). Rows and pixels may come in any order, each pixel once.
#pragma once

#include "picture.h"
#include "same_as.h"

#include <stdint.h>

namespace icon
{

// The bytes of a pixel handed to a sink, alpha last either way.
enum class PixelOrder : uint8_t { Bgra, Rgba };

template <class S>
concept PictureSink = requires(S &sink, uint32_t n, const uint8_t *px)
{
    requires SameAs<decltype(sink.begin(n, n, PixelOrder::Bgra)), bool>;
    sink.pixels(n, n, n, n, px);
};

} // namespace icon
