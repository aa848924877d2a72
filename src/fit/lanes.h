// Vector lanes where the target has them, for the second plug-in's hot
// loops over pixels. Every x86-64 processor has 8 lanes of 16 bits (SSE2), so
// the native build uses them; the DLL runs on i386 processors that may not,
// and there the compiler would take the lanes apart one at a time, in code
// many times the size of a loop over bytes, so it keeps the plain loops.
#pragma once

#include <stdint.h>

namespace icon
{

#if defined(__SSE2__)
inline constexpr bool kVectorLanes = true;
#else
inline constexpr bool kVectorLanes = false;
#endif

// A pixel's bytes side by side as 8 lanes of 16 bits.
typedef int16_t WideLanes __attribute__((vector_size(16)));
typedef uint8_t NarrowLanes __attribute__((vector_size(8)));
// Two pixels' bytes as 8 unsigned lanes of 16 bits, and sums in 4 of 32.
typedef uint16_t PixelPairLanes __attribute__((vector_size(16)));
typedef uint32_t SumLanes __attribute__((vector_size(16)));

} // namespace icon
