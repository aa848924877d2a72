// Builds icon files for tests, field by field, little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icotest
{

using Bytes = std::vector<uint8_t>;

class ByteBuilder
{
  public:
    ByteBuilder &u8(uint32_t v)
    {
        out_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteBuilder &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    ByteBuilder &u32(uint32_t v) { return u16(v).u16(v >> 16); }
    ByteBuilder &bytes(const Bytes &v)
    {
        out_.insert(out_.end(), v.begin(), v.end());
        return *this;
    }
    ByteBuilder &text(const std::string &s)
    {
        out_.insert(out_.end(), s.begin(), s.end());
        return *this;
    }
    size_t size() const { return out_.size(); }
    Bytes take() { return std::move(out_); }

  private:
    Bytes out_;
};

// The first n bytes of a file (all of it when shorter).
inline Bytes prefix(const Bytes &file, size_t n)
{
    return Bytes(file.begin(), file.begin() + long(n < file.size() ? n : file.size()));
}

inline uint32_t stride(uint32_t bpp, uint32_t width)
{
    return (bpp * width + 31) / 32 * 4;
}

// One image of an icon file. Pixel bytes follow patterns that differ from row
// to row, so a row handed over from the wrong place shows.
struct IconImage {
    uint8_t width = 32;
    uint8_t height = 32;
    uint8_t color_count = 16;     // bColorCount
    uint16_t entry_bit_count = 4; // wBitCount
    uint16_t bit_count = 4;       // biBitCount
    uint32_t clr_used = 0;        // biClrUsed
    uint32_t compression = 0;     // biCompression: 0 is BI_RGB, rows of plain pixels
    uint32_t header_bytes = 40; // biSize: 40, or a V4 (108) or V5 (124) header, its added fields 0; 40 written at least
    bool has_mask = true;       // an AND mask behind the colour rows; without, biHeight is the entry's height
    uint32_t table_entries = 16;
    bool png = false;          // a PNG-compressed entry instead of a bitmap
    Bytes body;                // stored as it is, when not empty
    int64_t image_offset = -1; // dwImageOffset as stored, when not -1; else where the image lies
    // Mask row bytes in file order; empty means a pattern.
    std::vector<Bytes> mask_rows;
    uint8_t seed = 0;
};

inline uint8_t color_byte(uint8_t seed, uint32_t row, uint32_t k)
{
    return uint8_t(seed + row * 29 + k * 7 + 1);
}
inline uint8_t table_byte(uint8_t seed, uint32_t k)
{
    return uint8_t(seed + 0xA0 + k * 3);
}
inline uint8_t mask_byte(uint8_t seed, uint32_t row, uint32_t k)
{
    return uint8_t((seed + row * 37 + k * 91) ^ 0x5A);
}

inline Bytes png_stub(uint32_t width, uint32_t height)
{
    ByteBuilder b;
    b.u8(0x89).text("PNG").u8(0x0D).u8(0x0A).u8(0x1A).u8(0x0A);         // signature
    b.u32(0x0D000000).text("IHDR");                                     // big-endian length 13
    b.u32(width << 24).u32(height << 24).u8(8).u8(6).u8(0).u8(0).u8(0); // width, height, depth, RGBA
    b.u32(0);                                                           // CRC, not checked here
    b.u32(0).text("IEND").u32(0);
    return b.take();
}

// A side as the directory stores it: a byte, 0 standing for 256.
inline uint32_t side(uint8_t stored)
{
    return stored ? stored : 256;
}

inline Bytes image_bytes(const IconImage &im)
{
    if (!im.body.empty())
        return im.body;
    if (im.png)
        return png_stub(im.width, im.height);
    const uint32_t width = side(im.width), height = side(im.height);
    const uint32_t sc = stride(im.bit_count, width);
    const uint32_t sm = stride(1, width);
    ByteBuilder b;
    b.u32(im.header_bytes)                                              // biSize
        .u32(width)                                                     // biWidth
        .u32(im.has_mask ? 2 * height : height)                         // biHeight: colour and mask bitmaps together
        .u16(1)                                                         // biPlanes
        .u16(im.bit_count)                                              // biBitCount
        .u32(im.compression)                                            // biCompression
        .u32((sc + sm) * height)                                        // biSizeImage
        .u32(0)                                                         // biXPelsPerMeter
        .u32(0)                                                         // biYPelsPerMeter
        .u32(im.clr_used)                                               // biClrUsed
        .u32(0);                                                        // biClrImportant
    b.bytes(Bytes(im.header_bytes > 40 ? im.header_bytes - 40 : 0, 0)); // a V4 or V5 header's masks, space and intent
    for (uint32_t k = 0; k < im.table_entries * 4; k++)
        b.u8(table_byte(im.seed, k));
    for (uint32_t row = 0; row < height; row++)
        for (uint32_t k = 0; k < sc; k++)
            b.u8(color_byte(im.seed, row, k));
    for (uint32_t row = 0; row < height && im.has_mask; row++) {
        if (row < im.mask_rows.size())
            b.bytes(im.mask_rows[row]);
        else
            for (uint32_t k = 0; k < sm; k++)
                b.u8(mask_byte(im.seed, row, k));
    }
    return b.take();
}

// Where the builder put one image's parts in the file: what a read of that
// image must hand over, known without the reader's rules.
struct Placed {
    uint32_t header = 0;      // the bitmap header (or PNG signature)
    uint32_t table = 0;       // the colour table, right behind the header, whatever its size
    uint32_t table_bytes = 0; // as written: table_entries entries
    uint32_t rows = 0;        // the first colour row
    uint32_t masks = 0;       // the first mask row, where the image has a mask
};

struct BuiltIcon {
    Bytes file;
    std::vector<Placed> placed;    // per image, in entry order
    std::vector<IconImage> images; // as given, in entry order
};

// A whole icon file: directory, one entry per image, then the images, in
// entry order or in the order given (indices into images).
inline BuiltIcon build_icon(const std::vector<IconImage> &images, std::vector<size_t> stored = {})
{
    std::vector<Bytes> bodies;
    for (const IconImage &im : images)
        bodies.push_back(image_bytes(im));
    if (stored.empty())
        for (size_t i = 0; i < images.size(); i++)
            stored.push_back(i);
    std::vector<Placed> placed(images.size());
    uint32_t at = 6 + 16 * uint32_t(images.size());
    for (size_t i : stored) {
        const IconImage &im = images[i];
        Placed &p = placed[i];
        p.header = at;
        p.table = at + (im.header_bytes > 40 ? im.header_bytes : 40);
        p.table_bytes = im.table_entries * 4;
        p.rows = p.table + p.table_bytes;
        p.masks = p.rows + stride(im.bit_count, side(im.width)) * side(im.height);
        at += uint32_t(bodies[i].size());
    }
    ByteBuilder b;
    b.u16(0)                           // idReserved
        .u16(1)                        // idType: icon
        .u16(uint32_t(images.size())); // idCount
    for (size_t i = 0; i < images.size(); i++) {
        const IconImage &im = images[i];
        b.u8(im.width)                                                                 // bWidth
            .u8(im.height)                                                             // bHeight
            .u8(im.color_count)                                                        // bColorCount
            .u8(0)                                                                     // bReserved
            .u16(1)                                                                    // wPlanes
            .u16(im.entry_bit_count)                                                   // wBitCount
            .u32(uint32_t(bodies[i].size()))                                           // dwBytesInRes
            .u32(im.image_offset >= 0 ? uint32_t(im.image_offset) : placed[i].header); // dwImageOffset
    }
    for (size_t i : stored)
        b.bytes(bodies[i]);
    return {b.take(), placed, images};
}

inline Bytes icon_file(const std::vector<IconImage> &images, std::vector<size_t> stored = {})
{
    return build_icon(images, std::move(stored)).file;
}

inline Bytes icon_file(const IconImage &im)
{
    return icon_file(std::vector<IconImage>{im});
}

// A bitmap icon of the usual shape for a depth: bColorCount as writers set it.
inline IconImage image_at_depth(uint16_t bpp, uint8_t side = 32)
{
    IconImage im;
    im.width = im.height = side;
    im.bit_count = im.entry_bit_count = bpp;
    im.color_count = bpp == 1 ? 2 : bpp == 4 ? 16 : 0;
    im.table_entries = bpp <= 8 ? (1u << bpp) : 0;
    return im;
}

} // namespace icotest
