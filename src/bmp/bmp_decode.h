// The BMP decoder of the second plug-in: reads a BMP file from the forward
// reader in one pass and hands its picture to a sink (see picture_sink.h) a
// row at a time, as straight B, G, R, A. The rows are decoded as an icon bitmap's
// are; there is no mask, and past the end of the file the rows read as
// zeros, as an icon's do. It keeps the palette and one row of pixels, never the
// whole picture.
//
// The caller has recognised "BM" with a peek and hands over the reader
// standing at the file's first byte.
#pragma once

#include "bitmap_decode.h"
#include "bmp_layout.h"
#include "file_layer.h"
#include "owned_block.h"
#include "palette.h"
#include "picture_sink.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// Where a decoded BMP picture went: at 32 bits the fourth byte is alpha only
// if some pixel's is not 0, and that is known after the last row.
struct BmpDecoded {
    ReadEnd end;
    bool opaque; // the picture is in the opaque sink, not the first
};

// Decodes into sink, and a 32-bit picture as well into opaque with every
// pixel made opaque, for as long as every fourth byte read is 0. After a
// refusal the sinks have had some rows, which the caller drops.
template <MemoryLayer Files, class R, PictureSink Sink>
[[nodiscard]] BmpDecoded decode_bmp(Files &files, R &r, Sink &sink, Sink &opaque)
{
    const bmp::Header h = bmp::read_header(r.take(bmp::kHeadBytes));
    if (!bmp::header_acceptable(h))
        return {ReadEnd::RefusedBmpHeader, false};
    if (!h.uncompressed)
        return {ReadEnd::RefusedCompression, false};
    // At 32 bits: every fourth byte read so far is 0.
    bool no_alpha = h.bits_per_pixel == 32;
    // One call of begin, which the fitter's is worth inlining only once. The
    // header is acceptable, so the sink's only refusal is a failed allocation.
    Sink *const sinks[2] = {&sink, &opaque};
    for (uint32_t i = 0; i < (no_alpha ? 2u : 1u); i++)
        if (!sinks[i]->begin(h.width, h.height, PixelOrder::Bgra))
            return {ReadEnd::NoMemory, false};
    struct Work {
        Palette palette;
        uint8_t row[kPictureMaxSide * kPixelBytes];
    };
    OwnedBlock<Files> block(files, sizeof(Work));
    if (!block.data())
        return {ReadEnd::NoMemory, false};
    Work &work = *reinterpret_cast<Work *>(block.data());
    r.skip(h.info_bytes - bmp::kInfoBytes);
    make_palette(r.take(h.table_bytes), work.palette);
    r.skip(h.rows_at - (bmp::kFileHeaderBytes + h.info_bytes + h.table_bytes));
    const uint32_t row_bytes = stride(h.bits_per_pixel, h.width);
    for (uint32_t k = 0; k < h.height; k++) {
        const uint8_t *const stored = r.take(row_bytes).data();
        const uint32_t y = h.top_first ? k : h.height - 1 - k;
        decode_colour_row(h.bits_per_pixel, stored, h.width, work.palette, work.row);
        sink.pixels(y, 0, 1, h.width, work.row);
        no_alpha = no_alpha && !has_alpha(stored, row_bytes);
        if (no_alpha) {
            for (uint32_t x = 0; x < h.width; x++)
                work.row[kPixelBytes * x + 3] = kOpaque;
            opaque.pixels(y, 0, 1, h.width, work.row);
        }
    }
    return {ReadEnd::Read, no_alpha};
}

} // namespace icon
