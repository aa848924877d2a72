// The chunks of a PNG and its image data: the data of its IDAT chunks, in
// order, is one zlib stream. zlib inflates it as the decoder asks, a scanline
// at a time, and is fed each chunk's data as the reader hands it out, in pieces
// of at most the reader's buffer. zlib's memory comes from the file layer, and
// the stream is ended on every path.
#pragma once

#include "forward_reader.h"
#include "png_layout.h"
#include "read_end.h"

#include <stdint.h>
#include <zlib.h>

namespace icon::png
{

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

// Passes over the data and the CRC of a chunk whose head has been taken.
template <class R> [[nodiscard]] ReadEnd pass_over_chunk(R &r, ChunkHead c)
{
    return r.skip_in_file(c.length + kChunkCrcBytes) ? ReadEnd::Read : ReadEnd::RefusedPngChunk;
}

// The chunk loop, for the chunks before the image data and those between its
// IDAT chunks alike: takes chunk heads up to the next IDAT, whose data length
// it gives, and hands each other chunk to other(head), which takes or passes
// over its data and CRC. Every chunk it meets comes before the image is
// complete, so IEND there means the stream ended early, and a critical chunk
// the decoder does not know may change what the image means.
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
        if (is_critical(c.type) && !is_known_critical(c.type))
            return ReadEnd::RefusedPngCritical;
        if (const ReadEnd end = other(c); end != ReadEnd::Read)
            return end;
    }
}

// zlib sizes its window by the stream's own header, so a small image's is small.
inline constexpr int kWindowFromHeader = 0;

// The IDAT stream: the image data, inflated on demand. Once the decoder has
// taken the last scanline it reads no more, so nothing the stream holds after
// the image costs anything: not its rest, not its Adler-32, not the chunks
// behind it. A stream's claim to expand a thousand times stays a claim.
template <class Files, class R> class IdatStream
{
  public:
    // The reader stands at the data of the first IDAT chunk, length bytes long.
    IdatStream(Files &files, R &r, uint32_t length) : r_(r), chunk_left_(length)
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
        // The Adler-32 follows the image, which is never read that far; CRCs
        // are not checked either.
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
            if (z_.avail_out == 0)
                return ReadEnd::Read;
            if (ret == Z_MEM_ERROR)
                return ReadEnd::NoMemory;
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                return ReadEnd::RefusedPngStream;
            // zlib stops short of filling out only once it has taken all its input.
            if (const ReadEnd end = feed(); end != ReadEnd::Read)
                return end;
        }
    }

  private:
    // Hands zlib the next piece of the stream: more of this chunk's data, or
    // after its CRC the data of the next IDAT chunk, passing over any other.
    ReadEnd feed()
    {
        while (chunk_left_ == 0) {
            if (!r_.skip_in_file(kChunkCrcBytes))
                return ReadEnd::RefusedPngChunk;
            if (const ReadEnd end =
                    to_next_idat(r_, chunk_left_, [this](ChunkHead c) { return pass_over_chunk(r_, c); });
                end != ReadEnd::Read)
                return end;
        }
        const ByteView piece = r_.take_piece(chunk_left_);
        if (!piece.data())
            return ReadEnd::RefusedPngChunk;
        chunk_left_ -= piece.size();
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
    z_stream z_{};
    uint32_t chunk_left_; // bytes of the current IDAT chunk's data not yet handed to zlib
    bool started_ = false;
};

} // namespace icon::png
