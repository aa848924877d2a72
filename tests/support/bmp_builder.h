// Builds BMP files for tests, field by field, from a picture: the builder
// knows what it stored, and so what a reader must see of it.
#pragma once

#include "picture_builder.h"

#include <cstdint>

namespace icotest
{

struct BmpOptions {
    uint32_t info_bytes = 40;   // biSize: 40, or a V4 (108) or V5 (124) header, its added fields 0; 40 written at least
    bool top_first = false;     // a negative biHeight, the rows stored from the top down
    uint32_t table_entries = 0; // biClrUsed, the entries written; 0: 2^bpp at 1, 4 and 8 bits
    static constexpr uint32_t kAsWritten = ~0u;
    uint32_t clr_used = kAsWritten; // biClrUsed, when not kAsWritten; else table_entries
    bool stored_alpha = true;       // at 32 bits: the alpha bytes as in the picture, else all 0
    // bfOffBits: where the table ends when kRowsAfterTable, else as given;
    // past the table, the gap is filled with 0xA5 bytes.
    static constexpr uint32_t kRowsAfterTable = ~0u;
    uint32_t off_bits = kRowsAfterTable;
    // Fields a reader must refuse, stored as given.
    uint32_t width = 0;       // biWidth, when not 0; else the picture's
    uint32_t height = 0;      // biHeight, when not 0; else the picture's (negated when top_first)
    uint32_t compression = 0; // biCompression
};

// The offset at which a BMP file's table starts: behind both headers.
inline uint32_t bmp_table_at(const BmpOptions &opt)
{
    return 14 + opt.info_bytes;
}

// The picture at bpp as a BMP file, and what a reader must see: colours as
// stored (see picture_icon), opaque, but at 32 bits with any alpha byte not
// 0, where alpha is as stored.
inline PictureIcon bmp_file(const Picture &pic, uint16_t bpp, const BmpOptions &opt = {})
{
    const uint32_t w = pic.width, h = pic.height;
    const StoredColours colours = stored_colours(pic, bpp);
    const uint32_t entries = bpp > 8 ? opt.table_entries : opt.table_entries ? opt.table_entries : 1u << bpp;
    PictureIcon out{{}, shown_with_table(pic, colours, bpp <= 8 ? entries : ~0u)};
    bool any_alpha = false;
    Bytes rows;
    for (uint32_t k = 0; k < h; k++) {
        const Bytes row = stored_row(pic, colours, opt.top_first ? k : h - 1 - k, bpp, opt.stored_alpha);
        for (size_t x = 3; bpp == 32 && x < row.size(); x += 4)
            any_alpha = any_alpha || row[x] != 0;
        rows.insert(rows.end(), row.begin(), row.end());
    }
    for (uint32_t y = 0; y < h && !any_alpha; y++)
        for (uint32_t x = 0; x < w; x++)
            out.shown.at(x, y)[3] = 255;
    const Bytes table = colour_table(colours, entries);
    const uint32_t table_end = bmp_table_at(opt) + uint32_t(table.size());
    const uint32_t off_bits = opt.off_bits == BmpOptions::kRowsAfterTable ? table_end : opt.off_bits;
    const uint32_t height = opt.height ? opt.height : opt.top_first ? 0u - h : h;
    ByteBuilder b;
    b.text("BM").u32(off_bits + uint32_t(rows.size())).u32(0).u32(off_bits); // bfType, bfSize, reserved, bfOffBits
    b.u32(opt.info_bytes).u32(opt.width ? opt.width : w).u32(height);        // biSize, biWidth, biHeight
    b.u16(1)
        .u16(bpp)
        .u32(opt.compression)
        .u32(uint32_t(rows.size())); // biPlanes, biBitCount, biCompression, biSizeImage
    b.u32(2835)
        .u32(2835)
        .u32(opt.clr_used == BmpOptions::kAsWritten ? opt.table_entries : opt.clr_used)
        .u32(0); // biX/YPelsPerMeter, biClrUsed, biClrImportant
    b.bytes(
        Bytes(opt.info_bytes > 40 ? opt.info_bytes - 40 : 0, 0)); // a V4 or V5 header's masks, colour space and intent
    b.bytes(table);
    if (off_bits > table_end)
        b.bytes(Bytes(off_bits - table_end, 0xA5));
    b.bytes(rows);
    out.file = b.take();
    return out;
}

// A picture each depth stores exactly: at most `colours` colours (0: any),
// channels that 5 bits widen to at 16 bits, and alpha that varies.
inline Picture bmp_test_picture(uint32_t w, uint32_t h, uint16_t bpp, uint32_t colours)
{
    Picture p(w, h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t v = (x * 7 + y * 13 + x * y) * 2654435761u;
            const uint32_t c = colours ? (x * 5 + y * 3) % colours * 0x3D1F29u : v >> 8;
            uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            if (bpp == 16)
                for (uint8_t &k : rgb)
                    k = widened5(k >> 3);
            p.set(x, y, rgb[0], rgb[1], rgb[2], uint8_t(v >> 3));
        }
    return p;
}

} // namespace icotest
