// Pictures written into icon bitmaps at any size and depth, for the fitted
// path: the builder knows the picture it stored, and what a reader must see
// of it.
#pragma once

#include "icon_builder.h"

#include <cstdint>
#include <vector>

namespace icotest
{

// Straight RGBA, top row first.
struct Picture {
    uint32_t width = 0, height = 0;
    Bytes rgba;

    Picture() = default;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t(w) * h * 4) {}
    uint8_t *at(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const uint8_t *at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        uint8_t *p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

struct PictureIcon {
    Bytes file;
    Picture shown; // what a reader must see: the picture, black where an index lies past the table
};

struct BitmapOptions {
    bool stored_alpha = true;   // at 32 bits: the alpha bytes as in the picture, else all 0
    uint32_t table_entries = 0; // at 1, 4 and 8 bits: write this many (biClrUsed), when not 0
    uint32_t header_bytes = 40; // biSize: 40, 108 or 124, the added fields 0
    // An AND mask behind the colour rows; without one biHeight is the
    // picture's height, and every pixel is shown opaque but for a 32-bit
    // picture's own alpha.
    bool has_mask = true;
};

// A 5-bit field as a reader widens it.
inline uint8_t widened5(uint32_t v)
{
    return uint8_t(v << 3 | v >> 2);
}

// A picture's pixels as a bitmap stores them at 1, 4 and 8 bits: its
// colours, in order of first appearance, make the table, and each pixel is
// the index of its colour. At other depths there is no table to make.
struct StoredColours {
    std::vector<uint32_t> colours; // 0xRRGGBB
    std::vector<uint32_t> index;   // top row first
};

inline StoredColours stored_colours(const Picture &pic, uint16_t bpp)
{
    StoredColours s{{}, std::vector<uint32_t>(size_t(pic.width) * pic.height)};
    for (uint32_t y = 0; y < pic.height && bpp <= 8; y++)
        for (uint32_t x = 0; x < pic.width; x++) {
            const uint8_t *p = pic.at(x, y);
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            uint32_t i = 0;
            while (i < s.colours.size() && s.colours[i] != rgb)
                i++;
            if (i == s.colours.size())
                s.colours.push_back(rgb);
            s.index[size_t(y) * pic.width + x] = i;
        }
    return s;
}

// What a reader must see of the picture stored with a table of `entries`:
// black where an index lies past it.
inline Picture shown_with_table(const Picture &pic, const StoredColours &s, uint32_t entries)
{
    Picture shown = pic;
    for (uint32_t y = 0; y < pic.height; y++)
        for (uint32_t x = 0; x < pic.width; x++)
            if (s.index[size_t(y) * pic.width + x] >= entries) {
                uint8_t *p = shown.at(x, y);
                p[0] = p[1] = p[2] = 0;
            }
    return shown;
}

// The table's first `entries` RGBQUADs: blue, green, red, reserved.
inline Bytes colour_table(const StoredColours &s, uint32_t entries)
{
    ByteBuilder b;
    for (uint32_t i = 0; i < entries; i++) {
        const uint32_t c = i < s.colours.size() ? s.colours[i] : 0;
        b.u8(c).u8(c >> 8).u8(c >> 16).u8(0);
    }
    return b.take();
}

// Row y of the picture as stored at bpp: indices into the table at 1, 4 and
// 8 bits; at 16 bits each channel's top 5 bits; at 32 bits the alpha bytes
// as in the picture when stored_alpha, else 0.
inline Bytes stored_row(const Picture &pic, const StoredColours &s, uint32_t y, uint16_t bpp, bool stored_alpha)
{
    Bytes row(stride(bpp, pic.width));
    for (uint32_t x = 0; x < pic.width; x++) {
        const uint8_t *p = pic.at(x, y);
        const uint32_t i = s.index[size_t(y) * pic.width + x];
        switch (bpp) {
        case 1:
        case 4:
        case 8:
            row[x * bpp / 8] |= uint8_t(i << (8 - bpp - x * bpp % 8));
            break;
        case 16: {
            const uint32_t v = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3;
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
            break;
        }
        default:
            row[x * bpp / 8] = p[2];
            row[x * bpp / 8 + 1] = p[1];
            row[x * bpp / 8 + 2] = p[0];
            if (bpp == 32)
                row[4 * x + 3] = stored_alpha ? p[3] : 0;
        }
    }
    return row;
}

// A one-image icon holding the picture at bpp. At 1, 4 and 8 bits the
// picture's colours make the table (see stored_colours); at 16 bits each
// channel must be one that 5 bits widen to. Below 32 bits, and at 32 without
// stored alpha, alpha must be 0 or 255 and goes to the AND mask.
inline PictureIcon picture_icon(const Picture &pic, uint16_t bpp, BitmapOptions opt = {})
{
    const uint32_t w = pic.width, h = pic.height;
    const StoredColours colours = stored_colours(pic, bpp);
    const uint32_t entries = bpp > 8 ? 0 : opt.table_entries ? opt.table_entries : uint32_t(1u << bpp);
    PictureIcon out{{}, shown_with_table(pic, colours, bpp <= 8 ? entries : ~0u)};
    const uint32_t sc = stride(bpp, w), sm = stride(1, w);
    ByteBuilder b;
    b.u16(0).u16(1).u16(1); // idReserved, idType, idCount
    b.u8(w & 0xFF).u8(h & 0xFF).u8(0).u8(0).u16(1).u16(
        bpp); // bWidth, bHeight, bColorCount, bReserved, wPlanes, wBitCount
    const uint32_t mask_bytes = opt.has_mask ? sm * h : 0;
    b.u32(opt.header_bytes + entries * 4 + sc * h + mask_bytes).u32(22); // dwBytesInRes, dwImageOffset
    b.u32(opt.header_bytes).u32(w).u32(opt.has_mask ? 2 * h : h);        // biSize, biWidth, biHeight (doubled)
    b.u16(1).u16(bpp).u32(0).u32(sc * h + mask_bytes); // biPlanes, biBitCount, biCompression, biSizeImage
    b.u32(0).u32(0).u32(opt.table_entries).u32(0);     // biX/YPelsPerMeter, biClrUsed, biClrImportant
    b.bytes(Bytes(opt.header_bytes - 40, 0));
    b.bytes(colour_table(colours, entries));
    bool any_alpha = false;
    for (uint32_t k = 0; k < h; k++) { // bottom row first
        const Bytes row = stored_row(pic, colours, h - 1 - k, bpp, opt.stored_alpha);
        for (size_t x = 3; bpp == 32 && x < row.size(); x += 4)
            any_alpha = any_alpha || row[x] != 0;
        b.bytes(row);
    }
    for (uint32_t y = 0; y < h && !opt.has_mask && !any_alpha; y++)
        for (uint32_t x = 0; x < w; x++)
            out.shown.at(x, y)[3] = 255;
    for (uint32_t k = 0; k < h && opt.has_mask; k++) {
        const uint32_t y = h - 1 - k;
        Bytes row(sm);
        for (uint32_t x = 0; x < w; x++)
            if (pic.at(x, y)[3] == 0)
                row[x / 8] |= uint8_t(0x80 >> (x % 8)); // 1: transparent
        b.bytes(row);
    }
    out.file = b.take();
    return out;
}

} // namespace icotest
