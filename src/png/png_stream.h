// The image data of a PNG: the data of its IDAT chunks, in order, is one zlib
// stream. zlib inflates it as the decoder asks, a scanline at a time, and is
// fed each chunk's data as the reader hands it out, in pieces of at most the
// reader's buffer. zlib's memory comes from the file layer, and the stream is
// ended on every path.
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

// zlib sizes its window by the stream's own header, so a small image's is small.
inline constexpr int kWindowFromHeader = 0;

template <class Files, class R> class ImageData
{
  public:
    // The reader stands at the data of the first IDAT chunk, length bytes long.
    ImageData(Files &files, R &r, uint32_t length) : r_(r), left_(length)
    {
        z_.zalloc = &allocate;
        z_.zfree = &release;
        z_.opaque = &files;
    }
    ~ImageData()
    {
        if (started_)
            inflateEnd(&z_);
    }
    ImageData(const ImageData &) = delete;
    ImageData &operator=(const ImageData &) = delete;

    [[nodiscard]] ReadEnd start()
    {
        const int ret = inflateInit2(&z_, kWindowFromHeader);
        started_ = ret == Z_OK;
        return ret == Z_OK ? ReadEnd::Read : ret == Z_MEM_ERROR ? ReadEnd::NoMemory : ReadEnd::RefusedPngStream;
    }

    // The next size bytes of the inflated stream, into out; refused when the
    // stream ends first.
    [[nodiscard]] ReadEnd take(uint8_t *out, uint32_t size)
    {
        const ReadEnd end = inflate_into(out, size);
        return end == ReadEnd::Read && z_.avail_out != 0 ? ReadEnd::RefusedPngStream : end;
    }

    // Inflates what the stream holds after the image, into scratch, to its
    // end, where zlib checks its Adler-32; then passes over the rest of the
    // chunk it ends in. Reading stops there.
    [[nodiscard]] ReadEnd finish(uint8_t *scratch, uint32_t size)
    {
        while (!ended_)
            if (const ReadEnd end = inflate_into(scratch, size); end != ReadEnd::Read)
                return end;
        return r_.skip_in_file(left_ + kChunkCrcBytes) ? ReadEnd::Read : ReadEnd::RefusedPngChunk;
    }

  private:
    // Inflates into out until it is full or the stream ends.
    ReadEnd inflate_into(uint8_t *out, uint32_t size)
    {
        z_.next_out = out;
        z_.avail_out = size;
        for (;;) {
            const int ret = inflate(&z_, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                ended_ = true;
                return ReadEnd::Read;
            }
            if (ret == Z_MEM_ERROR)
                return ReadEnd::NoMemory;
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                return ReadEnd::RefusedPngStream;
            if (z_.avail_out == 0)
                return ReadEnd::Read;
            // zlib stops short of filling out only once it has taken all its input.
            if (const ReadEnd end = feed(); end != ReadEnd::Read)
                return end;
        }
    }

    // Hands zlib the next piece of the stream: more of this chunk's data, or
    // after its CRC the data of the next IDAT chunk, passing over any other.
    ReadEnd feed()
    {
        while (left_ == 0) {
            ChunkHead next;
            if (!r_.skip_in_file(kChunkCrcBytes) || !take_chunk_head(r_, next))
                return ReadEnd::RefusedPngChunk;
            if (next.type == kIend)
                return ReadEnd::RefusedPngStream;
            if (next.type == kIdat)
                left_ = next.length;
            else if (!r_.skip_in_file(next.length))
                return ReadEnd::RefusedPngChunk;
        }
        const ByteView piece = r_.take_piece(left_);
        if (!piece.data())
            return ReadEnd::RefusedPngChunk;
        left_ -= piece.size();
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
    uint32_t left_; // bytes of the current IDAT chunk's data not yet handed to zlib
    bool started_ = false;
    bool ended_ = false;
};

} // namespace icon::png
