// Scanlines of a PNG image back into pixels: each scanline's filter undone
// against the one above it, then its samples made 8-bit straight R, G, B, A,
// PNG's own order, which the decoder declares to the picture sink.
#pragma once

#include "lanes.h"
#include "palette.h"
#include "png_layout.h"

#include <stdint.h>

namespace icon::png
{

// What the filters predict a byte from: a, the same byte of the pixel to its
// left (0 in a scanline's first pixel); b, the byte above it (0 in a pass's
// first scanline); c, the byte above a. The scanline holds each byte less its
// prediction, mod 256: Sub predicts a, Up b, Average the mean of a and b
// rounded down, Paeth the one of a, b and c that paeth() picks.
constexpr uint32_t average(uint32_t a, uint32_t b)
{
    return (a + b) >> 1;
}

// The neighbour that best predicts a byte from the one to its left (a), above
// (b) and above left (c): the nearest to a + b - c, a on a tie, then b.
constexpr uint32_t paeth(uint32_t a, uint32_t b, uint32_t c)
{
    const int32_t from_b = int32_t(b) - int32_t(c), from_a = int32_t(a) - int32_t(c);
    const int32_t pa = from_b < 0 ? -from_b : from_b; // |p - a|, p = a + b - c
    const int32_t pb = from_a < 0 ? -from_a : from_a; // |p - b|
    const int32_t pc = from_a + from_b < 0 ? -(from_a + from_b) : from_a + from_b;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}
static_assert(paeth(10, 20, 10) == 20 && paeth(20, 10, 10) == 20 && paeth(10, 10, 10) == 10 &&
              paeth(0, 255, 255) == 0 && paeth(255, 0, 255) == 0 && paeth(100, 200, 0) == 200 &&
              paeth(50, 60, 55) == 55 && paeth(1, 3, 2) == 2 && paeth(7, 7, 0) == 7);
// Ties: a before c, b before c.
static_assert(paeth(8, 11, 10) == 8 && paeth(11, 8, 10) == 8);

// paeth() by where c lies between lo and hi, the smaller and the larger of a
// and b, which compiles to compares and conditional moves: a branch on every
// byte is a guess the processor loses on noisy pictures. p = lo + hi - c. At
// or above hi, c puts p at or below lo, and lo is nearest; at or below lo, hi
// is. Between them p lies hi - c above lo and c - lo below hi, and c their
// difference away, so lo is nearest (or ties with c, and wins) where
// 2 (hi - c) <= c - lo, that is hi <= 3c - (lo + hi); hi likewise where
// lo >= 3c - (lo + hi); c elsewhere. Both hold only where lo = hi. a and b
// never tie at different values: p would lie midway between them, on c. The
// threshold 3c - a - b waits on a by a subtraction alone.
constexpr uint32_t paeth_by_thirds(uint32_t a, uint32_t b, uint32_t c)
{
    const int32_t threshold = int32_t(3 * c - b) - int32_t(a);
    const uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    uint32_t predicted = int32_t(hi) <= threshold ? lo : c;
    predicted = int32_t(lo) >= threshold ? hi : predicted;
    return predicted;
}
static_assert(paeth_by_thirds(10, 20, 10) == 20 && paeth_by_thirds(20, 10, 10) == 20 &&
              paeth_by_thirds(0, 255, 255) == 0 && paeth_by_thirds(255, 0, 255) == 0 &&
              paeth_by_thirds(100, 200, 0) == 200 && paeth_by_thirds(50, 60, 55) == 55 &&
              paeth_by_thirds(8, 11, 10) == 8 && paeth_by_thirds(11, 8, 10) == 8);

// Four bytes of a scanline side by side in a word, in any alignment.
inline constexpr uint32_t kWordBytes = 4;
inline uint32_t load_word(const uint8_t *at)
{
    uint32_t w;
    __builtin_memcpy(&w, at, kWordBytes);
    return w;
}
inline void store_word(uint8_t *at, uint32_t w)
{
    __builtin_memcpy(at, &w, kWordBytes);
}

// The filters' byte sums in each of a word's four bytes at once, each
// wrapping at 8 bits: the low seven bits of each byte add without reaching
// the next byte, and the top bit is the two top bits' sum, its carry dropped.
inline constexpr uint32_t kLowSevenBits = 0x7F7F7F7F;
constexpr uint32_t add_bytes(uint32_t x, uint32_t y)
{
    return ((x & kLowSevenBits) + (y & kLowSevenBits)) ^ ((x ^ y) & ~kLowSevenBits);
}

// average() in each of a word's four bytes: a + b is 2 (a & b) + (a ^ b), so
// its half is a & b and half of a ^ b, which cannot carry out of its byte;
// each byte's lowest bit of a ^ b, halved away, is kept out of the byte below.
inline constexpr uint32_t kHighSevenBits = 0xFEFEFEFE;
constexpr uint32_t average_bytes(uint32_t a, uint32_t b)
{
    return (a & b) + (((a ^ b) & kHighSevenBits) >> 1);
}

// rule(x, y) byte by byte, the words' bytes taken apart: what the word forms
// above must equal.
template <class Rule> constexpr uint32_t byte_by_byte(uint32_t x, uint32_t y, Rule rule)
{
    uint32_t out = 0;
    for (uint32_t k = 0; k < 32; k += 8)
        out |= (rule(x >> k & 0xFF, y >> k & 0xFF) & 0xFF) << k;
    return out;
}
static_assert(add_bytes(0xFF80017F, 0x0180FF81) ==
              byte_by_byte(0xFF80017F, 0x0180FF81, [](uint32_t x, uint32_t y) { return x + y; }));
static_assert(average_bytes(0xFF80017F, 0x0180FF81) == byte_by_byte(0xFF80017F, 0x0180FF81, average));

// Undoes a filter by its prediction, predict(a, b, c), a byte at a time from
// byte from (a whole number of pixels into the scanline) to n. Each byte
// waits on the one a pixel before it; with pixels of 1 to 3 bytes those
// chains are short, and the last pixel's bytes (a) and those above them (c)
// stay in variables, the loop over a pixel unrolled, so that a byte does not
// wait on a store to memory and a load from it as well. Pixels of 4 or more
// bytes give as many chains side by side to hide that, and more bytes than a
// 32-bit processor has registers for, so there they are read back.
template <uint32_t Distance, class Predict>
[[gnu::always_inline]] inline void undo_by_bytes(uint8_t *__restrict row, const uint8_t *__restrict above,
                                                 uint32_t from, uint32_t n, Predict predict)
{
    if constexpr (Distance >= kWordBytes) {
        uint32_t i = from;
        for (; i < Distance; i++)
            row[i] = uint8_t(row[i] + predict(0, above[i], 0));
        for (; i < n; i++)
            row[i] = uint8_t(row[i] + predict(row[i - Distance], above[i], above[i - Distance]));
    } else {
        uint32_t a[Distance], c[Distance];
        for (uint32_t k = 0; k < Distance; k++) {
            a[k] = from == 0 ? 0 : row[from - Distance + k];
            c[k] = from == 0 ? 0 : above[from - Distance + k];
        }
        for (uint32_t i = from; i < n; i += Distance)
#pragma GCC unroll 3
            for (uint32_t k = 0; k < Distance; k++) {
                const uint32_t b = above[i + k];
                a[k] = uint8_t(row[i + k] + predict(a[k], b, c[k]));
                row[i + k] = uint8_t(a[k]);
                c[k] = b;
            }
    }
}

// Undoes Sub or Average four bytes at a time: predict(a, b) is the
// prediction in each byte of words a and b. A pixel of 4 to 8 bytes is the
// word at its start and the word at its end: one word for 4 bytes, or for 6
// two words that share two bytes, which both sum alike.
template <uint32_t Distance, class Predict>
[[gnu::always_inline]] inline void undo_by_words(uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n,
                                                 Predict predict)
{
    static_assert(Distance >= kWordBytes && Distance <= 2 * kWordBytes);
    constexpr uint32_t kEnd = Distance - kWordBytes; // where a pixel's last word starts
    uint32_t a_start = 0, a_end = 0;
    for (uint32_t i = 0; i < n; i += Distance) {
        const uint32_t start = load_word(row + i), end = load_word(row + i + kEnd);
        a_start = add_bytes(start, predict(a_start, load_word(above + i)));
        store_word(row + i, a_start);
        if constexpr (kEnd != 0) {
            a_end = add_bytes(end, predict(a_end, load_word(above + i + kEnd)));
            store_word(row + i + kEnd, a_end);
        }
    }
}

// The lanes of x moved up by Shift, zeros below, as
// __builtin_shufflevector(zeros, x, ...) picks them; and the last pixel of
// Distance bytes in every pixel's place.
constexpr int lane_up(int shift, int k)
{
    return k < shift ? k : 16 + k - shift;
}
template <int Shift> ByteLanes shifted_up(ByteLanes x)
{
    return __builtin_shufflevector(ByteLanes{}, x, lane_up(Shift, 0), lane_up(Shift, 1), lane_up(Shift, 2),
                                   lane_up(Shift, 3), lane_up(Shift, 4), lane_up(Shift, 5), lane_up(Shift, 6),
                                   lane_up(Shift, 7), lane_up(Shift, 8), lane_up(Shift, 9), lane_up(Shift, 10),
                                   lane_up(Shift, 11), lane_up(Shift, 12), lane_up(Shift, 13), lane_up(Shift, 14),
                                   lane_up(Shift, 15));
}
constexpr int lane_of_last(int distance, int k)
{
    return 16 - distance + k % distance;
}
template <int Distance> ByteLanes last_pixel_everywhere(ByteLanes x)
{
    constexpr int d = Distance;
    return __builtin_shufflevector(x, x, lane_of_last(d, 0), lane_of_last(d, 1), lane_of_last(d, 2), lane_of_last(d, 3),
                                   lane_of_last(d, 4), lane_of_last(d, 5), lane_of_last(d, 6), lane_of_last(d, 7),
                                   lane_of_last(d, 8), lane_of_last(d, 9), lane_of_last(d, 10), lane_of_last(d, 11),
                                   lane_of_last(d, 12), lane_of_last(d, 13), lane_of_last(d, 14), lane_of_last(d, 15));
}

// Sub over 16 lanes of bytes, for pixels of 1, 2, 4 or 8 bytes. Each pixel
// of 16 bytes becomes itself plus those before it there, in steps that add
// the lanes moved up by 1, 2, 4 and 8 pixels, plus the last pixel undone
// before them. The bytes that fill no 16 lanes at the end go a byte at a time.
template <uint32_t Distance> void sub_in_lanes(uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n)
{
    constexpr int d = Distance;
    static_assert(16 % d == 0);
    ByteLanes left = {};
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        ByteLanes x;
        __builtin_memcpy(&x, row + i, 16);
        x += shifted_up<d>(x);
        if constexpr (2 * d < 16)
            x += shifted_up<2 * d>(x);
        if constexpr (4 * d < 16)
            x += shifted_up<4 * d>(x);
        if constexpr (8 * d < 16)
            x += shifted_up<8 * d>(x);
        x += left;
        left = last_pixel_everywhere<d>(x);
        __builtin_memcpy(row + i, &x, 16);
    }
    undo_by_bytes<Distance>(row, above, i, n, [](uint32_t a, uint32_t, uint32_t) { return a; });
}

// filtered plus paeth_by_thirds() in each of 16 lanes of bytes, where no
// value may pass 255 or fall below 0: with u = hi - c and v = c - lo, each 0
// where c lies beyond that end, lo is the prediction where 2u <= v, that is
// u <= v - u, and hi where v <= u - v, each difference 0 where it would fall
// below. The sum is made from filtered plus c, which waits on nothing, so
// that a, which waits on the pixel before, passes through as few steps as
// may be; where both hold, lo = hi = c and both add nothing.
template <class Lanes> Lanes plus_paeth_in_byte_lanes(Lanes filtered, Lanes a, Lanes b, Lanes c)
{
    auto less = [](Lanes x, Lanes y) { return (x > y ? x : y) - y; }; // x - y, or 0 below it
    const Lanes lo = a < b ? a : b, hi = a < b ? b : a, u = less(hi, c), v = less(c, lo);
    const Lanes to_lo = less(u, less(v, u)) == 0, to_hi = less(v, less(u, v)) == 0;
    return filtered + c + ((lo - c) & to_lo) + ((hi - c) & to_hi);
}

// A pixel of Distance bytes in a group of lanes of the next power of two
// bytes, the bytes past the pixel kept zero: the word one group holds.
template <uint32_t Distance> struct PixelGroup;
template <> struct PixelGroup<2> {
    typedef uint16_t Word;
};
template <> struct PixelGroup<3> {
    typedef uint32_t Word;
};
template <> struct PixelGroup<4> {
    typedef uint32_t Word;
};
template <> struct PixelGroup<6> {
    typedef uint64_t Word;
};
template <> struct PixelGroup<8> {
    typedef uint64_t Word;
};

// Lanes of x and y interleaved a chunk of Bytes at a time, from their low
// (High 0) or high halves, as __builtin_shufflevector(x, y, ...) picks them.
constexpr int interleaved(int bytes, int high, int k)
{
    const int chunk = k / bytes, from = chunk / 2 * bytes + k % bytes + 8 * high;
    return chunk % 2 == 0 ? from : 16 + from;
}
template <int Bytes, int High> ByteLanes interleave(ByteLanes x, ByteLanes y)
{
    return __builtin_shufflevector(
        x, y, interleaved(Bytes, High, 0), interleaved(Bytes, High, 1), interleaved(Bytes, High, 2),
        interleaved(Bytes, High, 3), interleaved(Bytes, High, 4), interleaved(Bytes, High, 5),
        interleaved(Bytes, High, 6), interleaved(Bytes, High, 7), interleaved(Bytes, High, 8),
        interleaved(Bytes, High, 9), interleaved(Bytes, High, 10), interleaved(Bytes, High, 11),
        interleaved(Bytes, High, 12), interleaved(Bytes, High, 13), interleaved(Bytes, High, 14),
        interleaved(Bytes, High, 15));
}

// The K = 16 / Word rows of K words of m made its columns: each round
// interleaves pairs of rows by chunks twice as long as the last, from a word
// up to half the lanes; after them row j holds the column whose number is j's
// bits reversed, and bit_reversed() finds it.
constexpr uint32_t bit_reversed(uint32_t j, uint32_t count)
{
    uint32_t r = 0;
    for (uint32_t bit = 1; bit < count; bit <<= 1)
        r = r << 1 | ((j & bit) != 0);
    return r;
}
static_assert(bit_reversed(1, 4) == 2 && bit_reversed(3, 8) == 6 && bit_reversed(1, 2) == 1);
template <uint32_t Word, uint32_t Chunk = Word> void transpose(ByteLanes *m)
{
    constexpr uint32_t kRows = 16 / Word;
    if constexpr (Chunk < 16) {
        ByteLanes t[kRows];
        for (uint32_t i = 0; i < kRows / 2; i++) {
            t[i] = interleave<Chunk, 0>(m[2 * i], m[2 * i + 1]);
            t[i + kRows / 2] = interleave<Chunk, 1>(m[2 * i], m[2 * i + 1]);
        }
        for (uint32_t i = 0; i < kRows; i++)
            m[i] = t[i];
        transpose<Word, 2 * Chunk>(m);
    }
}

// Paeth over rows scanlines at once, the first at first, each line bytes
// behind the one before, above the one above the first, in 16 lanes of
// bytes: a group of lanes a scanline, as many as fit (4 of 4 bytes for
// pixels of 3 or 4). Each byte waits on the one to its left, so one scanline
// alone goes a pixel at a time; side by side, each a pixel behind the one
// above it, every step takes a pixel of each. The one above then has just
// undone the pixel above (b), in the group beside, and the pixel above left
// (c) a step before. A scanline's group holds zeros until its first pixel,
// and goes on a step past its last pixel, where nothing is read or written.
// Where every scanline is within its pixels for as many steps as there are
// groups, and pixels fill their groups, each scanline's pixels for those
// steps are read at once and written at once, their lanes transposed.
template <uint32_t Distance>
void paeth_rows_in_lanes(uint8_t *first, const uint8_t *above, uint32_t rows, uint32_t line, uint32_t n)
{
    typedef typename PixelGroup<Distance>::Word Word;
    typedef Word Groups __attribute__((vector_size(16)));
    constexpr uint32_t kGroupBytes = sizeof(Word), kGroups = 16 / kGroupBytes;
    const uint32_t width = n / Distance;
    // Groups past the scanlines read the last one's pixels, and write nothing.
    // A scanline reads its first pixel until it starts; once done, the
    // scanlines below it, fewer pixels on than there are of them.
    uint32_t row_of[kGroups];
    for (uint32_t g = 0; g < kGroups; g++)
        row_of[g] = g < rows ? g : rows - 1;
    auto load = [](const uint8_t *at) {
        Word w = 0;
        __builtin_memcpy(&w, at, Distance);
        return w;
    };
    ByteLanes done = {}, b_before = {}; // the last step's pixels, and those above them
    auto advance = [&](uint32_t s, ByteLanes filtered) __attribute__((always_inline))
    {
        Groups from_above = reinterpret_cast<Groups>(shifted_up<kGroupBytes>(done));
        from_above[0] = s < width ? load(above + s * Distance) : 0;
        const ByteLanes b = reinterpret_cast<ByteLanes>(from_above);
        done = plus_paeth_in_byte_lanes(filtered, done, b, b_before);
        b_before = b;
    };
    // A step where every scanline is within its pixels, or (edge) one where some are not.
    auto step = [&](uint32_t s, bool edge) __attribute__((always_inline))
    {
        Groups filtered;
        for (uint32_t g = 0; g < kGroups; g++) {
            const uint32_t x = edge && s < row_of[g] ? 0 : s - row_of[g];
            filtered[g] = load(first + row_of[g] * line + x * Distance);
        }
        advance(s, reinterpret_cast<ByteLanes>(filtered));
        if (edge) {
            ByteLanes started;
            for (uint32_t k = 0; k < 16; k++)
                started[k] = k / kGroupBytes <= s ? 0xFF : 0;
            done &= started;
        }
        const Groups out = reinterpret_cast<Groups>(done);
        for (uint32_t g = 0; g < kGroups; g++)
            if (g < rows && (!edge || (s >= g && s - g < width))) {
                const Word pixel = out[g];
                __builtin_memcpy(first + g * line + (s - g) * Distance, &pixel, Distance);
            }
    };
    // kGroups steps from s, each scanline's pixels read and written 16 bytes at a time.
    auto steps_at_once = [&](uint32_t s) __attribute__((always_inline))
    {
        ByteLanes m[kGroups];
        for (uint32_t g = 0; g < kGroups; g++)
            __builtin_memcpy(&m[g], first + row_of[g] * line + (s - row_of[g]) * Distance, 16);
        transpose<kGroupBytes>(m);
        ByteLanes out[kGroups];
#pragma GCC unroll 8
        for (uint32_t j = 0; j < kGroups; j++) {
            advance(s + j, m[bit_reversed(j, kGroups)]);
            out[j] = done;
        }
        transpose<kGroupBytes>(out);
#pragma GCC unroll 8
        for (uint32_t g = 0; g < kGroups; g++)
            if (g < rows)
                __builtin_memcpy(first + g * line + (s - g) * Distance, &out[bit_reversed(g, kGroups)], 16);
    };
    const uint32_t steps = width + rows - 1;
    uint32_t s = 0;
    for (; s < steps && (s + 1 < rows || s >= width); s++)
        step(s, true);
    if constexpr (kGroupBytes == Distance)
        for (; s + kGroups <= width; s += kGroups)
            steps_at_once(s);
    for (; s < width; s++)
        step(s, false);
    for (; s < steps; s++)
        step(s, true);
}

// Up: nothing waits on anything. With lanes the compiler spreads the loop
// over them; without, it goes a word at a time.
template <bool Lanes> void undo_up(uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n)
{
    uint32_t i = 0;
    if constexpr (!Lanes)
        for (; i + kWordBytes <= n; i += kWordBytes)
            store_word(row + i, add_bytes(load_word(row + i), load_word(above + i)));
    for (; i < n; i++)
        row[i] = uint8_t(row[i] + above[i]);
}

// Each filter type undone at one distance, as unfilter() below.
template <uint32_t Distance, bool Lanes>
bool unfilter_at(uint32_t type, uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n)
{
    constexpr bool kByWords = Distance >= kWordBytes;
    switch (type) {
    case kFilterNone:
        return true;
    case kFilterSub:
        if constexpr (Lanes && 16 % Distance == 0)
            sub_in_lanes<Distance>(row, above, n);
        else if constexpr (kByWords)
            undo_by_words<Distance>(row, above, n, [](uint32_t a, uint32_t) { return a; });
        else
            undo_by_bytes<Distance>(row, above, 0, n, [](uint32_t a, uint32_t, uint32_t) { return a; });
        return true;
    case kFilterUp:
        undo_up<Lanes>(row, above, n);
        return true;
    case kFilterAverage:
        if constexpr (kByWords)
            undo_by_words<Distance>(row, above, n, average_bytes);
        else
            undo_by_bytes<Distance>(row, above, 0, n, [](uint32_t a, uint32_t b, uint32_t) { return average(a, b); });
        return true;
    case kFilterPaeth:
        if constexpr (Lanes && Distance > 1)
            paeth_rows_in_lanes<Distance>(row, above, 1, 0, n);
        else
            undo_by_bytes<Distance>(row, above, 0, n, paeth_by_thirds);
        return true;
    default:
        return false;
    }
}

// Calls run(tag) with the distance as a constant, DistanceTag<d>{}, for each
// distance filter_distance() gives.
template <uint32_t D> struct DistanceTag {
    static constexpr uint32_t kBytes = D;
};
template <class Run> inline bool at_distance(uint32_t distance, Run run)
{
    switch (distance) {
    case 1:
        return run(DistanceTag<1>{});
    case 2:
        return run(DistanceTag<2>{});
    case 3:
        return run(DistanceTag<3>{});
    case 4:
        return run(DistanceTag<4>{});
    case 6:
        return run(DistanceTag<6>{});
    case 8:
        return run(DistanceTag<8>{});
    default:
        // filter_distance() gives no other.
        __builtin_trap();
    }
}

// Undoes the filter of one scanline of n bytes in place. above is the scanline
// before it in the same pass, already undone, or zeros for a pass's first;
// distance how far back the byte to the left lies, as filter_distance() gives
// it: n is a whole number of pixels of that many bytes. False for a filter
// type the format does not define. With vector lanes, Sub goes 16 bytes at a
// time and Paeth a pixel at a time.
template <bool Lanes = kVectorLanes>
inline bool unfilter(uint32_t type, uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n,
                     uint32_t distance)
{
    return at_distance(distance, [&](auto d) { return unfilter_at<decltype(d)::kBytes, Lanes>(type, row, above, n); });
}

// Undoes the filters of count lines (a filter type, then a scanline of n
// bytes) laid out in turn, line bytes apart, behind the line above the first.
// With vector lanes, Paeth scanlines in a row are undone side by side, as
// many at once as paeth_rows_in_lanes() fits. False at a filter type the
// format does not define.
template <bool Lanes = kVectorLanes>
inline bool unfilter_lines(uint8_t *lines, uint32_t count, uint32_t line, uint32_t distance)
{
    return at_distance(distance, [&](auto d) {
        constexpr uint32_t kDistance = decltype(d)::kBytes;
        const uint32_t n = line - 1;
        for (uint32_t k = 1; k <= count; k++) {
            uint8_t *const row = lines + k * line;
            if constexpr (Lanes && kDistance > 1) {
                constexpr uint32_t kAtOnce = 16 / sizeof(typename PixelGroup<kDistance>::Word);
                uint32_t rows = 0;
                while (rows < kAtOnce && k + rows <= count && row[rows * line] == kFilterPaeth)
                    rows++;
                if (rows > 1) {
                    paeth_rows_in_lanes<kDistance>(row + 1, row - line + 1, rows, line, n);
                    k += rows - 1;
                    continue;
                }
            }
            if (!unfilter_at<kDistance, Lanes>(row[0], row + 1, row - line + 1, n))
                return false;
        }
        return true;
    });
}

// What the samples of a scanline are, and what they need beside themselves.
struct Samples {
    uint32_t color_type;
    uint32_t depth;
    const Palette *palette; // for palette images
    bool keyed;             // a grey or RGB colour reads as transparent:
    uint32_t key[3];        // its samples at full depth (grey in the first)
};

// A 16-bit sample, big-endian as stored; the pixel keeps its high byte.
inline uint32_t wide_sample(const uint8_t *at)
{
    return uint32_t(at[0]) << 8 | at[1];
}

// What grey at depth bits is multiplied by to span 0 to 255.
constexpr uint32_t grey_scale(uint32_t depth)
{
    return 255 / ((1u << depth) - 1);
}
static_assert(grey_scale(1) == 255 && grey_scale(2) == 85 && grey_scale(4) == 17 && grey_scale(8) == 1);

inline void grey_to_rgba(const Samples &s, const uint8_t *row, uint32_t count, uint8_t *out)
{
    for (uint32_t x = 0; x < count; x++, out += kPixelBytes) {
        uint32_t v, g;
        if (s.depth == 16) {
            v = wide_sample(row + 2 * x);
            g = v >> 8;
        } else {
            v = s.depth == 8 ? row[x] : packed_sample(row, x, s.depth);
            g = v * grey_scale(s.depth);
        }
        out[0] = out[1] = out[2] = uint8_t(g);
        out[3] = s.keyed && v == s.key[0] ? kTransparent : kOpaque;
    }
}

inline void rgb_to_rgba(const Samples &s, const uint8_t *row, uint32_t count, uint8_t *out)
{
    for (uint32_t x = 0; x < count; x++, out += kPixelBytes) {
        uint32_t v[3];
        if (s.depth == 16) {
            for (uint32_t c = 0; c < 3; c++) {
                v[c] = wide_sample(row + 6 * x + 2 * c);
                out[c] = uint8_t(v[c] >> 8);
            }
        } else {
            for (uint32_t c = 0; c < 3; c++)
                out[c] = uint8_t(v[c] = row[3 * x + c]);
        }
        out[3] = s.keyed && v[0] == s.key[0] && v[1] == s.key[1] && v[2] == s.key[2] ? kTransparent : kOpaque;
    }
}

inline void palette_to_rgba(const Samples &s, const uint8_t *row, uint32_t count, uint8_t *out)
{
    for (uint32_t x = 0; x < count; x++, out += kPixelBytes) {
        const uint32_t index = s.depth == 8 ? row[x] : packed_sample(row, x, s.depth);
        put_pixel(out, s.palette->word[index]);
    }
}

inline void grey_alpha_to_rgba(const Samples &s, const uint8_t *row, uint32_t count, uint8_t *out)
{
    const uint32_t sample = s.depth / 8; // bytes of a sample; the high one first
    for (uint32_t x = 0; x < count; x++, out += kPixelBytes) {
        out[0] = out[1] = out[2] = row[2 * sample * x];
        out[3] = row[2 * sample * x + sample];
    }
}

// 16-bit RGBA: each sample's high byte.
inline void wide_rgba_to_rgba(const uint8_t *row, uint32_t count, uint8_t *out)
{
    for (uint32_t x = 0; x < count; x++, row += 2 * kPixelBytes, out += kPixelBytes)
        for (uint32_t c = 0; c < kPixelBytes; c++)
            out[c] = row[2 * c];
}

// A scanline of count pixels as 8-bit R, G, B, A: the scanline itself where
// it is that already, else made in room.
inline const uint8_t *rgba_pixels(const Samples &s, const uint8_t *row, uint32_t count, uint8_t *room)
{
    switch (s.color_type) {
    case kGrey:
        grey_to_rgba(s, row, count, room);
        break;
    case kRgb:
        rgb_to_rgba(s, row, count, room);
        break;
    case kPalette:
        palette_to_rgba(s, row, count, room);
        break;
    case kGreyAlpha:
        grey_alpha_to_rgba(s, row, count, room);
        break;
    default:
        if (s.depth == 8)
            return row;
        wide_rgba_to_rgba(row, count, room);
    }
    return room;
}

} // namespace icon::png
