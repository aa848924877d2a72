// What the chosen image is and where it starts, decided once for both reading
// operations: each then does its part with the answer. Only what the
// operation needs is read: the size query of an image whose size or colour
// count settles its answer reads no further than the directory.
#pragma once

#include "bmp_layout.h"
#include "byte_view.h"
#include "entry_choice.h"
#include "icon_layout.h"
#include "png_layout.h"

#include <stdint.h>

namespace icon
{

enum class Purpose { SizeQuery, ImageRead };

enum class Image : uint8_t {
    NotAnIcon, // no icon directory, and no file of another format in its place
    PngFile,   // a PNG file under an icon's name; the reader stands at its signature
    BmpFile,   // a BMP file under an icon's name; the reader stands at its "BM"
    PngEntry,  // a PNG image where the chosen entry points; the reader stands at its signature
    Stored,    // a bitmap handed over as stored (icoread.dll: whatever its size)
    Fitted,    // a bitmap of another size than 32 x 32, decoded and fitted
    OtherSize, // icoread.dll's image read: a bitmap of another size than 32 x 32, refused
};

struct Located {
    Image image;
    Entry entry;
    // The image's first kBitmapHeaderBytes, taken from the reader; nullptr
    // where the operation did not need them. Kept as a pointer, so that the
    // view's length stays a constant the compiler sees at each field read.
    const uint8_t *first_bytes;
    // The second plug-in's: the file holds those bytes, none is a zero past its end.
    bool header_in_file = false;
    ByteView header() const { return ByteView(first_bytes, kBitmapHeaderBytes); }
};

// Whether the operation must read the chosen image's first bytes to do its
// part. The size query of the nearest entry answers 32 x 32 at 32 bits for an
// image of any other size, bitmap or PNG alike.
template <EntryChoice Choice, Purpose P> constexpr bool header_needed(const Entry &e)
{
    if constexpr (Choice == EntryChoice::First)
        return P == Purpose::SizeQuery ? bpp_from_count(e.color_count) == 0 : is_32x32(e);
    else
        return P == Purpose::ImageRead || is_32x32(e);
}

// Reads the directory and, where the operation needs it, the chosen image's
// header, in one pass. A PNG image is given back whole to the reader, which
// then stands at its signature.
template <EntryChoice Choice, Purpose P, class R> [[gnu::always_inline]] inline Located locate(R &r)
{
    const Chosen c = choose_entry<Choice>(r);
    const Entry &e = c.entry;
    const uint8_t *const unread = nullptr;
    if (!c.icon) {
        // Many a favicon.ico is a file of another format.
        r.give_back(kDirAndEntryBytes);
        const ByteView start = r.peek(png::kSignatureBytes);
        if (bmp::is_signature(start))
            return {Image::BmpFile, e, unread};
        return {png::is_signature(start) ? Image::PngFile : Image::NotAnIcon, e, unread};
    }
    if (!header_needed<Choice, P>(e)) {
        if constexpr (Choice == EntryChoice::Nearest32)
            return {Image::Fitted, e, unread};
        return {P == Purpose::ImageRead ? Image::OtherSize : Image::Stored, e, unread};
    }
    // Still one pass: the bytes up to the image are read and passed over.
    r.skip(c.skip);
    const ByteView header = r.take(kBitmapHeaderBytes);
    if constexpr (Choice == EntryChoice::Nearest32) {
        // A PNG image where the chosen entry points, whatever the entry's size.
        if (png::is_signature(header)) {
            r.give_back(kBitmapHeaderBytes);
            return {Image::PngEntry, e, header.data()};
        }
        return {is_32x32(e) ? Image::Stored : Image::Fitted, e, header.data(), r.took_from_file()};
    }
    return {Image::Stored, e, header.data()};
}

// The depth a stored bitmap's rows are read at, and its table; 0 bits where
// nothing gives one. icoread.dll takes the colour count's where it gives one,
// and reads the header only where it does not.
template <EntryChoice Choice> [[gnu::always_inline]] constexpr Depth stored_depth(const Located &image)
{
    if constexpr (Choice == EntryChoice::First) {
        const Depth d = depth_from_count(image.entry.color_count);
        return d.bits_per_pixel != 0 ? d : depth_from_header(image.header());
    } else {
        return bitmap_depth(image.entry.color_count, image.header());
    }
}

} // namespace icon
