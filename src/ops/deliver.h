// A fitted picture to the host's callbacks: no table, 32 rows of B, G, R, A
// from the bottom up, as a bitmap stores them, then the opacity of each
// pixel, which is its alpha.
#pragma once

#include "fit.h"
#include "icoread.h"
#include "picture.h"

#include <stdint.h>

namespace icon
{

// rows: the fitter's finished picture, the top row first.
inline void deliver_fitted_rows(const uint8_t *rows, const ExecCallbacks &cb)
{
    constexpr HostWord kLast = HostWord(kOutputSide) - 1;
    for (HostWord y = kLast; y >= 0; y--)
        cb.RowProc(y, 0, kLast, rows + uint32_t(y) * kFitRowBytes, 0);
    uint8_t opacity[kOutputSide];
    for (HostWord y = kLast; y >= 0; y--) {
        for (uint32_t x = 0; x < kOutputSide; x++)
            opacity[x] = rows[uint32_t(y) * kFitRowBytes + kPixelBytes * x + 3];
        cb.MaskRowProc(y, 0, kLast, opacity, 0, 1);
    }
}

} // namespace icon
