// The benchmark's PNG icons: one-entry icons whose entry is a 256 x 256 RGBA
// PNG, as editors store the large image, of a shaded disc with a soft edge on
// a transparent ground. Smooth, as drawn icons are, which is the hard case:
// its scanlines compress some 50 times, so inflating them is cheap beside the
// decoder's own work. With grain, as rendered artwork has, they compress some
// 5 times. Each is stored once with no filter on any scanline and once with
// Paeth on every one.
#pragma once

#include "icon_builder.h"
#include "png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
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
inline const std::vector<PngCase> kPngCases = {
    {"none", 0, 0}, {"paeth", 0, 4}, {"grain-none", 3, 0}, {"grain-paeth", 3, 4}};

// Straight RGBA, top row first, as an icon editor would export it.
inline std::vector<uint32_t> disc_picture(uint32_t grain)
{
    std::vector<uint32_t> out;
    const double centre = (kPngSide - 1) / 2.0, radius = kPngSide * 0.42;
    for (uint32_t y = 0; y < kPngSide; y++)
        for (uint32_t x = 0; x < kPngSide; x++) {
            const double dx = x - centre, dy = y - centre, d = std::sqrt(dx * dx + dy * dy);
            const double edge = std::clamp(radius - d + 0.5, 0.0, 1.0); // a one-pixel soft edge
            const double light = std::clamp(1.0 - (dx + dy) / (2.5 * radius), 0.0, 1.0);
            const bool band = std::abs(dx - dy) < 18; // a highlight across the disc
            const uint32_t a = uint32_t(std::lround(edge * 255));
            if (a == 0) {
                out.insert(out.end(), {0, 0, 0, 0});
                continue;
            }
            const uint32_t noise = grain ? (x * 0x9E3779B1u ^ y * 0x85EBCA77u) >> 13 : 0;
            out.push_back(uint32_t(std::lround(40 + 150 * light + (band ? 50 : 0))) + (grain ? noise % grain : 0));
            out.push_back(uint32_t(std::lround(90 + 120 * light + (band ? 30 : 0))) + (grain ? noise / 7 % grain : 0));
            out.push_back(uint32_t(std::lround(170 + 80 * light)) + (grain ? noise / 49 % grain : 0));
            out.push_back(a);
        }
    return out;
}

inline icotest::BuiltPng disc_png(const PngCase &c)
{
    icotest::PngSpec spec;
    spec.width = spec.height = kPngSide;
    spec.color_type = icotest::kPngRgba;
    spec.depth = 8;
    spec.samples = disc_picture(c.grain);
    spec.filters = {c.filter};
    return icotest::build_png(spec);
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

// zlib's inflate of a stream alone, from memory into one buffer of the
// inflated size: what the image read costs at the least.
inline bool inflate_alone(const icotest::Bytes &stream, icotest::Bytes &out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int ret = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

inline size_t inflated_bytes()
{
    return size_t(kPngSide) * (1 + 4 * kPngSide);
}

} // namespace icobench
