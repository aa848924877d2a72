// The size query behind ReadFileGetSize, over any file layer (see file_layer.h).
#pragma once

#include "fit.h"
#include "forward_reader.h"
#include "icon_layout.h"
#include "locate.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

// Its buffer is the image read's size, so that passing over a large directory
// or other images' data costs one read per 32,000 bytes.
template <EntryChoice Choice = EntryChoice::First, FileLayer Files>
[[nodiscard]] ReadEnd get_size(Files &files, const char *path, SizeRecord &size)
{
    uint8_t buf[kRowBufferBytes];
    Reader r(files, path, buf);
    if (!r.opened())
        return ReadEnd::NotOpened;
    const Located image = locate<Choice, Purpose::SizeQuery>(r);
    // Any image but a stored bitmap is fitted and delivered at 32 bits.
    uint32_t width = kOutputSide, height = kOutputSide, bpp = kFittedBitsPerPixel;
    if (image.image == Image::NotAnIcon)
        return r.failed() ? ReadEnd::ReadFailed : ReadEnd::NotAnIcon;
    if (image.image == Image::Stored) {
        bpp = stored_depth<Choice>(image).bits_per_pixel;
        if constexpr (Choice == EntryChoice::First) {
            width = image.entry.width;
            height = image.entry.height;
        } else if (bpp == 0) {
            // No depth a bitmap has: the header's, which the image read refuses.
            bpp = bitmap_bit_count(image.header());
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
