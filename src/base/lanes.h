// Vector lanes where the target has them, for the second plug-in's hot
// loops over pixels. Every x86-64 processor has 8 lanes of 16 bits (SSE2), so
// the native build uses them; the DLL runs on i386 processors that may not,
// and there the compiler would take the lanes apart one at a time, in code
// many times the size of a loop over bytes, so it keeps the plain loops.
// The native tests run those too, built for i386 (native_tests_no_lanes).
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
// Pixels' bytes in 16 lanes of 8 bits.
typedef uint8_t ByteLanes __attribute__((vector_size(16)));
// Two pixels' bytes as 8 unsigned lanes of 16 bits, and sums in 4 of 32.
typedef uint16_t PixelPairLanes __attribute__((vector_size(16)));
typedef uint32_t SumLanes __attribute__((vector_size(16)));
// Four pixels' sums as signed 32-bit lanes and as doubles, which hold them
// exactly and divide them two at a time.
typedef int32_t IntLanes __attribute__((vector_size(16)));
typedef double QuotientLanes __attribute__((vector_size(32)));

// Two instructions of the lanes that plain vector code does not name, as
// templates: a target without lanes compiles them only where called, which
// is nowhere. Signed 16-bit lanes multiplied and each pair of products added
// into 32 bits:
template <class Lanes> SumLanes multiply_add_pairs(Lanes a, Lanes b)
{
    return (SumLanes)__builtin_ia32_pmaddwd128(a, b);
}
// and the high halves of 16-bit lanes' products, taken as unsigned.
template <class Lanes> Lanes multiply_high(Lanes a, Lanes b)
{
    return __builtin_ia32_pmulhuw128(a, b);
}

} // namespace icon
