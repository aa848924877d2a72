// The image read behind ReadFileExec, over any file layer (see file_layer.h):
// a 32 x 32 image's colour table, its colour rows as stored and its mask as
// opacity bytes, each taken from the reader as the host's callbacks receive
// it; in the second plug-in, any other bitmap and any PNG image fitted to
// 32 x 32.
#pragma once

#include "bitmap_decode.h"
#include "bmp_decode.h"
#include "deliver.h"
#include "fit.h"
#include "forward_reader.h"
#include "icon_layout.h"
#include "locate.h"
#include "mask.h"
#include "png_decode.h"
#include "png_layout.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// The transparency mask's rows: 1 bit per pixel.
inline constexpr uint32_t kMaskStride = stride(1, kOutputSide);

// A picture decoded whole into fitter, to the host (the second plug-in). The
// whole image is read before the first callback, so a failed read is known
// before any.
template <class Files, class R>
[[gnu::always_inline]] inline ReadEnd deliver_fitted(const R &r, Fitter<Files> &fitter, const ExecCallbacks &cb)
{
    if (r.failed())
        return ReadEnd::ReadFailed;
    deliver_fitted_rows(fitter.finished(), cb);
    return ReadEnd::Read;
}

// Any other image, decoded by decode(fitter) and fitted to 32 x 32.
template <class Files, class R, class Decode>
[[gnu::always_inline]] inline ReadEnd decode_and_deliver(Files &files, R &r, const ExecCallbacks &cb, Decode decode)
{
    Fitter<Files> fitter(files);
    const ReadEnd end = decode(fitter);
    return end != ReadEnd::Read ? end : deliver_fitted(r, fitter, cb);
}

// A PNG image, decoded and fitted out of line through a lent reader.
template <class Files, class R>
[[gnu::noinline]] ReadEnd decode_and_deliver_png(Files &files, R r, const ExecCallbacks &cb)
{
    return decode_and_deliver(files, r, cb, [&](Fitter<Files> &f) { return decode_png(files, r, f); });
}

// A BMP file, decoded and delivered out of line as a PNG image is. A 32-bit
// picture is fitted twice while no pixel has shown alpha, as stored and
// opaque, so that neither the rows nor the picture need be held.
template <class Files, class R>
[[gnu::noinline]] ReadEnd decode_and_deliver_bmp(Files &files, R r, const ExecCallbacks &cb)
{
    Fitter<Files> as_stored(files), opaque(files);
    const BmpDecoded d = decode_bmp(files, r, as_stored, opaque);
    return d.end != ReadEnd::Read ? d.end : deliver_fitted(r, d.opaque ? opaque : as_stored, cb);
}

template <EntryChoice Choice = EntryChoice::First, FileLayer Files>
[[nodiscard]] ReadEnd exec(Files &files, const char *path, const ExecCallbacks &cb)
{
    // The row buffer also holds what is read ahead, so a small icon costs one read.
    uint8_t rows[kRowBufferBytes];
    Reader r(files, path, rows);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Located image = locate<Choice, Purpose::ImageRead>(r);
    if constexpr (Choice == EntryChoice::Nearest32) {
        if (image.image == Image::NotAnIcon)
            return r.failed() ? ReadEnd::ReadFailed : ReadEnd::NotAnIcon;
        if (image.image == Image::PngFile || image.image == Image::PngEntry)
            return decode_and_deliver_png(files, r.lend(), cb);
        if (image.image == Image::BmpFile)
            return decode_and_deliver_bmp(files, r.lend(), cb);
    } else if (image.image == Image::OtherSize) {
        return ReadEnd::RefusedSize;
    } else if (png::is_signature(image.header())) {
        // A PNG image's bytes are no bitmap's, whatever the colour count says.
        return ReadEnd::RefusedPng;
    }
    // What the header says, read before anything more is taken, which ends its view.
    const Depth d = stored_depth<Choice>(image);
    const bool uncompressed = is_uncompressed(image.header());
    // Whether the file holds an AND mask behind the colour rows: icoread.dll
    // reads one as stored, whatever the header says.
    bool has_mask = true;
    if constexpr (Choice == EntryChoice::Nearest32) {
        // A bitmap's whole header must lie in the file: one cut short would
        // read as zeros, and its image as blank.
        const BitmapShape shape = bitmap_shape(image.entry, image.header());
        if (!image.header_in_file || !shape.accepted)
            return r.failed() ? ReadEnd::ReadFailed : ReadEnd::RefusedBitmap;
        if (shape.header_bytes != kBitmapHeaderBytes) {
            (void)r.take(shape.header_bytes - kBitmapHeaderBytes);
            if (!r.took_from_file())
                return r.failed() ? ReadEnd::ReadFailed : ReadEnd::RefusedBitmap;
        }
        has_mask = shape.has_mask;
        // The entry goes by copy: held by reference the located image would
        // live in memory on the stored bitmap's path as well.
        if (image.image == Image::Fitted && uncompressed)
            return decode_and_deliver(files, r, cb, [&files, &r, e = image.entry, d, shape](Fitter<Files> &f) {
                return decode_bitmap(files, r, e, d, shape, f);
            });
        // Rows that are not plain pixels, at any size.
        if (!uncompressed)
            return ReadEnd::RefusedCompression;
    }
    // The second plug-in's depths are a bitmap's, or none (0).
    if (Choice == EntryChoice::Nearest32 ? d.bits_per_pixel == 0 : !is_stored_depth(d.bits_per_pixel))
        return ReadEnd::RefusedDepth;
    const uint32_t color_stride = stride(d.bits_per_pixel, kOutputSide);
    constexpr HostWord kLastX = HostWord(kOutputSide) - 1;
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
    // small icon, one at a time for rows as long as the buffer. The loops
    // below are unrolled: a row's callback is a few instructions, of which
    // the loop's own steps were a fair part, and what that saves pays for
    // zeroing the room behind a small icon's table.
    for (HostWord y = kLastX; y >= 0;) {
        const ByteView run = r.take_units(color_stride, uint32_t(y) + 1);
        if (r.failed())
            return ReadEnd::ReadFailed;
        const uint8_t *row = run.data();
        const HostWord last = y - HostWord(run.size() / color_stride);
#pragma GCC unroll 8
        for (; y > last; y--, row += color_stride)
            cb.RowProc(y, 0, kLastX, row, 0);
    }
    // The mask is 128 bytes in all, taken at once and converted row by row.
    const uint8_t *mask = kAbsentMask;
    if (has_mask) {
        mask = r.take(kOutputSide * kMaskStride).data();
        if (r.failed())
            return ReadEnd::ReadFailed;
    }
    uint8_t opacity[kOutputSide];
#pragma GCC unroll 16
    for (HostWord y = kLastX; y >= 0; y--, mask += kMaskStride) {
        mask_to_opacity(mask, opacity);
        cb.MaskRowProc(y, 0, kLastX, opacity, 0, 1);
    }
    return ReadEnd::Read;
}

} // namespace icon
