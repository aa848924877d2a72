// Builds PNG files for tests, field by field, big-endian: a picture of
// samples the builder chooses, laid out as scanlines (whole or in Adam7
// passes), filtered with a given filter type per scanline, compressed by zlib
// and cut into IDAT chunks as asked. Beside the chunks it gives the picture as
// 8-bit straight RGBA, which a decoder must hand over, and the rows it must
// hand them in.
#pragma once

#include "icon_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace icotest
{

inline constexpr uint8_t kPngGrey = 0, kPngRgb = 2, kPngPalette = 3, kPngGreyAlpha = 4, kPngRgba = 6;

struct PngSpec {
    // The picture.
    uint32_t width = 5;
    uint32_t height = 4;
    uint8_t depth = 8;
    uint8_t color_type = kPngRgba;
    bool adam7 = false;
    uint8_t seed = 0;
    std::vector<uint32_t> samples; // every pixel's samples in turn, top row first; empty for a pattern
    int palette_entries = -1;      // PLTE's entries; -1 for every index of the depth (at most 256), 0 for no PLTE
    bool palette_alpha = false;    // a tRNS for the palette, of trns_entries alphas
    uint32_t trns_entries = 0;
    std::vector<uint32_t> key; // a tRNS of these samples, 2 bytes each; a third of the pixels get them,
                               // cut to the depth, and a third differ in one low bit. It counts for grey
                               // with one sample and RGB with three, its bits above the depth masked off.
    // How it is stored.
    std::vector<uint8_t> filters = {0}; // each scanline's filter type in turn, in stream order; above 4 the
                                        // scanline is stored unfiltered behind that type
    int level = 9;                      // zlib's level: 0 writes stored blocks
    int window_bits = 15;               // the window the stream declares, 2^window_bits bytes (9 to 15)
    std::vector<size_t> idat_sizes;     // data bytes of each IDAT chunk but the last, which takes the rest
    Bytes after_image;                  // inflated bytes behind the image's scanlines
    size_t short_by = 0;                // inflated bytes missing from the end of the image's scanlines
    bool bad_adler = false;             // the stream's Adler-32 with one bit flipped
    bool unfinished = false;            // the stream stops at a flush behind its bytes: no last block, no Adler-32,
    Bytes stream_tail;                  // and these deflate bytes follow
};

struct PngChunk {
    std::string type;
    Bytes data;
    bool bad_crc = false; // its CRC with one bit flipped
};

// A row the decoder hands to its sink: pixels (x0 + i * dx, y), i < count.
struct PngRow {
    uint32_t y, x0, dx, count;
    bool operator==(const PngRow &o) const { return y == o.y && x0 == o.x0 && dx == o.dx && count == o.count; }
};

struct BuiltPng {
    uint32_t width = 0, height = 0;
    std::vector<PngChunk> chunks; // in file order, IHDR first, IEND last
    Bytes rgba;                   // the picture, top row first, 4 bytes a pixel
    std::vector<PngRow> rows;     // in the order the image data holds them
    Bytes stream;                 // the zlib stream the IDAT chunks hold

    Bytes file() const;
    // The chunk's index, or -1.
    int find(const std::string &type) const
    {
        for (size_t i = 0; i < chunks.size(); i++)
            if (chunks[i].type == type)
                return int(i);
        return -1;
    }
};

// PNG's numbers are big-endian.
inline ByteBuilder &be16(ByteBuilder &b, uint32_t v)
{
    return b.u8(v >> 8).u8(v);
}
inline ByteBuilder &be32(ByteBuilder &b, uint32_t v)
{
    return be16(be16(b, v >> 16), v);
}

inline const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline Bytes chunk_bytes(const PngChunk &c)
{
    ByteBuilder b;
    be32(b, uint32_t(c.data.size())) // length
        .text(c.type)                // type
        .bytes(c.data);              // data
    Bytes typed(c.type.begin(), c.type.end());
    typed.insert(typed.end(), c.data.begin(), c.data.end());
    be32(b, uint32_t(crc32(0, typed.data(), uInt(typed.size()))) ^ (c.bad_crc ? 0x80 : 0)); // CRC of type and data
    return b.take();
}

inline Bytes BuiltPng::file() const
{
    Bytes out = kPngSignature;
    for (const PngChunk &c : chunks) {
        const Bytes b = chunk_bytes(c);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline Bytes ihdr_data(uint32_t width, uint32_t height, uint32_t depth, uint32_t color_type, uint32_t compression = 0,
                       uint32_t filter = 0, uint32_t interlace = 0)
{
    ByteBuilder b;
    be32(b, width);      // width
    be32(b, height);     // height
    b.u8(depth)          // bit depth
        .u8(color_type)  // colour type
        .u8(compression) // compression method
        .u8(filter)      // filter method
        .u8(interlace);  // interlace method
    return b.take();
}

inline uint32_t png_channels(uint8_t color_type)
{
    switch (color_type) {
    case kPngRgb:
        return 3;
    case kPngGreyAlpha:
        return 2;
    case kPngRgba:
        return 4;
    default:
        return 1;
    }
}

// The passes scanlines come in: the whole picture, or Adam7's seven.
struct PngPass {
    uint32_t x0, y0, dx, dy;
};
inline std::vector<PngPass> png_passes(bool adam7)
{
    if (!adam7)
        return {{0, 0, 1, 1}};
    return {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
}

// The encoder's predictor, p = a + b - c and the nearest of a, b, c to it.
inline int png_paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One raw scanline filtered with type, against the raw scanline above it.
inline Bytes filter_scanline(uint8_t type, const Bytes &raw, const Bytes &above, size_t distance)
{
    Bytes out(raw.size());
    for (size_t i = 0; i < raw.size(); i++) {
        const int a = i >= distance ? raw[i - distance] : 0, b = above[i], c = i >= distance ? above[i - distance] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        case 4:
            predicted = png_paeth(a, b, c);
            break;
        }
        out[i] = uint8_t(raw[i] - predicted);
    }
    return out;
}

// With finish false the stream stops at a sync flush, on a byte boundary
// behind all of raw, as a writer cut off there would leave it.
inline Bytes zlib_stream(const Bytes &raw, int level, bool finish = true, int window_bits = 15)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(raw.size())) + 16);
    z.next_in = const_cast<uint8_t *>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline BuiltPng build_png(const PngSpec &s)
{
    const uint32_t channels = png_channels(s.color_type), max = s.depth == 16 ? 0xFFFF : (1u << s.depth) - 1;
    const bool indexed = s.color_type == kPngPalette;
    // The samples, chosen so that neighbouring bytes differ and 16-bit samples' bytes differ.
    std::vector<uint32_t> samples(size_t(s.width) * s.height * channels);
    if (!s.samples.empty())
        samples = s.samples;
    else
        for (uint32_t y = 0; y < s.height; y++)
            for (uint32_t x = 0; x < s.width; x++)
                for (uint32_t c = 0; c < channels; c++) {
                    uint32_t v = (x * 0x9E3779B1u + y * 0x85EBCA77u + c * 0xC2B2AE3Du + s.seed * 0x27D4EB2Fu) >> 9;
                    if (c < s.key.size() && (x + y) % 3 == 0)
                        v = s.key[c];
                    else if (c < s.key.size() && (x + y) % 3 == 1)
                        v = s.key[c] ^ (c + 1 == channels ? 1 : 0);
                    samples[(size_t(y) * s.width + x) * channels + c] = v & max;
                }
    const uint32_t entries = s.palette_entries >= 0 ? uint32_t(s.palette_entries) : std::min<uint32_t>(256, max + 1);
    auto plte_byte = [&](uint32_t i, uint32_t k) { return uint8_t(i * (7 + 6 * k) + s.seed + 40 * k + 1); };
    auto alpha = [&](uint32_t i) { return uint8_t(255 - i * 19); };
    const bool key_counts = (s.color_type == kPngGrey || s.color_type == kPngRgb) && s.key.size() == channels;

    BuiltPng out;
    out.width = s.width;
    out.height = s.height;
    out.rgba.resize(size_t(s.width) * s.height * 4);
    for (uint32_t y = 0; y < s.height; y++)
        for (uint32_t x = 0; x < s.width; x++) {
            const uint32_t *v = &samples[(size_t(y) * s.width + x) * channels];
            uint8_t *px = &out.rgba[(size_t(y) * s.width + x) * 4];
            auto eight = [&](uint32_t sample) { return uint8_t(s.depth == 16 ? sample >> 8 : sample * 255 / max); };
            bool keyed = key_counts;
            for (uint32_t c = 0; c < channels && keyed; c++)
                keyed = v[c] == (s.key[c] & max);
            if (indexed) {
                const bool listed = v[0] < entries;
                for (uint32_t k = 0; k < 3; k++)
                    px[k] = listed ? plte_byte(v[0], k) : 0;
                px[3] = listed && s.palette_alpha && v[0] < s.trns_entries ? alpha(v[0]) : 255;
            } else if (channels >= 3) {
                for (uint32_t k = 0; k < 3; k++)
                    px[k] = eight(v[k]);
                px[3] = channels == 4 ? eight(v[3]) : keyed ? 0 : 255;
            } else {
                px[0] = px[1] = px[2] = eight(v[0]);
                px[3] = channels == 2 ? eight(v[1]) : keyed ? 0 : 255;
            }
        }

    // Scanlines, pass by pass, each behind its filter type.
    const uint32_t bits = channels * s.depth;
    const size_t distance = std::max<size_t>(1, bits / 8);
    Bytes raw;
    size_t line = 0;
    for (const PngPass &p : png_passes(s.adam7)) {
        const uint32_t w = s.width > p.x0 ? (s.width - p.x0 + p.dx - 1) / p.dx : 0;
        const uint32_t h = s.height > p.y0 ? (s.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (w == 0 || h == 0)
            continue;
        Bytes above((size_t(w) * bits + 7) / 8, 0);
        for (uint32_t j = 0; j < h; j++) {
            const uint32_t y = p.y0 + j * p.dy;
            Bytes packed(above.size(), 0);
            size_t bit = 0;
            for (uint32_t i = 0; i < w; i++)
                for (uint32_t c = 0; c < channels; c++, bit += s.depth) {
                    const uint32_t v = samples[(size_t(y) * s.width + p.x0 + i * p.dx) * channels + c];
                    if (s.depth == 16) {
                        packed[bit / 8] = uint8_t(v >> 8);
                        packed[bit / 8 + 1] = uint8_t(v);
                    } else {
                        packed[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
                    }
                }
            const uint8_t type = s.filters[line++ % s.filters.size()];
            raw.push_back(type);
            const Bytes filtered = type <= 4 ? filter_scanline(type, packed, above, distance) : packed;
            raw.insert(raw.end(), filtered.begin(), filtered.end());
            above = packed;
            out.rows.push_back({y, p.x0, p.dx, w});
        }
    }
    raw.resize(raw.size() - s.short_by);
    raw.insert(raw.end(), s.after_image.begin(), s.after_image.end());
    out.stream = zlib_stream(raw, s.level, !s.unfinished, s.window_bits);
    out.stream.insert(out.stream.end(), s.stream_tail.begin(), s.stream_tail.end());
    if (s.bad_adler)
        out.stream.back() ^= 0x01;

    out.chunks.push_back({"IHDR", ihdr_data(s.width, s.height, s.depth, s.color_type, 0, 0, s.adam7 ? 1 : 0)});
    if (indexed && entries > 0) {
        Bytes plte;
        for (uint32_t i = 0; i < entries; i++)
            for (uint32_t k = 0; k < 3; k++)
                plte.push_back(plte_byte(i, k));
        out.chunks.push_back({"PLTE", plte});
    }
    if (indexed && s.palette_alpha) {
        Bytes trns;
        for (uint32_t i = 0; i < s.trns_entries; i++)
            trns.push_back(alpha(i));
        out.chunks.push_back({"tRNS", trns});
    }
    if (!s.key.empty()) {
        ByteBuilder trns;
        for (uint32_t k : s.key)
            be16(trns, k); // each sample at full depth
        out.chunks.push_back({"tRNS", trns.take()});
    }
    size_t at = 0;
    for (size_t n : s.idat_sizes) {
        out.chunks.push_back({"IDAT", Bytes(out.stream.begin() + long(at), out.stream.begin() + long(at + n))});
        at += n;
    }
    out.chunks.push_back({"IDAT", Bytes(out.stream.begin() + long(at), out.stream.end())});
    out.chunks.push_back({"IEND", {}});
    return out;
}

} // namespace icotest
