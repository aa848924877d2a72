// The second plug-in's decoding of an icon bitmap of any size into the
// sink's straight B, G, R, A, for the fitter: colour by the table or the
// direct-colour fields, and opacity from the AND mask, or from a 32-bit
// image's own alpha where it has any. The mask follows all the colour rows,
// so the whole picture is held.
#pragma once

#include "byte_view.h"
#include "icon_layout.h"
#include "lanes.h"
#include "mask.h"
#include "owned_block.h"
#include "palette.h"
#include "picture_sink.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// A 5-bit field of a 16-bit pixel widened to 8 bits, its top bits repeated
// below, so that 31 becomes 255.
constexpr uint8_t widen5(uint32_t v)
{
    return uint8_t(v << 3 | v >> 2);
}
static_assert(widen5(0) == 0 && widen5(31) == 255 && widen5(16) == 132 && widen5(1) == 8);

// The colour table (RGBQUADs: blue, green, red, reserved) as the palette:
// each entry is a pixel word as it stands, made opaque.
inline void make_palette(ByteView table, Palette &p)
{
    const uint32_t stored = table.size() / kPixelBytes;
    const uint32_t entries = stored < kTableMaxEntries ? stored : kTableMaxEntries;
    const uint8_t *q = table.data();
    for (uint32_t i = 0; i < entries; i++, q += kPixelBytes)
        p.word[i] = bgra_word(q[0], q[1], q[2], kOpaque);
    opaque_black_from(p, entries);
}

// One stored colour row into pixel words: opaque, but at 32 bits, whose
// pixels are the sink's as they are stored, alpha and all.
inline void decode_colour_row(uint32_t bpp, const uint8_t *row, uint32_t width, const Palette &palette, uint8_t *out)
{
    switch (bpp) {
    case 1:
    case 4:
        for (uint32_t x = 0; x < width; x++, out += kPixelBytes)
            put_pixel(out, palette.word[packed_sample(row, x, bpp)]);
        return;
    case 8:
        for (uint32_t x = 0; x < width; x++, out += kPixelBytes)
            put_pixel(out, palette.word[row[x]]);
        return;
    case 16:
        for (uint32_t x = 0; x < width; x++, out += kPixelBytes, row += 2) {
            const uint32_t v = uint32_t{row[0]} | uint32_t{row[1]} << 8; // 5-5-5, blue lowest
            put_pixel(out, bgra_word(widen5(v & 31), widen5(v >> 5 & 31), widen5(v >> 10 & 31), kOpaque));
        }
        return;
    case 24:
        for (uint32_t x = 0; x < width; x++, out += kPixelBytes, row += 3)
            put_pixel(out, bgra_word(row[0], row[1], row[2], kOpaque));
        return;
    default:
        for (uint32_t x = 0; x < width; x++, out += kPixelBytes, row += kPixelBytes) {
            uint32_t bgra;
            __builtin_memcpy(&bgra, row, kPixelBytes);
            put_pixel(out, bgra);
        }
    }
}

// One stored mask row onto the alpha of a decoded row, 8 pixels a mask byte.
inline void apply_mask_row(const uint8_t *mask, uint32_t width, uint8_t *out)
{
    uint32_t x = 0;
    if constexpr (kVectorLanes) {
        // Each opacity byte widened to the top byte of its pixel's word.
        for (; x + 8 <= width; x += 8, out += 32) {
            const uint64_t opacity = kOpacity.pattern[*mask++];
            ByteLanes alpha = {};
            __builtin_memcpy(&alpha, &opacity, 8);
            const SumLanes colour = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
            SumLanes left, right;
            __builtin_memcpy(&left, out, 16);
            __builtin_memcpy(&right, out + 16, 16);
            left = (left & colour) |
                   __builtin_convertvector(__builtin_shufflevector(alpha, alpha, 0, 1, 2, 3), SumLanes) << 24;
            right = (right & colour) |
                    __builtin_convertvector(__builtin_shufflevector(alpha, alpha, 4, 5, 6, 7), SumLanes) << 24;
            __builtin_memcpy(out, &left, 16);
            __builtin_memcpy(out + 16, &right, 16);
        }
    }
    for (; x < width; x += 8) {
        const uint64_t opacity = kOpacity.pattern[*mask++];
        const uint32_t n = width - x < 8 ? width - x : 8;
        for (uint32_t k = 0; k < n; k++, out += kPixelBytes)
            out[3] = uint8_t(opacity >> (8 * k));
    }
}

// True when any alpha byte of stored 32-bit rows is not 0.
inline bool has_alpha(const uint8_t *rows, uint32_t bytes)
{
    uint32_t any = 0;
    for (uint32_t i = 0; i < bytes; i += 4) {
        uint32_t bgra;
        __builtin_memcpy(&bgra, rows + i, 4);
        any |= bgra;
    }
    return any >> 24 != 0;
}

// Decodes the bitmap whose header has just been taken from r, whole, into
// sink (see picture_sink.h), at the depth its header and entry give (see
// bitmap_depth); its shape (bitmap_shape) is accepted. The stored
// rows are held as they are, and decoded a row at a time once the mask, if
// the bitmap has one, has been read.
template <MemoryLayer Files, class R, PictureSink Sink>
[[nodiscard, gnu::always_inline]] inline ReadEnd decode_bitmap(Files &files, R &r, const Entry &e, Depth d,
                                                               BitmapShape shape, Sink &sink)
{
    const uint32_t width = entry_side(e.width), height = entry_side(e.height);
    const uint32_t bpp = d.bits_per_pixel;
    if (bpp == 0)
        return ReadEnd::RefusedDepth;
    const uint32_t colour_stride = stride(bpp, width), mask_stride = stride(1, width);
    const uint32_t colour_bytes = colour_stride * height, mask_bytes = shape.has_mask ? mask_stride * height : 0;
    struct Work {
        Palette palette;
        uint8_t row[kLargestSide * 4];
    };
    OwnedBlock<Files> block(files, sizeof(Work) + colour_bytes + mask_bytes);
    if (!block.data())
        return ReadEnd::NoMemory;
    Work &work = *reinterpret_cast<Work *>(block.data());
    uint8_t *const colours = block.data() + sizeof(Work), *const masks = colours + colour_bytes;
    make_palette(r.take(d.table_bytes), work.palette);
    for (uint32_t k = 0; k < height; k++)
        __builtin_memcpy(colours + k * colour_stride, r.take(colour_stride).data(), colour_stride);
    // A 32-bit image with any alpha of its own needs no mask, and one the
    // file does not hold reads as all opaque.
    const bool mask = bpp != 32 || !has_alpha(colours, colour_bytes);
    for (uint32_t k = 0; k < height && mask && shape.has_mask; k++)
        __builtin_memcpy(masks + k * mask_stride, r.take(mask_stride).data(), mask_stride);
    if (!sink.begin(width, height, PixelOrder::Bgra))
        return ReadEnd::NoMemory;
    // Rows are stored bottom first. Those of a 32-bit image with its own
    // alpha are the sink's pixels as they stand.
    for (uint32_t k = 0; k < height; k++) {
        const uint8_t *const stored = colours + k * colour_stride;
        if (!mask) {
            sink.pixels(height - 1 - k, 0, 1, width, stored);
            continue;
        }
        decode_colour_row(bpp, stored, width, work.palette, work.row);
        apply_mask_row(shape.has_mask ? masks + k * mask_stride : kAbsentMask, width, work.row);
        sink.pixels(height - 1 - k, 0, 1, width, work.row);
    }
    return ReadEnd::Read;
}

} // namespace icon
