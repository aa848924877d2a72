// The two reading operations behind ReadFileGetSize and ReadFileExec, over any
// file layer (see icon_file.h).
#pragma once

#include "icon_layout.h"
#include "icon_reader.h"
#include "icoread.h"

#include <stdint.h>

namespace icon
{

// Why a read ended; the boundary turns it into the host's 1 or 0. The reading
// operations are [[nodiscard]], so no caller drops it.
enum class ReadEnd {
    Read,
    NotOpened,
    RefusedSize,      // not 32 x 32
    RefusedRowLength, // a stored row longer than the row buffer, most often a PNG entry
};

constexpr HostWord host_result(ReadEnd end)
{
    return end == ReadEnd::Read ? 1 : 0;
}

// The size query reads the directory header and the first entry, and the
// image's bitmap header only when the colour count leaves the depth open. Its
// buffer takes a directory of up to 16 entries and the header behind it in one
// read; most icons of several images have their first image there.
inline constexpr uint32_t kSizeQueryEntries = 16;
inline constexpr uint32_t kSizeQueryBufferBytes = kDirBytes + kSizeQueryEntries * kEntryBytes + kBitmapHeaderBytes;
static_assert(kSizeQueryBufferBytes == 302);

template <class Files> [[nodiscard]] ReadEnd get_size(Files &files, const char *path, SizeRecord &size)
{
    uint8_t buf[kSizeQueryBufferBytes];
    Reader r(files, path, buf);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Entry e = read_entry(r.take(kDirAndEntryBytes).tail(kDirBytes));
    size.sizeFlag = 1;
    size.width = HostWord(e.width);
    size.height = HostWord(e.height);
    uint32_t bpp = bpp_from_count(e.color_count);
    if (bpp == 0) {
        r.skip(e.image_offset - kDirAndEntryBytes);
        bpp = bitmap_bit_count(r.take(kBitmapHeaderBytes));
    }
    size.bitsPerPixel = HostWord(bpp);
    return ReadEnd::Read;
}

// Opacity of the 8 pixels of one mask byte as a little-endian word, the
// leftmost pixel in its lowest byte: mask bit 1 is transparent (0), bit 0
// opaque (255), and the most significant bit is the leftmost pixel.
constexpr uint64_t opacity8(uint32_t mask_bits)
{
    uint64_t out = 0;
    for (uint32_t x = 0; x < 8; x++)
        if ((mask_bits >> (7 - x) & 1) == 0)
            out |= uint64_t{0xFF} << (8 * x);
    return out;
}
static_assert(opacity8(0x00) == ~uint64_t{0} && opacity8(0xFF) == 0 && opacity8(0x0F) == 0x00000000FFFFFFFF &&
              opacity8(0x80) == 0xFFFFFFFFFFFFFF00 && opacity8(0x01) == 0x00FFFFFFFFFFFFFF &&
              opacity8(0xAA) == 0xFF00FF00FF00FF00);

struct OpacityTable {
    uint64_t pattern[256];
};

constexpr OpacityTable make_opacity_table()
{
    OpacityTable t{};
    for (uint32_t b = 0; b < 256; b++)
        t.pattern[b] = opacity8(b);
    return t;
}

// Every mask byte's 8 opacity bytes, built by the compiler: one load turns a
// mask byte into its pixels, and no code runs to make the table.
inline constexpr OpacityTable kOpacity = make_opacity_table();
static_assert(kOpacity.pattern[0x0F] == 0x00000000FFFFFFFF && kOpacity.pattern[0x7E] == 0xFF000000000000FF);

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "opacity words are stored as little-endian bytes");

// One mask row of the accepted width into its opacity bytes, a mask byte (8
// pixels) at a time.
inline void mask_to_opacity(const uint8_t *mask, uint8_t (&opacity)[kExecSide])
{
    static_assert(kExecSide % 8 == 0);
    for (uint32_t k = 0; k < kExecSide / 8; k++)
        __builtin_memcpy(opacity + 8 * k, &kOpacity.pattern[mask[k]], 8);
}

// Hands out the image's bytes in file order: from the reader, request by
// request, when the image is larger than its buffer.
template <class R> class ReaderSource
{
  public:
    explicit ReaderSource(R &r) : r_(r) {}
    const uint8_t *next(uint32_t n, uint32_t room) { return r_.take(n, room).data(); }
    const uint8_t *next(uint32_t n) { return next(n, n); }

  private:
    R &r_;
};

// The same from one view that already holds the whole image with the table's
// room behind it, as every 32 x 32 bitmap icon does: no check per row.
class UncheckedSource
{
  public:
    explicit UncheckedSource(ByteView whole) : p_(whole.data()) {}
    const uint8_t *next(uint32_t n, uint32_t) { return next(n); }
    const uint8_t *next(uint32_t n)
    {
        const uint8_t *at = p_;
        p_ += n;
        return at;
    }

  private:
    const uint8_t *p_;
};

// The transparency mask's rows: 1 bit per pixel.
inline constexpr uint32_t kMaskStride = stride(1, kExecSide);

template <class Source> void deliver(const ExecCallbacks &cb, Source src, uint32_t table_bytes, uint32_t color_stride)
{
    constexpr HostWord kLastX = HostWord(kExecSide) - 1;
    if (table_bytes > 0)
        cb.PaletteProc(src.next(table_bytes, kTableRoomBytes), 0);
    for (HostWord y = kLastX; y >= 0; y--)
        cb.RowProc(y, 0, kLastX, src.next(color_stride), 0);
    uint8_t opacity[kExecSide];
    for (HostWord y = kLastX; y >= 0; y--) {
        mask_to_opacity(src.next(kMaskStride), opacity);
        cb.MaskRowProc(y, 0, kLastX, opacity, 0, 1);
    }
}

// Images larger than the buffer are rare (more than about 240 bits per pixel):
// read them request by request, kept apart and small.
template <class R>
[[gnu::cold, gnu::noinline]] void deliver_in_steps(const ExecCallbacks &cb, R &r, uint32_t table_bytes,
                                                   uint32_t color_stride)
{
    deliver(cb, ReaderSource(r), table_bytes, color_stride);
}

template <class Files> [[nodiscard]] ReadEnd exec(Files &files, const char *path, const ExecCallbacks &callbacks)
{
    // The row buffer also holds what is read ahead, so a small icon costs one read.
    uint8_t rows[kRowBufferBytes];
    Reader r(files, path, rows);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Entry e = read_entry(r.take(kDirAndEntryBytes).tail(kDirBytes));
    if (e.width != kExecSide || e.height != kExecSide)
        return ReadEnd::RefusedSize;
    // Still one pass: the bytes up to the image are read and passed over.
    r.skip(e.image_offset - kDirAndEntryBytes);
    const ByteView header = r.take(kBitmapHeaderBytes);
    Depth d = depth_from_count(e.color_count);
    if (d.bits_per_pixel == 0)
        d = depth_from_header(header);
    const uint32_t color_stride = stride(d.bits_per_pixel, kExecSide);
    // A PNG entry's signature reads as a huge bit count; its rows would not fit.
    if (color_stride > kRowBufferBytes)
        return ReadEnd::RefusedRowLength;
    const uint32_t image_bytes = d.table_bytes + kExecSide * (color_stride + kMaskStride);
    if (image_bytes <= kRowBufferBytes) {
        const ByteView image = r.take(image_bytes, image_bytes > kTableRoomBytes ? image_bytes : kTableRoomBytes);
        deliver(callbacks, UncheckedSource(image), d.table_bytes, color_stride);
    } else {
        deliver_in_steps(callbacks, r, d.table_bytes, color_stride);
    }
    return ReadEnd::Read;
}

} // namespace icon
