// The benchmark's icons, 32 x 32 at each depth the plug-in reads, and
// callbacks that cost what a light host's would.
#pragma once

#include "icoread.h"
#include "icon_builder.h"

#include <vector>

namespace icobench {

inline const std::vector<uint16_t> kDepths = {1, 4, 8, 24, 32};

inline icotest::Bytes icon_at(uint16_t bpp) { return icotest::icon_file(icotest::image_at_depth(bpp)); }

inline volatile unsigned g_sink;

// Callbacks that look at what they get, as a host would, and little more.
inline HostWord ICOREAD_CALL bench_row(HostWord y, HostWord, HostWord, const unsigned char *row, HostWord)
{
    g_sink = g_sink + row[0] + unsigned(y);
    return 1;
}
inline HostWord ICOREAD_CALL bench_mask(HostWord y, HostWord, HostWord, const unsigned char *opacity, HostWord, HostWord)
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

} // namespace icobench
