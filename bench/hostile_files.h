// PNG files made to cost a reader the most for their size or their picture,
// for the benchmark of the worst case: a stream that goes on after the image,
// a stream of empty blocks each with its own code tables, and pictures whose
// rows or chunks are as small as the format lets them be.
#pragma once

#include "bmp_builder.h"
#include "png_bench_files.h"
#include "png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace icobench
{

// The one pixel of the small pictures, behind its scanline's filter byte (none).
inline const icotest::Bytes kOnePixelScanline = {0, 0x40, 0x80, 0xC0, 0xFF};

// A PNG file of chunks around the stream, in one IDAT as some writers put
// it, or in IDAT chunks of idat_bytes (the last shorter) as libpng does.
inline icotest::Bytes png_file_of(uint32_t width, uint32_t height, const icotest::Bytes &stream,
                                  size_t idat_bytes = SIZE_MAX)
{
    icotest::BuiltPng png;
    png.chunks = {{"IHDR", icotest::ihdr_data(width, height, 8, icotest::kPngRgba)}};
    for (size_t at = 0; at < stream.size() || at == 0; at += idat_bytes) {
        const size_t n = std::min(idat_bytes, stream.size() - at);
        png.chunks.push_back({"IDAT", icotest::Bytes(stream.begin() + long(at), stream.begin() + long(at + n))});
    }
    png.chunks.push_back({"IEND", {}});
    return png.file();
}

// libpng's IDAT chunks: 8 KiB of the stream each.
inline constexpr size_t kLibpngIdatBytes = 8192;

// The zlib stream of a 1 x 1 RGBA image: its scanline and then, with
// zeros_mib > 0, that many MiB of zeros, all in one call of deflate as a
// writer would make it: deflate codes a run of zeros at some 1,000 to 1, so a
// stream of about 1 MB claims 1 GB. Deflated a MiB at a time.
inline icotest::Bytes tail_stream(uint32_t zeros_mib)
{
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    icotest::Bytes stream, piece(1 << 16);
    const icotest::Bytes zeros(1 << 20, 0);
    auto deflate_all = [&](const icotest::Bytes &in, int flush) {
        z.next_in = const_cast<uint8_t *>(in.data());
        z.avail_in = uInt(in.size());
        int ret;
        do {
            z.next_out = piece.data();
            z.avail_out = uInt(piece.size());
            ret = deflate(&z, flush);
            stream.insert(stream.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    deflate_all(kOnePixelScanline, Z_NO_FLUSH);
    for (uint32_t i = 0; i < zeros_mib; i++)
        deflate_all(zeros, Z_NO_FLUSH);
    deflate_all({}, Z_FINISH);
    deflateEnd(&z);
    return stream;
}

inline icotest::Bytes tail_png(uint32_t zeros_mib)
{
    return png_file_of(1, 1, tail_stream(zeros_mib));
}

// The same stream cut right behind the bytes inflate needs for the scanline:
// the same picture in the same codes, with nothing after it, so that beside
// it the stream that goes on costs only what its rest costs. (Deflated alone,
// the scanline takes fixed codes, and the long stream's first block spends
// thousands of instructions on its code tables before the pixel.)
inline icotest::Bytes cut_at_image(icotest::Bytes stream)
{
    z_stream z{};
    inflateInit(&z);
    uint8_t out[sizeof kOnePixelScanline] = {};
    z.next_out = out;
    z.avail_out = uInt(kOnePixelScanline.size());
    // A byte at a time, as the fewest bytes that fill the scanline.
    z.next_in = stream.data();
    while (z.avail_out > 0 && z.total_in < stream.size()) {
        z.avail_in = 1;
        if (inflate(&z, Z_NO_FLUSH) < Z_OK)
            break;
    }
    stream.resize(z.total_in);
    inflateEnd(&z);
    return stream;
}

// Deflate's bits, first bit in the lowest place of each byte.
class BitWriter
{
  public:
    void bits(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++)
            bit((value >> i) & 1);
    }
    // A Huffman code goes most significant bit first.
    void code(uint32_t value, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;)
            bit((value >> i) & 1);
    }
    void align() { used_ = 0; }
    void byte(uint8_t b)
    {
        align();
        out_.push_back(b);
    }
    icotest::Bytes &bytes() { return out_; }

  private:
    void bit(uint32_t b)
    {
        if (used_ == 0)
            out_.push_back(0);
        out_.back() = uint8_t(out_.back() | b << used_);
        used_ = (used_ + 1) % 8;
    }
    icotest::Bytes out_;
    uint32_t used_ = 0;
};

// One block with dynamic codes and no symbol but its end: every one of the
// 286 literal and length codes and 30 distance codes has a length (226 of 8
// bits and 60 of 9, 2 of 4 and 28 of 5), so inflate builds full tables for
// each block, from some 40 bytes.
inline void empty_dynamic_block(BitWriter &w)
{
    w.bits(0, 1); // not the last block
    w.bits(2, 2); // dynamic codes
    w.bits(286 - 257, 5);
    w.bits(30 - 1, 5);
    w.bits(19 - 4, 4);
    // The code length code: 8, 9 and 16 (repeat) in 2 bits, 4 and 5 in 3.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t length[19] = {};
    length[8] = length[9] = length[16] = 2;
    length[4] = length[5] = 3;
    for (uint8_t sym : kOrder)
        w.bits(length[sym], 3);
    uint32_t code[19] = {};
    code[8] = 0, code[9] = 1, code[16] = 2, code[4] = 6, code[5] = 7;
    // A run of n code lengths of one value: the value, then repeats of it, 3
    // to 6 at a time, and the value again for fewer.
    auto run = [&](uint32_t value, uint32_t n) {
        w.code(code[value], length[value]);
        for (n--; n > 0;) {
            if (n < 3) {
                w.code(code[value], length[value]);
                n--;
                continue;
            }
            const uint32_t r = n < 6 ? n : 6;
            w.code(code[16], length[16]);
            w.bits(r - 3, 2);
            n -= r;
        }
    };
    run(8, 226);
    run(9, 60);
    run(4, 2);
    run(5, 28);
    // End of block, symbol 256: the 31st code of 9 bits, which follow the 226 of 8.
    w.code((226 << 1) + (256 - 226), 9);
}

// A 1 x 1 RGBA image whose stream is `blocks` such blocks, then its scanline
// in a stored block.
inline icotest::Bytes header_blocks_png(uint32_t blocks)
{
    BitWriter w;
    w.byte(0x78); // deflate, 32 KiB window
    w.byte(0x01); // the header's check bits; no dictionary
    for (uint32_t i = 0; i < blocks; i++)
        empty_dynamic_block(w);
    w.bits(1, 1); // the last block
    w.bits(0, 2); // stored
    const uint32_t n = uint32_t(kOnePixelScanline.size());
    for (uint32_t v : {n, n >> 8, ~n & 0xFF, (~n >> 8) & 0xFF})
        w.byte(uint8_t(v));
    for (uint8_t b : kOnePixelScanline)
        w.byte(b);
    const uint32_t adler = uint32_t(adler32(1, kOnePixelScanline.data(), uInt(n)));
    for (int shift = 24; shift >= 0; shift -= 8)
        w.byte(uint8_t(adler >> shift));
    return png_file_of(1, 1, w.bytes());
}

struct HostileFile {
    const char *name;
    icotest::Bytes file;
};

// A channel of diagonal_samples that follows the gradient.
inline constexpr uint32_t kSlope = ~0u;

// Samples of a picture whose channels are each a fixed sample or, for kSlope,
// a diagonal gradient with both bytes of a 16-bit sample alike: every pixel
// is its neighbour above left, so that Paeth's predictor goes the longest way
// to c where a pass's steps across and down are equal, and each pass's
// scanlines filter to the same few bytes, which deflate to almost nothing.
inline std::vector<uint32_t> diagonal_samples(uint32_t width, uint32_t height, const std::vector<uint32_t> &channels)
{
    std::vector<uint32_t> out;
    out.reserve(size_t(width) * height * channels.size());
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            for (uint32_t v : channels)
                out.push_back(v == kSlope ? ((x - y) & 0xFF) * 0x101 : v);
    return out;
}

// A 16-bit Adam7 picture with Paeth on every scanline.
inline icotest::PngSpec paeth_adam7(uint32_t width, uint32_t height, uint8_t color_type)
{
    icotest::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.depth = 16;
    spec.color_type = color_type;
    spec.adam7 = true;
    spec.filters = {4};
    return spec;
}

// The benchmark's disc in one flat colour, stored with Paeth in a PNG icon:
// the smoothest picture an editor makes, whose scanlines deflate the most.
inline icotest::Bytes flat_disc_icon()
{
    icotest::PngSpec spec;
    spec.width = spec.height = kPngSide;
    spec.filters = {4};
    const double centre = (kPngSide - 1) / 2.0, radius = kPngSide * 0.42;
    for (uint32_t y = 0; y < kPngSide; y++)
        for (uint32_t x = 0; x < kPngSide; x++) {
            const double edge = std::clamp(radius - std::hypot(x - centre, y - centre) + 0.5, 0.0, 1.0);
            const uint32_t a = uint32_t(std::lround(edge * 255));
            spec.samples.insert(spec.samples.end(), {a ? 200u : 0, a ? 120u : 0, a ? 40u : 0, a});
        }
    return png_icon(icotest::build_png(spec));
}

// An opaque picture of a few colours, for the thin bitmaps, which store no
// alpha: every pixel is fitted.
inline icotest::Picture stripes(uint32_t width, uint32_t height)
{
    icotest::Picture pic(width, height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            pic.set(x, y, uint8_t(40 * (y % 5)), uint8_t(90 + x), uint8_t(y), 255);
    return pic;
}

// Pictures at the formats' extremes: rows of one pixel or a few at the
// widest samples, in Adam7 passes, and thin bitmaps and BMP files; the
// largest picture at the widest samples, with samples that change at every
// pixel; the largest in the fewest bytes, with Paeth's longest way on every
// byte, with and without a tRNS key to compare every pixel with; a stream
// cut into chunks of one byte; thousands of chunks passed over before the
// image data; a BMP file that ends inside its header.
inline std::vector<HostileFile> hostile_pictures()
{
    std::vector<HostileFile> out;
    icotest::PngSpec thin;
    thin.width = 1;
    thin.height = 1024;
    thin.depth = 16;
    thin.adam7 = true;
    thin.filters = {4};
    out.push_back({"thin-1x1024-rgba16-adam7.png", icotest::build_png(thin).file()});
    thin.width = 5; // a scanline in every pass of Adam7: 1,920 of them
    out.push_back({"thin-5x1024-rgba16-adam7.png", icotest::build_png(thin).file()});
    thin.samples.assign(size_t(5) * 1024 * 4, 0);
    out.push_back({"blank-5x1024-rgba16-adam7.png", icotest::build_png(thin).file()});
    thin.samples.clear();

    // Noise as in noise_picture, in each byte of a 16-bit sample: zlib codes
    // every byte as a literal.
    uint32_t state = 25;
    auto draw = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 26;
    };
    auto noise = [&](icotest::PngSpec spec) {
        spec.samples.resize(size_t(spec.width) * spec.height * 4);
        for (uint32_t &v : spec.samples)
            v = (draw() + draw() + draw() + draw()) << 8 | (draw() + draw() + draw() + draw());
        return icotest::build_png(spec).file();
    };
    icotest::PngSpec narrow = thin;
    narrow.width = 31; // scanlines of 249 bytes, which zlib inflates a symbol at a time
    narrow.adam7 = false;
    out.push_back({"noise-31x1024-rgba16.png", noise(narrow)});
    icotest::PngSpec widest = thin;
    widest.width = 1024;
    widest.level = 1;
    out.push_back({"noise-1024x1024-rgba16-adam7.png", noise(widest)});
    widest.samples.assign(size_t(1024) * 1024 * 4, 0);
    out.push_back({"blank-1024x1024-rgba16-adam7.png", icotest::build_png(widest).file()});

    icotest::PngSpec blank;
    blank.width = blank.height = 1024;
    blank.depth = 1;
    blank.color_type = icotest::kPngGrey;
    blank.samples.assign(size_t(1024) * 1024, 0);
    out.push_back({"blank-1024x1024-grey1.png", icotest::build_png(blank).file()});

    icotest::PngSpec pieces;
    pieces.width = pieces.height = 64;
    const size_t stream = icotest::build_png(pieces).stream.size();
    pieces.idat_sizes.assign(stream - 1, 1);
    out.push_back({"idat-of-one-byte-64x64.png", icotest::build_png(pieces).file()});

    icotest::BuiltPng passed = icotest::build_png(icotest::PngSpec{});
    passed.chunks.insert(passed.chunks.begin() + 1, 5000, icotest::PngChunk{"tEXt", {}});
    out.push_back({"empty-text-chunks.png", passed.file()});

    out.push_back({"empty-dynamic-blocks.png", header_blocks_png(1000)});

    for (uint32_t side : {1023u, 1024u}) {
        icotest::PngSpec slope = paeth_adam7(side, side, icotest::kPngRgba);
        slope.samples = diagonal_samples(side, side, {kSlope, kSlope, kSlope, 0xFFFF});
        out.push_back({side == 1024 ? "slope-1024x1024-rgba16-adam7.png" : "slope-1023x1023-rgba16-adam7.png",
                       icotest::build_png(slope).file()});
    }
    // Red and green are the key's, blue never: every pixel is compared in full.
    icotest::PngSpec keyed = paeth_adam7(1024, 1024, icotest::kPngRgb);
    keyed.key = {0x1234, 0x5678, 0x9ABC};
    keyed.samples = diagonal_samples(1024, 1024, {0x1234, 0x5678, kSlope});
    out.push_back({"keyed-1024x1024-rgb16-adam7.png", icotest::build_png(keyed).file()});
    out.push_back({"flat-disc-256x256-paeth.ico", flat_disc_icon()});
    out.push_back({"thin-2x1024-rgba16-adam7.png", icotest::build_png(paeth_adam7(2, 1024, icotest::kPngRgba)).file()});
    out.push_back({"thin-1024x1-rgba16-adam7.png", icotest::build_png(paeth_adam7(1024, 1, icotest::kPngRgba)).file()});

    // The largest BMP files: at 32 bits with no alpha of their own, fitted
    // twice (with alpha and opaque) until the last pixel says which; at 1 bit,
    // the most pixels in the fewest bytes.
    icotest::Picture largest(1024, 1024);
    for (uint32_t y = 0; y < 1024; y++)
        for (uint32_t x = 0; x < 1024; x++)
            largest.set(x, y, uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0);
    icotest::BmpOptions clear;
    clear.stored_alpha = false;
    out.push_back({"clear-1024x1024-32.bmp", icotest::bmp_file(largest, 32, clear).file});
    out.push_back({"largest-1024x1024-1.bmp", icotest::bmp_file(largest, 1).file});
    // Thin ones, whose cost goes with their rows: BMP files at 32 bits with
    // no alpha, fitted twice, and icon bitmaps at 32 bits that take their
    // opacity from the mask.
    out.push_back({"thin-1x1024-32.bmp", icotest::bmp_file(stripes(1, 1024), 32, clear).file});
    out.push_back({"thin-2x1024-32.bmp", icotest::bmp_file(stripes(2, 1024), 32, clear).file});
    out.push_back({"thin-1024x1-32.bmp", icotest::bmp_file(stripes(1024, 1), 32, clear).file});
    icotest::BitmapOptions masked;
    masked.stored_alpha = false;
    out.push_back({"thin-1x256-32.ico", icotest::picture_icon(stripes(1, 256), 32, masked).file});
    out.push_back({"thin-2x256-32.ico", icotest::picture_icon(stripes(2, 256), 32, masked).file});
    out.push_back({"thin-256x1-32.ico", icotest::picture_icon(stripes(256, 1), 32, masked).file});
    // Cut behind the header's depth: 1,024 x 1,024 at 32 bits in 30 bytes, read as zeros.
    const icotest::Bytes whole = icotest::bmp_file(largest, 32, clear).file;
    out.push_back({"short-1024x1024-32.bmp", icotest::Bytes(whole.begin(), whole.begin() + 30)});
    return out;
}

} // namespace icobench
