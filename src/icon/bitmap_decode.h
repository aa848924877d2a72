// The second plug-in's decoding of an icon bitmap of any size into straight
// RGBA, for the fitter: colour by the table or the direct-colour fields, and
// opacity from the AND mask, or from a 32-bit image's own alpha where it has
// any. The mask follows all the colour rows, so the whole picture is held.
#pragma once

#include "byte_view.h"
#include "icon_layout.h"
#include "owned_block.h"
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

// One stored colour row into RGBA, alpha left 0 but at 32 bits. An index past
// the table is black. True when a 32-bit row holds any alpha but 0.
inline bool decode_colour_row(uint32_t bpp, const uint8_t *row, uint32_t width, const uint8_t *table, uint32_t entries,
                              uint8_t *out)
{
    uint32_t alpha = 0;
    for (uint32_t x = 0; x < width; x++, out += 4) {
        switch (bpp) {
        case 1:
        case 4:
        case 8: {
            const uint32_t bit = x * bpp;
            const uint32_t index = uint32_t(row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
            const uint8_t *q = table + 4 * index; // RGBQUAD: blue, green, red
            const bool in = index < entries;
            out[0] = in ? q[2] : 0;
            out[1] = in ? q[1] : 0;
            out[2] = in ? q[0] : 0;
            out[3] = 0;
            break;
        }
        case 16: {
            const uint32_t v = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8; // 5-5-5, blue lowest
            out[0] = widen5(v >> 10 & 31);
            out[1] = widen5(v >> 5 & 31);
            out[2] = widen5(v & 31);
            out[3] = 0;
            break;
        }
        case 24:
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
            out[3] = 0;
            break;
        default: // 32: blue, green, red, alpha
            out[0] = row[4 * x + 2];
            out[1] = row[4 * x + 1];
            out[2] = row[4 * x];
            out[3] = row[4 * x + 3];
            alpha |= row[4 * x + 3];
        }
    }
    return alpha != 0;
}

// One stored mask row onto the alpha of a decoded row: bit 1 is transparent.
inline void apply_mask_row(const uint8_t *mask, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++)
        out[4 * x + 3] = mask[x / 8] >> (7 - x % 8) & 1 ? 0 : 255;
}

// Decodes the bitmap whose header has just been taken from r into sink (see
// picture_sink.h); the header must match the entry's size, 0 meaning 256.
template <class Files, class R, class Sink>
[[nodiscard]] ReadEnd decode_bitmap(Files &files, R &r, const Entry &e, ByteView header, Sink &sink)
{
    const uint32_t width = entry_side(e.width), height = entry_side(e.height);
    if (le32(header, kBitmapWidth) != width || le32(header, kBitmapHeight) != 2 * height)
        return ReadEnd::RefusedBitmap;
    const Depth d = bitmap_depth(e.color_count, header);
    const uint32_t bpp = d.bits_per_pixel;
    if (bpp == 0)
        return ReadEnd::RefusedDepth;
    const uint32_t row_bytes = 4 * width;
    // Room for a whole table, so that any index can be looked up.
    OwnedBlock<Files> block(files, kTableRoomBytes + height * row_bytes);
    uint8_t *const table = block.data(), *const picture = table + kTableRoomBytes;
    if (!table)
        return ReadEnd::NoMemory;
    if (d.table_bytes > 0)
        __builtin_memcpy(table, r.take(d.table_bytes).data(), d.table_bytes);
    const uint32_t entries = d.table_bytes / kTableEntryBytes;
    bool alpha = false;
    // Rows are stored bottom first.
    for (uint32_t k = 0; k < height; k++)
        alpha |= decode_colour_row(bpp, r.take(stride(bpp, width)).data(), width, table, entries,
                                   picture + (height - 1 - k) * row_bytes);
    if (bpp != 32 || !alpha)
        for (uint32_t k = 0; k < height; k++)
            apply_mask_row(r.take(stride(1, width)).data(), width, picture + (height - 1 - k) * row_bytes);
    if (!sink.begin(width, height))
        return ReadEnd::NoMemory;
    for (uint32_t y = 0; y < height; y++)
        sink.pixels(y, 0, 1, width, picture + y * row_bytes);
    return ReadEnd::Read;
}

} // namespace icon
