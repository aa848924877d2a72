// The size query behind ReadFileGetSize, over any file layer (see file_layer.h).
#pragma once

#include "entry_choice.h"
#include "fit.h"
#include "forward_reader.h"
#include "icon_layout.h"
#include "png_layout.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// Reads the directory header and the entries the choice needs, and the chosen
// image's bitmap header only when it decides the depth: for the first entry
// when the colour count leaves it open, for the nearest a 32 x 32 one's
// always. Its buffer is the image read's size, so that passing over a large
// directory or other images' data costs one read per 32,000 bytes.
template <EntryChoice Choice = EntryChoice::First, class Files>
[[nodiscard]] ReadEnd get_size(Files &files, const char *path, SizeRecord &size)
{
    uint8_t buf[kRowBufferBytes];
    Reader r(files, path, buf);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Chosen c = choose_entry<Choice>(r);
    const Entry &e = c.entry;
    uint32_t width = kExecSide, height = kExecSide, bpp;
    if constexpr (Choice == EntryChoice::First) {
        width = e.width;
        height = e.height;
        bpp = bpp_from_count(e.color_count);
        if (bpp == 0) {
            r.skip(c.skip);
            bpp = bitmap_bit_count(r.take(kBitmapHeaderBytes));
        }
    } else {
        // Any other size, and any PNG image, is fitted and delivered at 32
        // bits; so is a PNG file under an icon's name.
        bpp = kFittedBitsPerPixel;
        if (!c.icon) {
            if (!png_file_in_its_place(r))
                return r.failed() ? ReadEnd::ReadFailed : ReadEnd::NotAnIcon;
        } else if (is_32x32(e)) {
            r.skip(c.skip);
            const ByteView header = r.take(kBitmapHeaderBytes);
            if (!png::is_signature(header)) {
                bpp = bitmap_depth(e.color_count, header).bits_per_pixel;
                if (bpp == 0)
                    bpp = bitmap_bit_count(header);
            }
        }
    }
    // The record keeps what the host had in it: zeros after a failed read are
    // no size of the icon's.
    if (r.failed())
        return ReadEnd::ReadFailed;
    size.sizeFlag = 1;
    size.width = HostWord(width);
    size.height = HostWord(height);
    size.bitsPerPixel = HostWord(bpp);
    return ReadEnd::Read;
}

} // namespace icon
