// Why a read ended, for every layer that can end one; the operations hand
// it to the boundary, which turns it into the host's 1 or 0.
#pragma once

namespace icon
{

// The reading operations are [[nodiscard]], so no caller drops it.
enum class ReadEnd {
    Read,
    NotOpened,
    ReadFailed,   // a read of the file failed: not its end, which reads as zeros
    RefusedSize,  // not 32 x 32
    RefusedDepth, // rows of a depth no bitmap has: the depth rule gives none a host can unpack
    RefusedPng,   // icoread.dll: a PNG image where the entry points, which it does not decode
    // The second plug-in's refusals.
    NotAnIcon,          // no icon or cursor directory: other data
    RefusedBitmap,      // a bitmap header of another kind or size than the entry's, or cut by the file's end
    RefusedCompression, // a bitmap whose rows are not stored as plain pixels
    // A PNG image, why it was refused:
    RefusedPngChunk,    // a chunk that does not lie wholly within the file, or longer than PNG allows
    RefusedPngCritical, // a critical chunk the decoder does not know, before the image is complete
    RefusedPngHeader,   // no signature, IHDR not first, twice or not 13 bytes, or a field out of range
    RefusedPngPalette,  // a palette image whose PLTE is missing, twice or of a wrong length
    RefusedPngCrc,      // IHDR, PLTE or an IDAT read whose CRC is not that of its type and data
    RefusedPngStream,   // a zlib error, IEND before the stream's end, or too few bytes for the image
    RefusedPngFilter,   // a scanline's filter type above 4
    RefusedBmpHeader,   // a BMP file's info header of another size, or a picture's size or depth not read
    RefusedPicture,     // the picture sink would not take the picture's size
    NoMemory,           // the file layer, or zlib through it, had no memory to give
};

} // namespace icon
