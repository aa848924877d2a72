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

// The Paeth predictor in each lane, as paeth() gives it.
[[gnu::always_inline]] inline void paeth_lanes(const WideLanes &a, const WideLanes &b, const WideLanes &c,
                                               WideLanes &predicted)
{
    const WideLanes from_b = b - c, from_a = a - c, both = from_b + from_a;
    // The distances negated, -|p - a| and so on, so that a nearer neighbour
    // has the larger: as plain distances the compiler would compare them
    // unsigned, which costs more where vector compares are signed.
    const WideLanes na = from_b < 0 ? from_b : -from_b, nb = from_a < 0 ? from_a : -from_a,
                    nc = both < 0 ? both : -both;
    // b, or c where it is nearer than b; then a, unless b or c is nearer.
    const WideLanes b_or_c = b ^ ((b ^ c) & (nc > nb));
    predicted = a ^ ((a ^ b_or_c) & ((nb > na) | (nc > na)));
}

// Paeth over pixels of 2 to 8 bytes. Each byte's predictor needs the byte
// before it of the same sample, so pixels go in turn, each in one set of
// lanes. The first pixel has zeros to its left and above left.
template <uint32_t Bytes> void paeth_by_pixel(uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n)
{
    WideLanes a = {}, c = {};
    for (uint32_t i = 0; i < n; i += Bytes) {
        NarrowLanes from_above = {}, out = {};
        __builtin_memcpy(&from_above, above + i, Bytes);
        __builtin_memcpy(&out, row + i, Bytes);
        const WideLanes b = __builtin_convertvector(from_above, WideLanes);
        WideLanes predicted;
        paeth_lanes(a, b, c, predicted);
        // The sum wraps at 8 bits, so it is made in bytes.
        out += __builtin_convertvector(predicted, NarrowLanes);
        a = __builtin_convertvector(out, WideLanes);
        __builtin_memcpy(row + i, &out, Bytes);
        c = b;
    }
}

// Paeth over two scanlines of pixels of 2 to 4 bytes, the second below the
// first, both in one set of lanes: the first's pixel i beside the second's
// pixel i - 1, whose neighbours above (the first's pixels i - 2 and i - 1)
// are then already undone. Twice the pixels of paeth_by_pixel a step.
template <uint32_t Bytes>
void paeth_two_by_pixel(uint8_t *__restrict first, const uint8_t *__restrict above, uint8_t *__restrict second,
                        uint32_t n)
{
    static_assert(Bytes >= 2 && Bytes <= 4);
    constexpr uint32_t kHalf = 4; // where the second scanline's lanes start
    // Left of and above left of both pixels; to the first pixels' left lie zeros.
    WideLanes a = {}, c = {};
    auto step = [&](uint32_t i, bool in_first, bool in_second) {
        NarrowLanes from_above = {}, out = {};
        if (in_first) {
            __builtin_memcpy(&from_above, above + i, Bytes);
            __builtin_memcpy(&out, first + i, Bytes);
        }
        if (in_second)
            __builtin_memcpy(reinterpret_cast<uint8_t *>(&out) + kHalf, second + i - Bytes, Bytes);
        // Above the second's pixel lies the first's pixel just undone, left of this one.
        const WideLanes b =
            __builtin_shufflevector(__builtin_convertvector(from_above, WideLanes), a, 0, 1, 2, 3, 8, 9, 10, 11);
        WideLanes predicted;
        paeth_lanes(a, b, c, predicted);
        out += __builtin_convertvector(predicted, NarrowLanes);
        a = __builtin_convertvector(out, WideLanes);
        if (in_first)
            __builtin_memcpy(first + i, &out, Bytes);
        if (in_second)
            __builtin_memcpy(second + i - Bytes, reinterpret_cast<uint8_t *>(&out) + kHalf, Bytes);
        c = b;
    };
    // The second's lanes start a pixel late, from zeros, and end a pixel late.
    step(0, true, false);
    for (uint32_t i = Bytes; i < n; i += Bytes)
        step(i, true, true);
    step(n, false, true);
}

// paeth_by_pixel for each distance to the left it serves, by that distance (at most 8).
typedef void (*PaethRun)(uint8_t *__restrict, const uint8_t *__restrict, uint32_t);
inline constexpr PaethRun kPaethByPixel[9] = {nullptr,           nullptr,           paeth_by_pixel<2>,
                                              paeth_by_pixel<3>, paeth_by_pixel<4>, nullptr,
                                              paeth_by_pixel<6>, nullptr,           paeth_by_pixel<8>};
typedef void (*PaethPair)(uint8_t *__restrict, const uint8_t *__restrict, uint8_t *__restrict, uint32_t);
inline constexpr PaethPair kPaethTwoByPixel[9] = {nullptr, nullptr, paeth_two_by_pixel<2>, paeth_two_by_pixel<3>,
                                                  paeth_two_by_pixel<4>};

// Undoes the filter of one scanline of n bytes in place. above is the scanline
// before it in the same pass, already undone, or zeros for a pass's first;
// distance how far back the byte to the left lies (n >= distance, as a scanline holds
// at least one pixel). False for a filter type the format does not define.
// With vector lanes, Paeth takes pixels of 2 or more bytes a pixel at a time.
template <bool Lanes = kVectorLanes>
inline bool unfilter(uint32_t type, uint8_t *__restrict row, const uint8_t *__restrict above, uint32_t n,
                     uint32_t distance)
{
    switch (type) {
    case kFilterNone:
        return true;
    case kFilterSub:
        for (uint32_t i = distance; i < n; i++)
            row[i] = uint8_t(row[i] + row[i - distance]);
        return true;
    case kFilterUp:
        for (uint32_t i = 0; i < n; i++)
            row[i] = uint8_t(row[i] + above[i]);
        return true;
    case kFilterAverage:
        for (uint32_t i = 0; i < distance; i++)
            row[i] = uint8_t(row[i] + (above[i] >> 1));
        for (uint32_t i = distance; i < n; i++)
            row[i] = uint8_t(row[i] + ((row[i - distance] + above[i]) >> 1));
        return true;
    case kFilterPaeth:
        if constexpr (Lanes) {
            if (const PaethRun by_pixel = kPaethByPixel[distance]) {
                by_pixel(row, above, n);
                return true;
            }
        }
        // With nothing to the left, a and c are 0 and the predictor is b.
        for (uint32_t i = 0; i < distance; i++)
            row[i] = uint8_t(row[i] + above[i]);
        for (uint32_t i = distance; i < n; i++)
            row[i] = uint8_t(row[i] + paeth(row[i - distance], above[i], above[i - distance]));
        return true;
    default:
        return false;
    }
}

// Undoes the filters of count lines (a filter type, then a scanline of n
// bytes) laid out in turn, line bytes apart, behind the line above the first.
// With vector lanes, two Paeth scanlines in a row of pixels of 2 to 4 bytes
// are undone together. False at a filter type the format does not define.
template <bool Lanes = kVectorLanes>
inline bool unfilter_lines(uint8_t *lines, uint32_t count, uint32_t line, uint32_t distance)
{
    const uint32_t n = line - 1;
    for (uint32_t k = 1; k <= count; k++) {
        uint8_t *const row = lines + k * line;
        const uint8_t *const above = row - line;
        if constexpr (Lanes) {
            const PaethPair two = kPaethTwoByPixel[distance];
            if (two && row[0] == kFilterPaeth && k < count && row[line] == kFilterPaeth) {
                two(row + 1, above + 1, row + line + 1, n);
                k++;
                continue;
            }
        }
        if (!unfilter<Lanes>(row[0], row + 1, above + 1, n, distance))
            return false;
    }
    return true;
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
