// The chunks of a PNG and its image data: the data of its IDAT chunks, in
// order, is one zlib stream. zlib inflates it as the decoder asks, the fewest
// whole scanlines that make kInflateAskBytes (8 KiB, png_decode.h) at a
// time, and is fed each chunk's data as the reader hands it out, in pieces of
// at most the reader's buffer; the CRC of each IDAT is summed over those
// pieces as they go to zlib. zlib's memory comes from the file layer, and the
// stream is ended on every path.
#pragma once

#include "forward_reader.h"
#include "png_layout.h"
#include "read_end.h"

#include <stdint.h>
#include <zlib.h>

namespace icon::png
{

// A chunk's CRC as its bytes are read: zlib's CRC-32 over the four letters
// of its type, then its data.
class ChunkCrc
{
  public:
    explicit ChunkCrc(uint32_t type)
    {
        const uint8_t letters[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
        crc_ = crc32(0, letters, sizeof letters);
    }
    void add(ByteView data) { crc_ = crc32(crc_, data.data(), data.size()); }
    // Whether the CRC the chunk stores (its 4 bytes at the front of stored) is this one.
    bool matches(ByteView stored) const { return be32(stored, 0) == crc_; }

  private:
    uLong crc_;
};

// Whether a chunk taken whole, its data and then its CRC in v, holds the CRC
// of its type and data.
inline bool crc_intact(ChunkHead c, ByteView v)
{
    ChunkCrc crc(c.type);
    crc.add(ByteView(v.data(), c.length));
    return crc.matches(v.tail(c.length));
}

// The next chunk's head; false when it does not lie within the file or its
// length is one the format does not allow.
template <class R> [[nodiscard]] bool take_chunk_head(R &r, ChunkHead &head)
{
    const ByteView v = r.take_in_file(kChunkHeadBytes);
    if (!v.data())
        return false;
    head = read_chunk_head(v);
    return head.length <= kChunkMaxLength;
}

// Passes over the data and the CRC of a chunk whose head has been taken,
// unchecked.
template <class R> [[nodiscard]] ReadEnd pass_over_chunk(R &r, ChunkHead c)
{
    return r.skip_in_file(c.length + kChunkCrcBytes) ? ReadEnd::Read : ReadEnd::RefusedPngChunk;
}

// Reads the last `unread` bytes of a chunk's data into its CRC, then the CRC
// it stores, a piece at a time whatever its length: refused when the two
// differ, or when the file ends first.
template <class R> [[nodiscard]] ReadEnd finish_chunk(R &r, ChunkCrc &crc, uint32_t unread)
{
    while (unread > 0) {
        const ByteView piece = r.take_piece(unread);
        if (!piece.data())
            return ReadEnd::RefusedPngChunk;
        crc.add(piece);
        unread -= piece.size();
    }
    const ByteView stored = r.take_in_file(kChunkCrcBytes);
    if (!stored.data())
        return ReadEnd::RefusedPngChunk;
    return crc.matches(stored) ? ReadEnd::Read : ReadEnd::RefusedPngCrc;
}

// The chunk loop, for the chunks before the image data and those between its
// IDAT chunks alike: takes chunk heads up to the next IDAT, whose data length
// it gives, and hands each other chunk to other(head), which takes or passes
// over its data and CRC. Every chunk it meets comes before the image is
// complete. The chunk rules, each kept once, are libpng's, but that libpng
// refuses a second PLTE in any image and any chunk between IDATs:
//
//   chunk          before the first IDAT                 between IDATs
//   IHDR           only as the first chunk (decode_png); a second refuses, here
//   PLTE           indexed: the first counts, at most    indexed: refuses, as a
//                  2^depth entries of it, CRC checked;   second one; other
//                  a second refuses. Other colour types: types: passed over
//                  CRC checked, ignored                  (read_chunk_between_idats)
//                  (read_chunk_before_data)
//   tRNS           the first that fits the colour type   passed over
//                  counts, CRC checked; one that does
//                  not fit, or with a wrong CRC, is
//                  ignored (read_chunk_before_data)
//   IDAT           each one's CRC checked, summed over the data handed to
//                  zlib (IdatStream); the one the image completes in is read
//                  to its end for it
//   IEND           refuses: the stream ended before the image did, here
//   other critical refuses: it may change what the image means, here
//   other          passed over, CRC unchecked
//
// Nothing after the IDAT the image completes in is read: not the rest of the
// stream, nor the chunks behind it.
template <class R, class Other> [[nodiscard]] ReadEnd to_next_idat(R &r, uint32_t &length, Other other)
{
    for (;;) {
        ChunkHead c;
        if (!take_chunk_head(r, c))
            return ReadEnd::RefusedPngChunk;
        if (c.type == kIdat) {
            length = c.length;
            return ReadEnd::Read;
        }
        if (c.type == kIend)
            return ReadEnd::RefusedPngStream;
        if (c.type == kIhdr)
            return ReadEnd::RefusedPngHeader;
        if (is_critical(c.type) && !is_known_critical(c.type))
            return ReadEnd::RefusedPngCritical;
        if (const ReadEnd end = other(c); end != ReadEnd::Read)
            return end;
    }
}

// zlib sizes its window by the stream's own header, so a small image's is small.
inline constexpr int kWindowFromHeader = 0;

// The IDAT stream: the image data, inflated on demand. Once the decoder has
// taken the last scanline nothing more is inflated, so nothing the stream
// holds after the image costs more than reading the rest of the chunk it
// completes in for its CRC (finish): not the rest of the stream, not its
// Adler-32, not the chunks behind it. A stream's claim to expand a thousand
// times stays a claim.
template <MemoryLayer Files, class R, class Between> class IdatStream
{
  public:
    // The reader stands at the data of the first IDAT chunk, length bytes
    // long; between(head) takes or passes over each chunk between IDATs.
    IdatStream(Files &files, R &r, uint32_t length, Between between)
        : r_(r), between_(between), crc_(kIdat), chunk_unread_(length)
    {
        z_.zalloc = &allocate;
        z_.zfree = &release;
        z_.opaque = &files;
    }
    ~IdatStream()
    {
        if (started_)
            inflateEnd(&z_);
    }
    IdatStream(const IdatStream &) = delete;
    IdatStream &operator=(const IdatStream &) = delete;

    [[nodiscard]] ReadEnd start()
    {
        int ret = inflateInit2(&z_, kWindowFromHeader);
        started_ = ret == Z_OK;
        // The Adler-32 follows the image, and is never inflated: checked, it
        // would only cost zlib a sum over every byte it puts out.
        if (ret == Z_OK)
            ret = inflateValidate(&z_, 0);
        return ret == Z_OK ? ReadEnd::Read : ret == Z_MEM_ERROR ? ReadEnd::NoMemory : ReadEnd::RefusedPngStream;
    }

    // The next size bytes of the inflated stream, into out; refused when the
    // stream ends or breaks first. What zlib has put out counts before what
    // it says: an error in the bytes behind them, found by the call that
    // filled out, is one in data the image does not need, and the call after
    // reports it again.
    [[nodiscard]] ReadEnd take(uint8_t *out, uint32_t size)
    {
        z_.next_out = out;
        z_.avail_out = size;
        for (;;) {
            const int ret = inflate(&z_, Z_NO_FLUSH);
            // zlib takes its window behind the bytes it has put out, so a failed
            // allocation can come with a full out.
            if (ret == Z_MEM_ERROR)
                return ReadEnd::NoMemory;
            if (z_.avail_out == 0)
                return ReadEnd::Read;
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                return ReadEnd::RefusedPngStream;
            // zlib stops short of filling out only once it has taken all its input.
            if (const ReadEnd end = feed(); end != ReadEnd::Read)
                return end;
        }
    }

    // Once the image is complete: the rest of the IDAT chunk it completes in,
    // read for the chunk's CRC but not inflated.
    [[nodiscard]] ReadEnd finish() { return finish_chunk(r_, crc_, chunk_unread_); }

  private:
    // Hands zlib the next piece of the stream: more of this chunk's data, or
    // after its CRC the data of the next IDAT chunk, past the chunks between.
    ReadEnd feed()
    {
        while (chunk_unread_ == 0) {
            if (const ReadEnd end = finish_chunk(r_, crc_, 0); end != ReadEnd::Read)
                return end;
            if (const ReadEnd end = to_next_idat(r_, chunk_unread_, between_); end != ReadEnd::Read)
                return end;
            crc_ = ChunkCrc(kIdat);
        }
        const ByteView piece = r_.take_piece(chunk_unread_);
        if (!piece.data())
            return ReadEnd::RefusedPngChunk;
        crc_.add(piece);
        chunk_unread_ -= piece.size();
        // zlib only reads its input; the pointer is not const unless ZLIB_CONST is defined.
        z_.next_in = const_cast<uint8_t *>(piece.data());
        z_.avail_in = piece.size();
        return ReadEnd::Read;
    }

    static voidpf allocate(voidpf files, uInt items, uInt size)
    {
        const uint64_t bytes = uint64_t{items} * size;
        return bytes > UINT32_MAX ? nullptr : static_cast<Files *>(files)->allocate(uint32_t(bytes));
    }
    static void release(voidpf files, voidpf block) { static_cast<Files *>(files)->release(block); }

    R &r_;
    Between between_;
    z_stream z_{};
    ChunkCrc crc_;          // of the current IDAT chunk, over the data handed to zlib so far
    uint32_t chunk_unread_; // bytes of the current IDAT chunk's data not yet handed to zlib
    bool started_ = false;
};

} // namespace icon::png
