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

// The info header's own size, in its first field: an icon bitmap's header,
// 40, 108 or 124 bytes (see is_bitmap_header_size). No other kind is read.
inline constexpr uint32_t kInfoBytes = kBitmapHeaderBytes;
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

// A BMP file's colour table: biClrUsed entries (at most 256) or 2^bpp up to
// 8 bits, as an icon bitmap's; above 8 bits the pixels are colours of their
// own and the file has none to read, whatever biClrUsed says (it then only
// suggests a palette for displays of few colours).
constexpr uint32_t bmp_table_entries(uint32_t bits_per_pixel, uint32_t clr_used)
{
    return bits_per_pixel <= 8 ? table_entries(bits_per_pixel, clr_used) : 0;
}
static_assert(bmp_table_entries(8, 0) == 256 && bmp_table_entries(4, 5) == 5 && bmp_table_entries(1, 300) == 256);
static_assert(bmp_table_entries(16, 16) == 0 && bmp_table_entries(24, 16) == 0 && bmp_table_entries(32, 3) == 0);

// The fields of the first kHeadBytes. The rows of another biCompression
// than 0 are no pixels to read as they are. The rows start at bfOffBits, or
// where the table ends if bfOffBits points into what lies before: the file
// is read in one pass.
constexpr Header read_header(ByteView head)
{
    const ByteView info = head.tail(kFileHeaderBytes);
    const uint32_t info_bytes = le32(info, kBitmapSize), bpp = bitmap_bit_count(info);
    const uint32_t stored_height = le32(info, kBitmapHeight);
    const bool top_first = stored_height >> 31 != 0;
    const uint32_t table_bytes = bmp_table_entries(bpp, le32(info, kBitmapClrUsed)) * kPixelBytes;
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
    return is_bitmap_header_size(h.info_bytes) && h.width >= 1 && h.width <= kPictureMaxSide && h.height >= 1 &&
           h.height <= kPictureMaxSide && is_bitmap_depth(h.bits_per_pixel);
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
// 1 x 1 at 24 bits, biClrUsed 16, its rows at 54, right behind the header.
inline constexpr uint8_t kClrUsed24[kHeadBytes] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                                   1,   0,   0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                                                   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0,  0, 0, 0};
// 1 x 1 at 8 bits behind a V4 header, bfOffBits 0: the rows behind its table.
inline constexpr uint8_t kV4[kHeadBytes] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 108,
                                            0,   0,   0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
} // namespace detail
static_assert(read_header(ByteView(detail::kClrUsed24, kHeadBytes)).table_bytes == 0 &&
              read_header(ByteView(detail::kClrUsed24, kHeadBytes)).rows_at == 54);
static_assert(read_header(ByteView(detail::kV4, kHeadBytes)).rows_at == 14 + 108 + 1024);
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
