// Why a read ended; the boundary turns it into the host's 1 or 0.
#pragma once

#include "icoread.h"

namespace icon
{

// The reading operations are [[nodiscard]], so no caller drops it.
enum class ReadEnd {
    Read,
    NotOpened,
    ReadFailed,       // a read of the file failed: not its end, which reads as zeros
    RefusedSize,      // not 32 x 32
    RefusedRowLength, // a stored row longer than the row buffer, most often a PNG entry
    // The second plug-in's refusals.
    NotAnIcon,     // no icon directory: a PNG file, a cursor, other data
    RefusedDepth,  // neither the bitmap header nor the colour count gives a bitmap's depth
    RefusedBitmap, // a bitmap header whose size is not the entry's
    NoMemory,      // the system gave no memory for decoding
};

constexpr HostWord host_result(ReadEnd end)
{
    return end == ReadEnd::Read ? 1 : 0;
}

} // namespace icon
