// The image read behind ReadFileExec, over any file layer (see file_layer.h):
// the colour table, the colour rows as stored and the mask as opacity bytes,
// each taken from the reader as the host's callbacks receive it.
#pragma once

#include "entry_choice.h"
#include "forward_reader.h"
#include "icon_layout.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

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

// The transparency mask's rows: 1 bit per pixel.
inline constexpr uint32_t kMaskStride = stride(1, kExecSide);

template <EntryChoice Choice = EntryChoice::First, class Files>
[[nodiscard]] ReadEnd exec(Files &files, const char *path, const ExecCallbacks &cb)
{
    // The row buffer also holds what is read ahead, so a small icon costs one read.
    uint8_t rows[kRowBufferBytes];
    Reader r(files, path, rows);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Chosen c = choose_entry<Choice>(r);
    const Entry &e = c.entry;
    if (!is_32x32(e))
        return ReadEnd::RefusedSize;
    // Still one pass: the bytes up to the image are read and passed over.
    r.skip(c.skip);
    const ByteView header = r.take(kBitmapHeaderBytes);
    Depth d = depth_from_count(e.color_count);
    if (d.bits_per_pixel == 0)
        d = depth_from_header(header);
    const uint32_t color_stride = stride(d.bits_per_pixel, kExecSide);
    // A PNG entry's signature reads as a huge bit count; its rows would not fit.
    if (color_stride > kRowBufferBytes)
        return ReadEnd::RefusedRowLength;
    constexpr HostWord kLastX = HostWord(kExecSide) - 1;
    // A failed read shows before each batch of callbacks, and ends the read
    // there: the reader hands out zeros after one, and a refusal judged on
    // them returns 0 all the same. Callbacks already made stand.
    // Hosts are not told the table's length and may read a whole 256-entry table.
    if (d.table_bytes > 0) {
        const ByteView table = r.take(d.table_bytes, kTableRoomBytes);
        if (r.failed())
            return ReadEnd::ReadFailed;
        cb.PaletteProc(table.data(), 0);
    }
    // Rows come in runs of as many as the buffer holds: all 32 at once for a
    // small icon, one at a time for rows as long as the buffer.
    for (HostWord y = kLastX; y >= 0;) {
        const ByteView run = r.take_units(color_stride, uint32_t(y) + 1);
        if (r.failed())
            return ReadEnd::ReadFailed;
        const uint8_t *row = run.data(), *const end = row + run.size();
        do {
            cb.RowProc(y--, 0, kLastX, row, 0);
            row += color_stride;
        } while (row < end);
    }
    // The mask is 128 bytes in all, taken at once and converted row by row.
    const uint8_t *mask = r.take(kExecSide * kMaskStride).data();
    if (r.failed())
        return ReadEnd::ReadFailed;
    uint8_t opacity[kExecSide];
    for (HostWord y = kLastX; y >= 0; y--, mask += kMaskStride) {
        mask_to_opacity(mask, opacity);
        cb.MaskRowProc(y, 0, kLastX, opacity, 0, 1);
    }
    return ReadEnd::Read;
}

} // namespace icon
