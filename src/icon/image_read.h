// The image read behind ReadFileExec, over any file layer (see file_layer.h):
// a 32 x 32 image's colour table, its colour rows as stored and its mask as
// opacity bytes, each taken from the reader as the host's callbacks receive
// it; in the second plug-in, any other bitmap and any PNG image fitted to
// 32 x 32.
#pragma once

#include "bitmap_decode.h"
#include "entry_choice.h"
#include "fit.h"
#include "forward_reader.h"
#include "icon_layout.h"
#include "mask.h"
#include "png_decode.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// The transparency mask's rows: 1 bit per pixel.
inline constexpr uint32_t kMaskStride = stride(1, kExecSide);

// Any other image, decoded by decode(fitter) and fitted to 32 x 32 (the
// second plug-in). Inlined, like the reading of the directory: out of line it
// would take the reader's address, which costs the stored path its window in
// registers.
template <class Files, class R, class Decode>
[[gnu::always_inline]] inline ReadEnd fit(Files &files, R &r, const ExecCallbacks &cb, Decode decode)
{
    Fitter<Files> fitter(files);
    const ReadEnd end = decode(fitter);
    if (end != ReadEnd::Read)
        return end;
    // The whole image is read before the first callback.
    if (r.failed())
        return ReadEnd::ReadFailed;
    fitter.deliver(cb);
    return ReadEnd::Read;
}

// A PNG image, decoded and fitted out of line through a reader lent by the
// caller's, which so stays in registers.
template <class Files, class R> [[gnu::noinline]] ReadEnd fit_png(Files &files, R r, const ExecCallbacks &cb)
{
    return fit(files, r, cb, [&](Fitter<Files> &f) { return decode_png(files, r, f); });
}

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
    Depth d;
    if constexpr (Choice == EntryChoice::First) {
        if (!is_32x32(e))
            return ReadEnd::RefusedSize;
        // Still one pass: the bytes up to the image are read and passed over.
        r.skip(c.skip);
        const ByteView header = r.take(kBitmapHeaderBytes);
        d = depth_from_count(e.color_count);
        if (d.bits_per_pixel == 0)
            d = depth_from_header(header);
        if (!is_stored_depth(d.bits_per_pixel))
            return ReadEnd::RefusedDepth;
    } else {
        if (!c.icon) {
            if (png_file_in_its_place(r))
                return fit_png(files, r.lend(), cb);
            return r.failed() ? ReadEnd::ReadFailed : ReadEnd::NotAnIcon;
        }
        r.skip(c.skip);
        const ByteView header = r.take(kBitmapHeaderBytes);
        // A PNG image where the chosen entry points, whatever the entry's
        // size. (Zeros past a file's end in the 40 bytes given back can hold
        // no more than a PNG header's CRC, which is not checked, and leave no
        // image data.)
        if (png::is_signature(header)) {
            r.give_back(kBitmapHeaderBytes);
            return fit_png(files, r.lend(), cb);
        }
        if (!is_uncompressed(header))
            return ReadEnd::RefusedCompression;
        if (!is_32x32(e))
            return fit(files, r, cb, [&](Fitter<Files> &f) { return decode_bitmap(files, r, e, header, f); });
        d = bitmap_depth(e.color_count, header);
        if (d.bits_per_pixel == 0)
            return ReadEnd::RefusedDepth;
    }
    const uint32_t color_stride = stride(d.bits_per_pixel, kExecSide);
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
