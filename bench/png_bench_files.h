// The benchmark's PNG icons: one-entry icons whose entry is a PNG image, as
// editors store the large image, of a shaded disc with a soft edge on a
// transparent ground, 256 x 256 RGBA unless named otherwise. Smooth, as drawn
// icons are, which is the hard case: its scanlines compress some 50 times, so
// inflating them is cheap beside the decoder's own work. With grain, as
// rendered artwork has, they compress some 5 times. The builder stores each
// once with no filter on any scanline and once with Paeth on every one, and a
// picture of noise with Paeth on every one; Pillow, which chooses a filter per
// scanline as most writers do, stores the smooth disc in RGBA, grey and alpha,
// a palette and RGB, at 512 x 512 and 785 x 785 too, and the noise, and
// ImageMagick stores it in 16-bit RGBA (see bench/pillow_icons.py), from the
// raw pictures written here.
#pragma once

#include "icon_builder.h"
#include "png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace icobench
{

inline constexpr uint32_t kPngSide = 256;

struct PngCase {
    const char *name; // one word, as the counts and the table name it
    uint32_t grain;   // up to this much added to each colour sample
    uint8_t filter;   // PNG's filter type, on every scanline
};
inline constexpr uint8_t kNoFilter = 0, kPaethFilter = 4; // PNG's filter types
inline const std::vector<PngCase> kPngCases = {
    {"none", 0, kNoFilter}, {"paeth", 0, kPaethFilter}, {"grain-none", 3, kNoFilter}, {"grain-paeth", 3, kPaethFilter}};

// Straight RGBA, top row first, as an icon editor would export it: side x
// side, each sample up to full (255 for 8 bits, 65535 for 16, whose shading
// then uses the low bytes too).
inline std::vector<uint32_t> disc_picture(uint32_t grain, uint32_t side = kPngSide, uint32_t full = 255)
{
    std::vector<uint32_t> out;
    const double centre = (side - 1) / 2.0, radius = side * 0.42, band_half = 18.0 * side / kPngSide;
    const double scale = full / 255.0;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            const double dx = x - centre, dy = y - centre, d = std::sqrt(dx * dx + dy * dy);
            const double edge = std::clamp(radius - d + 0.5, 0.0, 1.0); // a one-pixel soft edge
            const double light = std::clamp(1.0 - (dx + dy) / (2.5 * radius), 0.0, 1.0);
            const bool band = std::abs(dx - dy) < band_half; // a highlight across the disc
            const uint32_t a = uint32_t(std::lround(edge * full));
            if (a == 0) {
                out.insert(out.end(), {0, 0, 0, 0});
                continue;
            }
            const uint32_t noise = grain ? (x * 0x9E3779B1u ^ y * 0x85EBCA77u) >> 13 : 0;
            out.push_back(uint32_t(std::lround((40 + 150 * light + (band ? 50 : 0)) * scale)) +
                          (grain ? noise % grain : 0));
            out.push_back(uint32_t(std::lround((90 + 120 * light + (band ? 30 : 0)) * scale)) +
                          (grain ? noise / 7 % grain : 0));
            out.push_back(uint32_t(std::lround((170 + 80 * light) * scale)) + (grain ? noise / 49 % grain : 0));
            out.push_back(a);
        }
    return out;
}

// A 256 x 256 RGBA picture stored by the builder with one filter type on
// every scanline.
inline icotest::BuiltPng builder_png(std::vector<uint32_t> samples, uint8_t filter)
{
    icotest::PngSpec spec;
    spec.width = spec.height = kPngSide;
    spec.color_type = icotest::kPngRgba;
    spec.depth = 8;
    spec.samples = std::move(samples);
    spec.filters = {filter};
    return icotest::build_png(spec);
}

inline icotest::BuiltPng disc_png(const PngCase &c)
{
    return builder_png(disc_picture(c.grain), c.filter);
}

// The icon around it: one entry of 256 x 256 (stored as 0) at 32 bits.
inline icotest::Bytes png_icon(const icotest::BuiltPng &png)
{
    icotest::IconImage im;
    im.width = im.height = 0;
    im.color_count = 0;
    im.entry_bit_count = 32;
    im.body = png.file();
    return icotest::icon_file(im);
}

// Noise on an opaque square: each colour sample the sum of four uniform
// draws of 0 to 63, so about 7 bits of the 8 are random and zlib still codes
// them with Huffman codes rather than storing them, as photographs' noise.
inline std::vector<uint32_t> noise_picture()
{
    std::vector<uint32_t> out;
    uint32_t state = 25;
    auto draw = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 26;
    };
    for (uint32_t i = 0; i < kPngSide * kPngSide; i++) {
        for (int c = 0; c < 3; c++)
            out.push_back(draw() + draw() + draw() + draw());
        out.push_back(255);
    }
    return out;
}

// A picture's samples as raw 8-bit RGBA, for Pillow to store.
inline icotest::Bytes raw_rgba(const std::vector<uint32_t> &samples)
{
    return icotest::Bytes(samples.begin(), samples.end());
}

// 16-bit samples as raw RGBA, two bytes each, the high byte first, for
// ImageMagick to store.
inline icotest::Bytes raw_rgba16(const std::vector<uint32_t> &samples)
{
    icotest::Bytes out;
    for (uint32_t s : samples)
        out.insert(out.end(), {uint8_t(s >> 8), uint8_t(s)});
    return out;
}

// A PNG image found as the decoder finds it: the file itself, or the first
// entry's image. Its IHDR and the zlib stream of its IDAT chunks, in order.
struct PngParts {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, color_type = 0, interlace = 0;
    icotest::Bytes stream;
};

inline uint32_t be32_at(const icotest::Bytes &b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                              : 0;
}

inline bool png_parts(const icotest::Bytes &file, PngParts &out)
{
    auto signature_at = [&](size_t at) {
        return at + 8 <= file.size() &&
               std::equal(icotest::kPngSignature.begin(), icotest::kPngSignature.end(), file.begin() + long(at));
    };
    size_t at = 0;
    if (!signature_at(0)) {
        if (file.size() < 22)
            return false;
        at = size_t(file[18]) | size_t(file[19]) << 8 | size_t(file[20]) << 16 | size_t(file[21]) << 24;
        if (!signature_at(at))
            return false;
    }
    for (at += 8; at + 12 <= file.size();) {
        const uint32_t length = be32_at(file, at);
        const std::string type(file.begin() + long(at + 4), file.begin() + long(at + 8));
        const size_t data = at + 8;
        if (length > file.size() - data)
            return false;
        if (type == "IHDR" && length == 13) {
            out.width = be32_at(file, data);
            out.height = be32_at(file, data + 4);
            out.depth = file[data + 8];
            out.color_type = file[data + 9];
            out.interlace = file[data + 12];
        } else if (type == "IDAT") {
            out.stream.insert(out.stream.end(), file.begin() + long(data), file.begin() + long(data + length));
        } else if (type == "IEND") {
            return out.width != 0 && !out.stream.empty();
        }
        at = data + length + 4;
    }
    return false;
}

// The bytes the image's scanlines inflate to, filter bytes included; for an
// image without Adam7.
inline size_t inflated_bytes(const PngParts &p)
{
    const size_t bits = size_t(icotest::png_channels(p.color_type)) * p.depth;
    return size_t(p.height) * (1 + (size_t(p.width) * bits + 7) / 8);
}

// zlib's inflate of a stream alone, from memory into one buffer of the
// inflated size, with the Adler-32 not computed, and zlib's CRC-32 over the
// stream, as the decoder reads it and checks its IDAT chunks: what the image
// read costs at the least.
inline bool inflate_and_crc(const icotest::Bytes &stream, icotest::Bytes &out)
{
    (void)crc32(0, stream.data(), uInt(stream.size())); // a call into zlib, made whatever becomes of its value
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    inflateValidate(&z, 0);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int ret = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

inline icotest::Bytes read_file(const std::string &path)
{
    icotest::Bytes out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// The PNG icons bench_inputs and Pillow wrote into dir, png-CASE.ico, by case.
inline std::vector<std::string> png_cases_in(const std::string &dir)
{
    std::vector<std::string> cases;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("png-", 0) == 0 && entry.path().extension() == ".ico")
            cases.push_back(name.substr(4, name.size() - 8));
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

inline std::string png_case_path(const std::string &dir, const std::string &png_case)
{
    return dir + "/png-" + png_case + ".ico";
}

} // namespace icobench
