// The PNG decoder of the second plug-in: reads a PNG image from the forward
// reader in one pass and hands its picture to a sink (see picture_sink.h) a
// scanline at a time, as 8-bit straight R, G, B, A. It keeps no more than the
// zlib stream, a few scanlines (at most the room of two of the widest) and one
// row of pixels, never the whole picture.
//
// The caller has recognised the signature (png::is_signature over
// r.peek(png::kSignatureBytes)) and hands over the reader standing at its
// first byte; the decoder takes the signature again. Every chunk it reads
// lies wholly within the file, or the image is refused, and it reads no
// further than the IDAT chunk the image's last scanline completes in. On a
// refusal after begin the sink has had some rows, which the caller drops. The
// picture's size is IHDR's, whatever the icon directory says.
#pragma once

#include "forward_reader.h"
#include "owned_block.h"
#include "png_layout.h"
#include "png_rows.h"
#include "png_stream.h"
#include "read_end.h"

#include <stdint.h>

namespace icon
{

namespace png
{

// tRNS of a grey or RGB image: one 16-bit sample per channel.
inline constexpr uint32_t kGreyKeyBytes = 2, kRgbKeyBytes = 6;
inline constexpr uint32_t kPlteEntryBytes = 3;

// Which of PLTE and tRNS have counted so far, for the chunk rules by the
// chunk loop (png_stream.h). IHDR has once the loop runs, IDAT once the
// stream starts.
struct Seen {
    bool plte = false;
    bool trns = false;
};

// Whether a tRNS of length bytes, met before the image data, fits the image:
// a 16-bit grey or RGB key, or an alpha for each of at most the first
// `entries` entries of PLTE, which must come first. Images with alpha of
// their own take none.
constexpr bool trns_fits(uint32_t color_type, bool plte_seen, uint32_t entries, uint32_t length)
{
    switch (color_type) {
    case kGrey:
        return length == kGreyKeyBytes;
    case kRgb:
        return length == kRgbKeyBytes;
    case kPalette:
        return plte_seen && length >= 1 && length <= entries;
    default:
        return false;
    }
}
static_assert(trns_fits(kGrey, false, 0, 2) && !trns_fits(kGrey, false, 0, 6) && trns_fits(kRgb, false, 0, 6) &&
              !trns_fits(kRgb, false, 0, 2) && !trns_fits(kRgba, false, 0, 6) && !trns_fits(kGreyAlpha, false, 0, 2));
static_assert(trns_fits(kPalette, true, 2, 2) && !trns_fits(kPalette, true, 2, 3) && !trns_fits(kPalette, true, 2, 0) &&
              !trns_fits(kPalette, false, 0, 1));

// Reads one chunk that comes before the image data, other than IHDR, IDAT
// and IEND, by the chunk rules: PLTE and tRNS count, for the colour types they
// serve, into the palette (its pixel words, and how many entries of PLTE
// count) or the transparent colour; every other chunk is passed over.
template <class R>
[[nodiscard]] ReadEnd read_chunk_before_data(R &r, ChunkHead c, Samples &s, Seen &seen, uint8_t *palette,
                                             uint32_t &entries)
{
    const bool indexed = s.color_type == kPalette;
    if (c.type == kPlte && !indexed) {
        // A suggestion of colours for a display with few: nothing to this decoder.
        ChunkCrc crc(c.type);
        return finish_chunk(r, crc, c.length);
    }
    if (c.type == kPlte) {
        if (seen.plte || c.length == 0 || c.length % kPlteEntryBytes != 0 ||
            c.length > kPlteEntryBytes * kTableMaxEntries)
            return ReadEnd::RefusedPngPalette;
        const ByteView v = r.take_in_file(c.length + kChunkCrcBytes);
        if (!v.data())
            return ReadEnd::RefusedPngChunk;
        if (!crc_intact(c, v))
            return ReadEnd::RefusedPngCrc;
        seen.plte = true;
        // Entries past those an index of the depth can name do not count, as
        // libpng drops them: a tRNS may not reach them.
        const uint32_t given = c.length / kPlteEntryBytes, named = uint32_t{1} << s.depth;
        entries = given < named ? given : named;
        for (uint32_t i = 0; i < entries; i++)
            for (uint32_t k = 0; k < kPlteEntryBytes; k++)
                palette[kPixelBytes * i + k] = v[kPlteEntryBytes * i + k];
        return ReadEnd::Read;
    }
    if (c.type == kTrns && !seen.trns && trns_fits(s.color_type, seen.plte, entries, c.length)) {
        const ByteView v = r.take_in_file(c.length + kChunkCrcBytes);
        if (!v.data())
            return ReadEnd::RefusedPngChunk;
        // One whose CRC is wrong is not there, and a later one may count.
        if (!crc_intact(c, v))
            return ReadEnd::Read;
        seen.trns = true;
        if (indexed) {
            // The alpha of each entry it lists; entries past it stay opaque.
            for (uint32_t i = 0; i < c.length; i++)
                palette[kPixelBytes * i + 3] = v[i];
        } else {
            s.keyed = true;
            for (uint32_t k = 0; k < c.length / 2; k++)
                s.key[k] = be16(v, 2 * k) & sample_bits(s.depth);
        }
        return ReadEnd::Read;
    }
    return pass_over_chunk(r, c);
}

// Reads one chunk between IDATs, other than IHDR and IEND, by the chunk
// rules: an indexed image's PLTE there is a second one; every other chunk is
// passed over.
template <class R> [[nodiscard]] ReadEnd read_chunk_between_idats(R &r, ChunkHead c, uint32_t color_type)
{
    if (c.type == kPlte && color_type == kPalette)
        return ReadEnd::RefusedPngPalette;
    return pass_over_chunk(r, c);
}

// zlib is asked for whole scanlines, the fewest that make about 8 KiB: its
// fast path stops 257 bytes short of the room it is given, so a scanline at a
// time would leave the end of each to the slow path, and Paeth scanlines
// undo side by side only as many as were asked for at once (4 of 256 pixels
// of 4 bytes fill the lanes). Up to 8 KiB the room stays two of the widest
// lines; past it, wider lines would take three.
inline constexpr uint32_t kInflateAskBytes = 8192;

constexpr uint32_t scanlines_per_ask(uint32_t line)
{
    return (kInflateAskBytes + line - 1) / line;
}

// Room for lines (a filter type and a scanline) of line bytes: the one above,
// then those asked for at once, never more than the picture holds. At most
// two of the widest lines.
constexpr uint32_t lines_room(uint32_t line, uint32_t height)
{
    const uint32_t ask = scanlines_per_ask(line);
    return line * (1 + (ask < height ? ask : height));
}
static_assert(lines_room(1 + kMaxScanlineBytes, kPictureMaxSide) == 2 * (1 + kMaxScanlineBytes));
static_assert(lines_room(1025, 256) == 9 * 1025 && lines_room(1025, 3) == 4 * 1025 && lines_room(2, 1) == 4);
static_assert(lines_room(4095, 1024) == 4 * 4095 && lines_room(4097, 1024) == 3 * 4097);

} // namespace png

template <MemoryLayer Files, class R, PictureSink Sink> [[nodiscard]] ReadEnd decode_png(Files &files, R &r, Sink &sink)
{
    using namespace png;
    const ByteView signature = r.take_in_file(kSignatureBytes);
    if (!signature.data() || !is_signature(signature))
        return ReadEnd::RefusedPngHeader;
    ChunkHead chunk;
    if (!take_chunk_head(r, chunk))
        return ReadEnd::RefusedPngChunk;
    if (chunk.type != kIhdr || chunk.length != kIhdrBytes)
        return ReadEnd::RefusedPngHeader;
    const ByteView ihdr = r.take_in_file(kIhdrBytes + kChunkCrcBytes);
    if (!ihdr.data())
        return ReadEnd::RefusedPngChunk;
    if (!crc_intact(chunk, ihdr))
        return ReadEnd::RefusedPngCrc;
    const Header h = read_header(ihdr);
    // Checked before anything is allocated: the sizes below stay small.
    if (!header_acceptable(h))
        return ReadEnd::RefusedPngHeader;
    if (!sink.begin(h.width, h.height, PixelOrder::Rgba))
        return ReadEnd::RefusedPicture;

    const uint32_t bits = bits_per_pixel(h);
    const uint32_t palette_bytes = h.color_type == kPalette ? sizeof(Palette) : 0;
    const uint32_t lines_bytes = lines_room(1 + scanline_bytes(bits, h.width), h.height);
    OwnedBlock<Files> block(files, palette_bytes + lines_bytes + kPixelBytes * h.width);
    if (!block.data())
        return ReadEnd::NoMemory;
    uint8_t *const palette = block.data(), *const lines = palette + palette_bytes, *const pixels = lines + lines_bytes;
    Palette *const table = reinterpret_cast<Palette *>(palette);
    if (palette_bytes != 0)
        opaque_black_from(*table, 0);
    Samples s{h.color_type, h.depth, table, false, {}};
    Seen seen;
    uint32_t entries = 0, idat_length = 0;
    if (const ReadEnd end = to_next_idat(
            r, idat_length, [&](ChunkHead c) { return read_chunk_before_data(r, c, s, seen, palette, entries); });
        end != ReadEnd::Read)
        return end;
    if (palette_bytes != 0 && !seen.plte)
        return ReadEnd::RefusedPngPalette;

    const auto between = [&](ChunkHead c) { return read_chunk_between_idats(r, c, h.color_type); };
    IdatStream<Files, R, decltype(between)> data(files, r, idat_length, between);
    if (const ReadEnd end = data.start(); end != ReadEnd::Read)
        return end;
    const uint32_t distance = filter_distance(bits);
    const bool adam7 = h.interlace == kAdam7;
    for (uint32_t p = 0; p < (adam7 ? kAdam7Passes : 1); p++) {
        const Pass &pass = adam7 ? kAdam7Pass[p] : kWholePicture;
        const uint32_t width = pass_extent(h.width, pass.x0, pass.dx), height = pass_extent(h.height, pass.y0, pass.dy);
        // A pass without pixels has no scanlines, not even filter bytes.
        if (width == 0 || height == 0)
            continue;
        const uint32_t n = scanline_bytes(bits, width), line = 1 + n;
        // A pass's lines are no longer than the picture's: one at least fits behind the one above.
        const uint32_t ask = scanlines_per_ask(line), room = lines_bytes / line - 1, fit = ask < room ? ask : room;
        // Above a pass's first scanline lie zeros.
        __builtin_memset(lines, 0, line);
        for (uint32_t j = 0; j < height;) {
            const uint32_t count = height - j < fit ? height - j : fit;
            if (const ReadEnd end = data.take(lines + line, count * line); end != ReadEnd::Read)
                return end;
            if (!unfilter_lines(lines, count, line, distance))
                return ReadEnd::RefusedPngFilter;
            for (uint32_t k = 1; k <= count; k++, j++)
                sink.pixels(pass.y0 + j * pass.dy, pass.x0, pass.dx, width,
                            rgba_pixels(s, lines + k * line + 1, width, pixels));
            __builtin_memcpy(lines, lines + count * line, line);
        }
    }
    // The image is complete: the IDAT it completes in is read to its CRC, and
    // whatever follows is not read.
    return data.finish();
}

} // namespace icon
