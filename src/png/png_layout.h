// A PNG image as the second plug-in reads it: the signature, the chunks, the
// IHDR fields and the pairs of depth and colour type they may hold, the size
// of a scanline and the seven passes of Adam7 interlacing.
#pragma once

#include "byte_view.h"
#include "picture_sink.h"

#include <stdint.h>

namespace icon::png
{

inline constexpr uint32_t kSignatureBytes = 8;
inline constexpr uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr bool is_signature(ByteView v)
{
    if (v.size() < kSignatureBytes)
        return false;
    for (uint32_t i = 0; i < kSignatureBytes; i++)
        if (v[i] != kSignature[i])
            return false;
    return true;
}
static_assert(is_signature(ByteView(kSignature, kSignatureBytes)) && !is_signature(ByteView(kSignature, 7)));

// A chunk: a big-endian length and a type, its data, and the CRC-32 of its
// type and data, big-endian.
inline constexpr uint32_t kChunkHeadBytes = 8;
inline constexpr uint32_t kChunkLength = 0, kChunkType = 4;
inline constexpr uint32_t kChunkCrcBytes = 4;
// The format keeps lengths below 2^31, so a length and its CRC add up without overflow.
inline constexpr uint32_t kChunkMaxLength = 0x7FFFFFFF;
static_assert(kChunkMaxLength + kChunkCrcBytes > kChunkMaxLength);

// A type as its four letters read big-endian.
constexpr uint32_t chunk_type(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}
inline constexpr uint32_t kIhdr = chunk_type("IHDR"), kPlte = chunk_type("PLTE"), kTrns = chunk_type("tRNS"),
                          kIdat = chunk_type("IDAT"), kIend = chunk_type("IEND");
static_assert(kIhdr == 0x49484452 && kIdat == 0x49444154);

// A chunk is critical when bit 5 of its first letter is clear (an upper-case
// letter): a decoder that does not know such a chunk cannot know what the
// image means, and must not show it. Ancillary chunks may be passed over.
constexpr bool is_critical(uint32_t type)
{
    return (type >> 24 & 0x20) == 0;
}
// The critical chunks this decoder knows.
constexpr bool is_known_critical(uint32_t type)
{
    return type == kIhdr || type == kPlte || type == kIdat || type == kIend;
}
static_assert(is_critical(kIhdr) && is_critical(kPlte) && is_critical(kIdat) && is_critical(kIend) &&
              !is_critical(kTrns) && is_critical(chunk_type("CgBI")) && !is_critical(chunk_type("tEXt")) &&
              !is_critical(chunk_type("gAMA")));

struct ChunkHead {
    uint32_t length;
    uint32_t type;
};

constexpr ChunkHead read_chunk_head(ByteView head)
{
    return {be32(head, kChunkLength), be32(head, kChunkType)};
}

// IHDR, the first chunk.
inline constexpr uint32_t kIhdrBytes = 13;
inline constexpr uint32_t kIhdrWidth = 0, kIhdrHeight = 4, kIhdrDepth = 8, kIhdrColorType = 9, kIhdrCompression = 10,
                          kIhdrFilter = 11, kIhdrInterlace = 12;

inline constexpr uint32_t kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;
inline constexpr uint32_t kDeflate = 0;  // the only compression method
inline constexpr uint32_t kAdaptive = 0; // the only filter method: a filter type per scanline
inline constexpr uint32_t kNotInterlaced = 0, kAdam7 = 1;

struct Header {
    uint32_t width;
    uint32_t height;
    uint32_t depth; // bits per sample, or per palette index
    uint32_t color_type;
    uint32_t compression;
    uint32_t filter;
    uint32_t interlace;
};

constexpr Header read_header(ByteView ihdr)
{
    return {be32(ihdr, kIhdrWidth), be32(ihdr, kIhdrHeight), ihdr[kIhdrDepth],    ihdr[kIhdrColorType],
            ihdr[kIhdrCompression], ihdr[kIhdrFilter],       ihdr[kIhdrInterlace]};
}

// Samples per pixel of a colour type; 0 for a type the format does not define.
constexpr uint32_t samples_per_pixel(uint32_t color_type)
{
    switch (color_type) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    default:
        return 0;
    }
}

// The pairs of bit depth and colour type the format allows.
constexpr bool depth_allowed(uint32_t color_type, uint32_t depth)
{
    const bool small = depth == 1 || depth == 2 || depth == 4;
    switch (color_type) {
    case kGrey:
        return small || depth == 8 || depth == 16;
    case kPalette:
        return small || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

namespace detail
{
// Every pair allowed, as the format lists them, and no other of types 0 to 7 and depths 0 to 32.
constexpr bool allowed_pairs_are_the_formats()
{
    const uint32_t allowed[][2] = {{kGrey, 1},    {kGrey, 2},      {kGrey, 4},       {kGrey, 8},    {kGrey, 16},
                                   {kRgb, 8},     {kRgb, 16},      {kPalette, 1},    {kPalette, 2}, {kPalette, 4},
                                   {kPalette, 8}, {kGreyAlpha, 8}, {kGreyAlpha, 16}, {kRgba, 8},    {kRgba, 16}};
    uint32_t count = 0;
    for (uint32_t type = 0; type < 8; type++)
        for (uint32_t depth = 0; depth <= 32; depth++)
            if (depth_allowed(type, depth)) {
                bool listed = false;
                for (const auto &pair : allowed)
                    listed = listed || (pair[0] == type && pair[1] == depth);
                if (!listed)
                    return false;
                count++;
            }
    return count == sizeof allowed / sizeof allowed[0];
}
} // namespace detail
static_assert(detail::allowed_pairs_are_the_formats());

constexpr bool header_acceptable(const Header &h)
{
    return h.width >= 1 && h.width <= kPictureMaxSide && h.height >= 1 && h.height <= kPictureMaxSide &&
           depth_allowed(h.color_type, h.depth) && h.compression == kDeflate && h.filter == kAdaptive &&
           (h.interlace == kNotInterlaced || h.interlace == kAdam7);
}
static_assert(header_acceptable({1, 1, 8, kRgba, 0, 0, 0}) && header_acceptable({1024, 1024, 16, kRgba, 0, 0, 1}));
static_assert(!header_acceptable({1025, 1, 8, kRgba, 0, 0, 0}) && !header_acceptable({1, 0, 8, kRgba, 0, 0, 0}) &&
              !header_acceptable({1, 1, 8, kRgba, 1, 0, 0}) && !header_acceptable({1, 1, 8, kRgba, 0, 1, 0}) &&
              !header_acceptable({1, 1, 8, kRgba, 0, 0, 2}) && !header_acceptable({1, 1, 4, kRgb, 0, 0, 0}));

// The bits a sample of depth bits can hold. tRNS stores its key in 16 bits
// whatever the depth, and the bits above the depth do not count.
constexpr uint32_t sample_bits(uint32_t depth)
{
    return (uint32_t{1} << depth) - 1;
}
static_assert(sample_bits(1) == 1 && sample_bits(2) == 3 && sample_bits(8) == 0xFF && sample_bits(16) == 0xFFFF);

constexpr uint32_t bits_per_pixel(const Header &h)
{
    return samples_per_pixel(h.color_type) * h.depth;
}

// Bytes of a scanline of width pixels, behind its filter-type byte.
constexpr uint32_t scanline_bytes(uint32_t bits_per_pixel, uint32_t width)
{
    return (bits_per_pixel * width + 7) / 8;
}
static_assert(scanline_bytes(1, 1) == 1 && scanline_bytes(1, 9) == 2 && scanline_bytes(2, 5) == 2 &&
              scanline_bytes(24, 3) == 9);
// The widest scanline: RGBA at 16 bits, kPictureMaxSide pixels.
inline constexpr uint32_t kMaxScanlineBytes = scanline_bytes(64, kPictureMaxSide);
static_assert(kMaxScanlineBytes == 8192);

// How far back the filters look for the byte "to the left": the same byte of
// the previous pixel, or the previous byte below 8 bits per pixel.
constexpr uint32_t filter_distance(uint32_t bits_per_pixel)
{
    return bits_per_pixel < 8 ? 1 : bits_per_pixel / 8;
}
static_assert(filter_distance(1) == 1 && filter_distance(8) == 1 && filter_distance(24) == 3 &&
              filter_distance(64) == 8);

// The filter types a scanline may name in its first byte.
inline constexpr uint32_t kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4;

// A pass: the pixels at (x0 + i * dx, y0 + j * dy). Without interlacing the
// picture is one pass of every pixel.
struct Pass {
    uint32_t x0, y0, dx, dy;
};
inline constexpr Pass kWholePicture = {0, 0, 1, 1};
inline constexpr uint32_t kAdam7Passes = 7;
inline constexpr Pass kAdam7Pass[kAdam7Passes] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Pixels of a pass along one side of size pixels: those at origin, origin + step, ...
constexpr uint32_t pass_extent(uint32_t size, uint32_t origin, uint32_t step)
{
    return size > origin ? (size - origin + step - 1) / step : 0;
}
static_assert(pass_extent(1, 0, 8) == 1 && pass_extent(1, 4, 8) == 0 && pass_extent(5, 4, 8) == 1 &&
              pass_extent(8, 4, 8) == 1 && pass_extent(9, 0, 8) == 2 && pass_extent(1024, 1, 2) == 512);

namespace detail
{
// The pass (1 to 7) of each pixel of an 8 x 8 tile, as the format draws it.
inline constexpr uint8_t kAdam7Tile[8][8] = {
    {1, 6, 4, 6, 2, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7}, {5, 6, 5, 6, 5, 6, 5, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
    {3, 6, 4, 6, 3, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7}, {5, 6, 5, 6, 5, 6, 5, 6}, {7, 7, 7, 7, 7, 7, 7, 7}};

// Each pixel of the tile lies in exactly one pass, the one the tile names.
constexpr bool passes_draw_the_tile()
{
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 8; x++) {
            uint32_t in = 0, which = 0;
            for (uint32_t p = 0; p < kAdam7Passes; p++) {
                const Pass &s = kAdam7Pass[p];
                if (x >= s.x0 && (x - s.x0) % s.dx == 0 && y >= s.y0 && (y - s.y0) % s.dy == 0) {
                    in++;
                    which = p + 1;
                }
            }
            if (in != 1 || which != kAdam7Tile[y][x])
                return false;
        }
    return true;
}
} // namespace detail
static_assert(detail::passes_draw_the_tile());

} // namespace icon::png
