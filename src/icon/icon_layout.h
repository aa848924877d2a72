// The icon file as the plug-in reads it: the directory header, its entries,
// and the bitmap of the image the chosen entry describes, found where that
// entry's dwImageOffset puts it.
#pragma once

#include "byte_view.h"
#include "palette.h"
#include "picture.h"

#include <stdint.h>

namespace icon
{

// Structures in file order.
inline constexpr uint32_t kDirBytes = 6;           // ICONDIR
inline constexpr uint32_t kEntryBytes = 16;        // ICONDIRENTRY
inline constexpr uint32_t kBitmapHeaderBytes = 40; // BITMAPINFOHEADER
// The V4 and V5 headers, which add colour masks and spaces after the same
// 40 bytes; biSize, their first field, says which one a bitmap has.
inline constexpr uint32_t kBitmapV4HeaderBytes = 108, kBitmapV5HeaderBytes = 124;
inline constexpr uint32_t kDirAndEntryBytes = kDirBytes + kEntryBytes;
static_assert(kDirAndEntryBytes == 22);

// A colour table's entries (RGBQUAD: blue, green, red, reserved) are
// kPixelBytes each, as the sink's pixels are, and at most kTableMaxEntries.
// Hosts are not told the table's length and may read a whole 256-entry table
// from the pointer they get, so that much room lies behind it.
inline constexpr uint32_t kTableRoomBytes = kTableMaxEntries * kPixelBytes;
static_assert(kTableRoomBytes == 1024);

// Holds one stored row; the image read also reads ahead into it.
inline constexpr uint32_t kRowBufferBytes = 32000;

// Offsets of the fields read, within their structure.
inline constexpr uint32_t kDirReserved = 0, kDirType = 2, kDirCount = 4;
inline constexpr uint32_t kEntryWidth = 0, kEntryHeight = 1, kEntryColorCount = 2, kEntryBitCount = 6,
                          kEntryImageOffset = 12;
inline constexpr uint32_t kBitmapSize = 0, kBitmapWidth = 4, kBitmapHeight = 8, kBitmapBitCount = 14,
                          kBitmapCompression = 16, kBitmapClrUsed = 32;
// biCompression of rows stored as plain pixels (BI_RGB). Any other value
// (bit fields, run lengths, JPEG or PNG) gives the rows a meaning of its own.
inline constexpr uint32_t kUncompressed = 0;

// idType of an icon, and of a cursor: its entries hold the hotspot where an
// icon's hold wPlanes and wBitCount.
inline constexpr uint32_t kIconType = 1, kCursorType = 2;
// bWidth and bHeight are a byte each; 0 stands for 256.
inline constexpr uint32_t kLargestSide = 256;

// The widest row the buffer holds at width 32 is 8,000 bits per pixel.
static_assert(stride(8000, kOutputSide) == kRowBufferBytes && stride(8001, kOutputSide) > kRowBufferBytes);

// Bits per pixel from the entry's colour count alone; 0 leaves it to the
// bitmap header. Old writers stored 8 for 16-colour icons, so 8 reads like 16.
constexpr uint32_t bpp_from_count(uint32_t color_count)
{
    switch (color_count) {
    case 2:
        return 1;
    case 8:
    case 16:
        return 4;
    default:
        return 0;
    }
}
static_assert(bpp_from_count(2) == 1 && bpp_from_count(8) == 4 && bpp_from_count(16) == 4);
static_assert(bpp_from_count(0) == 0 && bpp_from_count(1) == 0 && bpp_from_count(4) == 0 && bpp_from_count(255) == 0);

// Entries of the table behind a bitmap header that the colour count leaves to
// the header: sized as Windows sizes an icon bitmap's table, so the rows start
// where the system finds them.
constexpr uint32_t table_entries(uint32_t bits_per_pixel, uint32_t clr_used)
{
    if (clr_used != 0)
        return clr_used < kTableMaxEntries ? clr_used : kTableMaxEntries;
    if (bits_per_pixel >= 1 && bits_per_pixel <= 8)
        return 1u << bits_per_pixel;
    return 0;
}
static_assert(table_entries(1, 0) == 2 && table_entries(2, 0) == 4 && table_entries(8, 0) == 256);
static_assert(table_entries(16, 0) == 0 && table_entries(24, 0) == 0 && table_entries(0, 0) == 0);
static_assert(table_entries(8, 20) == 20 && table_entries(24, 3) == 3 && table_entries(8, 300) == 256 &&
              table_entries(4, 0xFFFFFFFF) == 256);

struct Entry {
    uint32_t width;
    uint32_t height;
    uint32_t color_count;
    uint32_t bit_count;    // wBitCount
    uint32_t image_offset; // dwImageOffset as stored
};

constexpr Entry read_entry(ByteView entry)
{
    return {entry[kEntryWidth], entry[kEntryHeight], entry[kEntryColorCount], le16(entry, kEntryBitCount),
            le32(entry, kEntryImageOffset)};
}

// Where the image's bitmap starts, once the directory has been read up to
// read_to. It cannot start inside what has been read already: a smaller
// offset means the bitmap follows what was read, as in a file of one image
// that a writer left the field at 0 in (22, behind the first entry).
constexpr uint32_t image_offset(uint32_t stored, uint32_t read_to)
{
    return stored < read_to ? read_to : stored;
}
static_assert(image_offset(0, 22) == 22 && image_offset(21, 22) == 22 && image_offset(22, 22) == 22 &&
              image_offset(38, 22) == 38 && image_offset(0xFFFFFFFF, 22) == 0xFFFFFFFF);
static_assert(image_offset(40, 54) == 54 && image_offset(54, 54) == 54);

// The depth an entry claims, for choosing among entries: wBitCount, or where
// older writers left it 0, what the colour count says, and 8 for any other.
constexpr uint32_t claimed_depth(const Entry &e)
{
    if (e.bit_count != 0)
        return e.bit_count;
    const uint32_t bpp = bpp_from_count(e.color_count);
    return bpp != 0 ? bpp : 8;
}
static_assert(claimed_depth({32, 32, 0, 32, 0}) == 32 && claimed_depth({32, 32, 16, 0, 0}) == 4 &&
              claimed_depth({32, 32, 8, 0, 0}) == 4 && claimed_depth({32, 32, 2, 0, 0}) == 1 &&
              claimed_depth({32, 32, 0, 0, 0}) == 8 && claimed_depth({32, 32, 4, 0, 0}) == 8 &&
              claimed_depth({32, 32, 16, 24, 0}) == 24);

struct Depth {
    uint32_t bits_per_pixel;
    uint32_t table_bytes;
};

// The depth when the colour count decides it, with the table it implies.
constexpr Depth depth_from_count(uint32_t color_count)
{
    const uint32_t bpp = bpp_from_count(color_count);
    return {bpp, bpp == 0 ? 0 : (1u << bpp) * kPixelBytes};
}
static_assert(depth_from_count(2).table_bytes == 8 && depth_from_count(8).table_bytes == 64 &&
              depth_from_count(16).table_bytes == 64 && depth_from_count(0).bits_per_pixel == 0);

constexpr uint32_t bitmap_bit_count(ByteView bitmap_header)
{
    return le16(bitmap_header, kBitmapBitCount);
}

// The depth the bitmap header gives, when the colour count leaves it open.
constexpr Depth depth_from_header(ByteView bitmap_header)
{
    const uint32_t bpp = bitmap_bit_count(bitmap_header);
    return {bpp, table_entries(bpp, le32(bitmap_header, kBitmapClrUsed)) * kPixelBytes};
}

// The second plug-in's reading of the directory and the bitmap header.

// An ICONDIR of an icon or a cursor with at least one image. A PNG file or an
// animated cursor would hand out entries made of other bytes.
constexpr bool is_icon_directory(ByteView dir)
{
    // An icon's idType or a cursor's, in one unsigned comparison.
    static_assert(kCursorType == kIconType + 1);
    return le16(dir, kDirReserved) == 0 && le16(dir, kDirType) - kIconType <= 1 && le16(dir, kDirCount) >= 1;
}
namespace detail
{
constexpr uint8_t kDirs[4][6] = {{0, 0, 1, 0, 1, 0}, {0, 0, 2, 0, 1, 0}, {0, 0, 3, 0, 1, 0}, {0, 0, 2, 0, 0, 0}};
} // namespace detail
static_assert(is_icon_directory(ByteView(detail::kDirs[0], 6)) && is_icon_directory(ByteView(detail::kDirs[1], 6)) &&
              !is_icon_directory(ByteView(detail::kDirs[2], 6)) && !is_icon_directory(ByteView(detail::kDirs[3], 6)));

// A side as the directory gives it, 0 meaning 256.
constexpr uint32_t entry_side(uint32_t stored)
{
    return stored == 0 ? kLargestSide : stored;
}
static_assert(entry_side(0) == 256 && entry_side(1) == 1 && entry_side(32) == 32 && entry_side(255) == 255);

constexpr bool is_bitmap_depth(uint32_t bpp)
{
    constexpr uint64_t kDepths = 1u << 1 | 1u << 4 | 1u << 8 | 1u << 16 | 1u << 24 | uint64_t{1} << 32;
    return bpp <= 32 && (kDepths >> bpp & 1);
}
static_assert(is_bitmap_depth(1) && is_bitmap_depth(4) && is_bitmap_depth(8) && is_bitmap_depth(16) &&
              is_bitmap_depth(24) && is_bitmap_depth(32));
static_assert(!is_bitmap_depth(0) && !is_bitmap_depth(2) && !is_bitmap_depth(33) && !is_bitmap_depth(64) &&
              !is_bitmap_depth(0x5244) && !is_bitmap_depth(0xFFFF));

// The depths whose rows icoread.dll hands over as stored: a bitmap's, and the
// 2 bits of Windows CE icons, which hosts unpack like the other packed depths.
// Rows of any other depth are no pixels a host could unpack.
constexpr bool is_stored_depth(uint32_t bpp)
{
    return bpp == 2 || is_bitmap_depth(bpp);
}
static_assert(is_stored_depth(1) && is_stored_depth(2) && is_stored_depth(4) && is_stored_depth(32));
static_assert(!is_stored_depth(0) && !is_stored_depth(3) && !is_stored_depth(7) && !is_stored_depth(33) &&
              !is_stored_depth(64) && !is_stored_depth(0x5244));
// Every stored row of a 32 x 32 image fits the row buffer.
static_assert(stride(32, kOutputSide) <= kRowBufferBytes);

constexpr bool is_uncompressed(ByteView bitmap_header)
{
    return le32(bitmap_header, kBitmapCompression) == kUncompressed;
}

// The depth the second plug-in decodes: the bitmap header's own where it is
// one a bitmap can have, since some writers leave a colour count of 16 over a
// 24-bit image; else the colour count's. 0 bits per pixel: neither says.
[[gnu::always_inline]] constexpr Depth bitmap_depth(uint32_t color_count, ByteView bitmap_header)
{
    if (is_bitmap_depth(bitmap_bit_count(bitmap_header)))
        return depth_from_header(bitmap_header);
    return depth_from_count(color_count);
}

// The bitmap headers the second plug-in reads: the colour table lies right
// behind the header, whichever of the three it is.
constexpr bool is_bitmap_header_size(uint32_t bi_size)
{
    return bi_size == kBitmapHeaderBytes || bi_size == kBitmapV4HeaderBytes || bi_size == kBitmapV5HeaderBytes;
}
static_assert(is_bitmap_header_size(40) && is_bitmap_header_size(108) && is_bitmap_header_size(124));
static_assert(!is_bitmap_header_size(12) && !is_bitmap_header_size(64) && !is_bitmap_header_size(0) &&
              !is_bitmap_header_size(40 + 0x10000));

// How the second plug-in reads an entry's bitmap, from its header.
struct BitmapShape {
    bool accepted;         // biSize one of the three, and the entry's size
    uint32_t header_bytes; // biSize: where the table starts
    // biHeight counts the colour rows and the AND mask's, twice the entry's
    // height. Some writers leave the mask out and store the entry's height:
    // nothing follows the colour rows then, and each pixel is opaque but for
    // a 32-bit image's own alpha.
    bool has_mask;
};

[[gnu::always_inline]] constexpr BitmapShape bitmap_shape(const Entry &e, ByteView bitmap_header)
{
    const uint32_t bi_size = le32(bitmap_header, kBitmapSize), height = entry_side(e.height);
    const uint32_t bi_height = le32(bitmap_header, kBitmapHeight);
    const bool accepted = is_bitmap_header_size(bi_size) && le32(bitmap_header, kBitmapWidth) == entry_side(e.width) &&
                          (bi_height == 2 * height || bi_height == height);
    return {accepted, bi_size, bi_height != height};
}

namespace detail
{
constexpr uint8_t kHeader24WithClrUsed2[40] = {40, 0, 0, 0, 32, 0, 0, 0, 64, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                               0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 2, 0, 0,  0, 0, 0, 0, 0};
constexpr uint8_t kHeader21060[40] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
} // namespace detail
static_assert(bitmap_depth(16, ByteView(detail::kHeader24WithClrUsed2, 40)).bits_per_pixel == 24 &&
              bitmap_depth(16, ByteView(detail::kHeader24WithClrUsed2, 40)).table_bytes == 8);
static_assert(bitmap_shape({32, 32, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).accepted &&
              bitmap_shape({32, 32, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).has_mask &&
              bitmap_shape({32, 64, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).accepted &&
              !bitmap_shape({32, 64, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).has_mask &&
              !bitmap_shape({32, 16, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).accepted &&
              !bitmap_shape({0, 32, 0, 24, 0}, ByteView(detail::kHeader24WithClrUsed2, 40)).accepted &&
              !bitmap_shape({32, 32, 0, 24, 0}, ByteView(detail::kHeader21060, 40)).accepted);
static_assert(bitmap_depth(16, ByteView(detail::kHeader21060, 40)).bits_per_pixel == 4 &&
              bitmap_depth(16, ByteView(detail::kHeader21060, 40)).table_bytes == 64 &&
              bitmap_depth(0, ByteView(detail::kHeader21060, 40)).bits_per_pixel == 0);

} // namespace icon
