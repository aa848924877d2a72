// A BMP file as the second plug-in reads one named .ico: the file header,
// the info header, whose first 40 bytes are an icon bitmap's header, the
// colour table and the rows, uncompressed. Many a favicon.ico is one.
#pragma once

#include "byte_view.h"
#include "icon_layout.h"
#include "picture_sink.h"

#include <stdint.h>

namespace icon
{

namespace bmp
{

// BITMAPFILEHEADER, "BM" first; bfOffBits says where the rows start.
inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kFileOffBits = 10;
inline constexpr uint8_t kSignature[2] = {'B', 'M'};

// The info header's own size, in its first field: BITMAPINFOHEADER, then
// the V4 and V5 headers, which add colour masks and spaces after the same
// 40 bytes. No other kind is read.
inline constexpr uint32_t kInfoSize = 0;
inline constexpr uint32_t kInfoBytes = kBitmapHeaderBytes, kInfoV4Bytes = 108, kInfoV5Bytes = 124;
// The file header and the fields read of the info header, taken at once.
inline constexpr uint32_t kHeadBytes = kFileHeaderBytes + kInfoBytes;
static_assert(kHeadBytes == 54 && kBitmapCompression + 4 <= kInfoBytes && kBitmapClrUsed + 4 <= kInfoBytes);

constexpr bool is_signature(ByteView v)
{
    return v.size() >= 2 && v[0] == kSignature[0] && v[1] == kSignature[1];
}

struct Header {
    uint32_t info_bytes; // the info header's size
    uint32_t width, height;
    bool top_first; // a negative biHeight: the rows are stored from the top down
    uint32_t bits_per_pixel;
    bool uncompressed;
    uint32_t table_bytes; // the colour table right after the info header
    uint32_t rows_at;     // where the rows start, from the file's start
};

// The fields of the first kHeadBytes. The rows of another biCompression
// than 0 are no pixels to read as they are. The table is sized as an icon
// bitmap's, and the rows start at bfOffBits or where the table ends, if
// bfOffBits points into what lies before: the file is read in one pass.
constexpr Header read_header(ByteView head)
{
    const ByteView info = head.tail(kFileHeaderBytes);
    const uint32_t info_bytes = le32(info, kInfoSize), bpp = bitmap_bit_count(info);
    const uint32_t stored_height = le32(info, kBitmapHeight);
    const bool top_first = stored_height >> 31 != 0;
    const uint32_t table_bytes = table_entries(bpp, le32(info, kBitmapClrUsed)) * kPixelBytes;
    // A size past the largest accepted is refused before the sum is used.
    const uint64_t table_end = uint64_t{kFileHeaderBytes} + info_bytes + table_bytes;
    const uint32_t off_bits = le32(head, kFileOffBits);
    return {info_bytes,
            le32(info, kBitmapWidth),
            top_first ? 0u - stored_height : stored_height,
            top_first,
            bpp,
            is_uncompressed(info),
            table_bytes,
            uint32_t(off_bits < table_end ? table_end : off_bits)};
}

// What the decoder reads, but for the compression: one of the three info
// headers, a picture of 1 to kPictureMaxSide each way, a bitmap's depth.
constexpr bool header_acceptable(const Header &h)
{
    const bool info = h.info_bytes == kInfoBytes || h.info_bytes == kInfoV4Bytes || h.info_bytes == kInfoV5Bytes;
    return info && h.width >= 1 && h.width <= kPictureMaxSide && h.height >= 1 && h.height <= kPictureMaxSide &&
           is_bitmap_depth(h.bits_per_pixel);
}

// The widest row is 1,024 pixels at 32 bits, which the reader's buffer holds.
static_assert(stride(32, kPictureMaxSide) == 4096 && stride(32, kPictureMaxSide) <= kRowBufferBytes);

namespace detail
{
// 3 x 2 at 8 bits, top row first, 20 colours, the rows at 0 (behind the table).
inline constexpr uint8_t kTopFirst[kHeadBytes] = {
    'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 3, 0,  0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1,
    0,   8,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 20, 0, 0, 0,    0,    0,    0,    0};
// 1 x 1 at 24 bits behind a V5 header, its rows at 300; height -2^31.
inline constexpr uint8_t kV5[kHeadBytes] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 44,   1, 0, 0,  124,
                                            0,   0,   0, 1, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 24, 0};
} // namespace detail
static_assert(is_signature(ByteView(detail::kTopFirst, 2)) && !is_signature(ByteView(detail::kTopFirst, 1)) &&
              !is_signature(ByteView(detail::kTopFirst + 1, 2)));
static_assert(read_header(ByteView(detail::kTopFirst, kHeadBytes)).height == 2 &&
              read_header(ByteView(detail::kTopFirst, kHeadBytes)).top_first &&
              read_header(ByteView(detail::kTopFirst, kHeadBytes)).table_bytes == 80 &&
              read_header(ByteView(detail::kTopFirst, kHeadBytes)).rows_at == 14 + 40 + 80 &&
              header_acceptable(read_header(ByteView(detail::kTopFirst, kHeadBytes))));
static_assert(read_header(ByteView(detail::kV5, kHeadBytes)).rows_at == 300 &&
              read_header(ByteView(detail::kV5, kHeadBytes)).height == 0x80000000 &&
              !header_acceptable(read_header(ByteView(detail::kV5, kHeadBytes))));

} // namespace bmp

} // namespace icon
