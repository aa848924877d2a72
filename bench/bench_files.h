// The benchmark's icons, 32 x 32 at each depth the plug-in reads, and
// callbacks that cost what a light host's would.
#pragma once

#include "icon_builder.h"
#include "icon_model.h"
#include "icoread.h"
#include "picture_builder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace icobench
{

inline const std::vector<uint16_t> kDepths = {1, 4, 8, 24, 32};

inline icotest::Bytes icon_at(uint16_t bpp)
{
    return icotest::icon_file(icotest::image_at_depth(bpp));
}

// Bitmaps that icoread-any32.dll fits to 32 x 32: smaller, at an odd ratio and
// large, each with soft or binary transparency and colour that changes from
// pixel to pixel (200 colours at 8 bits).
struct FittedSize {
    uint32_t side;
    uint16_t bpp;
};
inline const std::vector<FittedSize> kFittedSizes = {{16, 8}, {16, 32}, {48, 8},  {48, 32},
                                                     {64, 8}, {64, 32}, {256, 8}, {256, 32}};

inline icotest::Bytes fitted_icon(FittedSize f)
{
    icotest::Picture pic(f.side, f.side);
    for (uint32_t y = 0; y < f.side; y++)
        for (uint32_t x = 0; x < f.side; x++) {
            const uint32_t k = f.bpp == 8 ? (x * 7 + y * 13) % 200 : x * 31 + y * 17;
            const uint32_t hole = (x * 5 + y * 3) % 11 == 0;
            pic.set(x, y, uint8_t(k * 3), uint8_t(k * 5 + 40), uint8_t(k * 11),
                    hole          ? 0
                    : f.bpp == 32 ? uint8_t(128 + k % 128)
                                  : 255);
        }
    return icotest::picture_icon(pic, f.bpp).file;
}

// Writes a file into dir and returns its path.
inline std::string put(const std::string &dir, const std::string &name, const icotest::Bytes &file)
{
    const std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}

inline volatile unsigned g_sink;

// Callbacks that look at what they get, as a host would, and little more.
inline HostWord ICOREAD_CALL bench_row(HostWord y, HostWord, HostWord, const unsigned char *row, HostWord)
{
    g_sink = g_sink + row[0] + unsigned(y);
    return 1;
}
inline HostWord ICOREAD_CALL bench_mask(HostWord y, HostWord, HostWord, const unsigned char *opacity, HostWord,
                                        HostWord)
{
    g_sink = g_sink + opacity[31] + unsigned(y);
    return 1;
}
inline HostWord ICOREAD_CALL bench_palette(const unsigned char *table, HostWord)
{
    g_sink = g_sink + table[0];
    return 1;
}
inline const ExecCallbacks kBenchCallbacks = {bench_row, bench_mask, bench_palette};

// Where a host's callbacks find the table and rows of a 32 x 32 icon read
// into buf.
struct HostView {
    const unsigned char *table; // null when the image has none
    const unsigned char *rows;
    uint32_t stride;
};

inline HostView host_view(const icotest::Bytes &file, const unsigned char *buf)
{
    const icotest::ModelLayout l = icotest::model_layout(file);
    const unsigned char *table = buf + l.header + 40;
    return {l.table_bytes ? table : nullptr, table + l.table_bytes, icotest::stride(l.bpp, 32)};
}

// The calls the image read makes, with the same arguments, over bytes already
// read and an opacity row already made. They are the host's work, not the
// plug-in's, and no plug-in can make fewer: the image read's floor is the
// file calls and these.
inline void call_host(const ExecCallbacks &cb, const HostView &v)
{
    static const unsigned char opacity[32] = {};
    if (v.table)
        cb.PaletteProc(v.table, 0);
    for (HostWord y = 31; y >= 0; y--)
        cb.RowProc(y, 0, 31, v.rows + uint32_t(31 - y) * v.stride, 0);
    for (HostWord y = 31; y >= 0; y--)
        cb.MaskRowProc(y, 0, 31, opacity, 0, 1);
}

} // namespace icobench
