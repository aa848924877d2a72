// Fitting a picture of any size to the host's 32 x 32, as Windows shows an
// icon that has no image of that size, into 32-bit rows.
//
// The rule, which fitted_pixel states whole: the W source columns and the 32
// output columns are laid on one line of 32 * W units: source column i spans
// [32 i, 32 i + 32) and output column X spans [X W, X W + W); rows alike with
// H. A source pixel weighs, for an output pixel, the product of its overlaps
// in columns and in rows, so the weights of one output pixel add up to W * H:
// exact area, in integers, for enlarging and for reducing alike. An output
// pixel's alpha is the sum of weight * alpha over W * H, and each colour the
// sum of weight * alpha * colour over the sum of weight * alpha, each rounded
// half up; where no weighted alpha reaches it, the pixel is 0. Colour is
// averaged weighted by alpha, so transparent pixels lend no colour to their
// neighbours.
//
// The Fitter computes the same, faster: the weight is a product, so each
// source row's pixels are first summed into shares of the output columns,
// and those shares, times their rows' overlaps, into the output rows' sums;
// the finish then makes each output pixel from its sums. The overlaps are
// counted in units of unit_of each side (see there), which changes no
// quotient and keeps the sums small. The places that take a quicker way than
// that are each marked "Fast path" and say beside themselves why they give
// the rule's bytes.
#pragma once

#include "file_layer.h"
#include "lanes.h"
#include "picture.h"
#include "picture_sink.h"

#include <stdint.h>

namespace icon
{

inline constexpr uint32_t kFitPixels = kOutputSide * kOutputSide;
inline constexpr uint32_t kFitRowBytes = kOutputSide * kPixelBytes; // B, G, R, A
inline constexpr uint32_t kFittedBitsPerPixel = 32;
static_assert(stride(kFittedBitsPerPixel, kOutputSide) == kFitRowBytes);

// Where source column (or row) i of `source` starts among the output ones:
// the first output column it overlaps, and by how many units. The rest of
// its 32 units fall on the columns after, at most `source` units each.
struct Span {
    uint8_t first;
    uint8_t overlap;
};

// The rule's weight in one direction: the units that source column i of a
// picture `source` wide shares with output column `out`.
constexpr uint32_t overlap(uint32_t i, uint32_t out, uint32_t source)
{
    const uint32_t from = kOutputSide * i > out * source ? kOutputSide * i : out * source;
    const uint32_t to = kOutputSide * (i + 1) < (out + 1) * source ? kOutputSide * (i + 1) : (out + 1) * source;
    return to > from ? to - from : 0;
}
static_assert(overlap(1, 0, 48) == 16 && overlap(1, 1, 48) == 16 && overlap(2, 1, 48) == 32 && overlap(2, 0, 48) == 0);
static_assert(overlap(0, 0, 1) == 1 && overlap(0, 31, 1) == 1 && overlap(3, 7, 16) == 16 && overlap(3, 8, 16) == 0);

// The first output column that source column i overlaps, the one its units
// begin in, and the rule's overlap there.
constexpr Span span_of(uint32_t i, uint32_t source)
{
    const uint32_t first = kOutputSide * i / source;
    return {uint8_t(first), uint8_t(overlap(i, first, source))};
}
// Doubling: each source column covers two output columns, 16 units each.
static_assert(span_of(0, 16).first == 0 && span_of(0, 16).overlap == 16 && span_of(15, 16).first == 30);
// Halving: two source columns fall wholly on each output column.
static_assert(span_of(1, 64).first == 0 && span_of(1, 64).overlap == 32 && span_of(2, 64).first == 1);
// 48 to 32: every other source column is split half and half.
static_assert(span_of(1, 48).first == 0 && span_of(1, 48).overlap == 16 && span_of(2, 48).overlap == 32);
static_assert(span_of(0, 1).overlap == 1 && span_of(1023, 1024).first == 31 && span_of(1023, 1024).overlap == 32);

// Fast path of the weights: every edge on a side's line, 32 i and X W, is a
// multiple of unit_of(W) = gcd(32, W), so every overlap is one too, and every
// weight a multiple of unit_of(W) * unit_of(H), as is their total W * H. The
// rule's quotients are the same over weights divided by it: round_div(g n, g
// d) = (2 g n + g d) / (2 g d) = round_div(n, d). So the fitter counts
// overlaps in units, the weights of an output pixel then add up to
// units_of(W) * units_of(H), and the sums shrink by the same factor: a
// picture of 256 x 256 has the sums of one of 8 x 8. As 32 is a power of two,
// gcd(32, W) is W's lowest set bit, at most 32.
constexpr uint32_t unit_of(uint32_t side)
{
    const uint32_t lowest = side & (0 - side);
    return lowest < kOutputSide ? lowest : kOutputSide;
}
constexpr uint32_t units_of(uint32_t side)
{
    return side / unit_of(side);
}
static_assert(unit_of(48) == 16 && unit_of(256) == 32 && unit_of(1024) == 32 && unit_of(300) == 4 &&
              unit_of(1023) == 1 && unit_of(1) == 1 && unit_of(16) == 16 && units_of(256) == 8 && units_of(48) == 3);
// Every overlap of a side is a multiple of its unit, and a source column's
// overlaps add up to 32, an output column's to the side.
constexpr bool overlaps_in_units(uint32_t side)
{
    for (uint32_t out = 0; out < kOutputSide; out++) {
        uint32_t across = 0;
        for (uint32_t i = 0; i < side; i++) {
            if (overlap(i, out, side) % unit_of(side) != 0)
                return false;
            across += overlap(i, out, side);
        }
        if (across != side)
            return false;
    }
    return true;
}
static_assert(overlaps_in_units(48) && overlaps_in_units(300) && overlaps_in_units(96) && overlaps_in_units(1000) &&
              overlaps_in_units(24) && overlaps_in_units(7) && overlaps_in_units(256));

// round(n / d) with halves rounding up, for d > 0.
constexpr uint64_t round_div(uint64_t n, uint64_t d)
{
    return (2 * n + d) / (2 * d);
}
static_assert(round_div(1, 2) == 1 && round_div(5, 4) == 1 && round_div(6, 4) == 2 && round_div(255 * 7, 7) == 255);

// The same in 32 bits, for 2 n + d below 2^32.
constexpr uint32_t round_div(uint32_t n, uint32_t d)
{
    return (2 * n + d) / (2 * d);
}
static_assert(round_div(1u, 2u) == 1 && round_div(5u, 4u) == 1 && round_div(6u, 4u) == 2 && round_div(7u, 3u) == 2 &&
              round_div(8u, 3u) == 3 && round_div(255u * 33025, 33025u) == 255);

// A pixel's bytes: three colours, in the order the picture gives them (see
// picture_sink.h), then alpha.
inline constexpr uint32_t kAlpha = 3;

// The rule's last step: an output pixel, as a word with its first colour in
// the lowest byte, from the sums of weight * alpha * colour (c0, c1, c2) and of
// weight * alpha (a) over all its source pixels, whose weights add up to total.
constexpr uint32_t pixel_of_sums(uint64_t c0, uint64_t c1, uint64_t c2, uint64_t a, uint64_t total)
{
    if (a == 0)
        return 0;
    return uint32_t(round_div(c0, a) | round_div(c1, a) << 8 | round_div(c2, a) << 16 | round_div(a, total) << 24);
}

// The rule: output pixel (x, y) of a width x height picture whose pixel (i,
// j) has the four bytes at pixel(i, j). Everything below is this, faster.
template <class Pixel>
constexpr uint32_t fitted_pixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, Pixel pixel)
{
    uint64_t s[4] = {};
    for (uint32_t j = 0; j < height; j++)
        for (uint32_t i = 0; i < width; i++) {
            const uint8_t *const p = pixel(i, j);
            const uint64_t weighted_alpha = uint64_t{overlap(i, x, width)} * overlap(j, y, height) * p[kAlpha];
            for (uint32_t c = 0; c < kAlpha; c++)
                s[c] += weighted_alpha * p[c];
            s[kAlpha] += weighted_alpha;
        }
    return pixel_of_sums(s[0], s[1], s[2], s[kAlpha], uint64_t{width} * height);
}

namespace detail
{
// 48 x 48, clear but for four pixels at the top left: red, green, blue at
// alpha 128, and white at alpha 0, worked by hand in fit_test.cpp.
inline constexpr uint8_t kFortyEight[5][4] = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {255, 255, 255, 0}, {0, 0, 0, 0}};
constexpr const uint8_t *forty_eight(uint32_t i, uint32_t j)
{
    return kFortyEight[i < 2 && j < 2 ? 2 * j + i : 4];
}
} // namespace detail
static_assert(fitted_pixel(0, 0, 48, 48, detail::forty_eight) == (146 | 73 << 8 | 37 << 16 | 198u << 24));
static_assert(fitted_pixel(1, 0, 48, 48, detail::forty_eight) == (255 << 8 | 57u << 24));
static_assert(fitted_pixel(0, 1, 48, 48, detail::forty_eight) == (255 << 16 | 28u << 24));
static_assert(fitted_pixel(2, 2, 48, 48, detail::forty_eight) == 0);

// What a colour's rounded division 2 n + d can reach per unit of weight: n is
// at most 255 * 255 per unit, d at most 255.
inline constexpr uint64_t kMostPerWeight = 2 * 255 * 255 + 255;
// Sums reach units_of(W) * units_of(H) * 255 * 255, since the weights of an
// output pixel, in units, add up to that: the picture's pixels in units. Up
// to this many (181 x 181 in units of one; any picture whose sides are
// multiples of 8) twice that still fits 32 bits, and the sums are kept in 32
// bits, which are quicker to add and divide.
inline constexpr uint32_t kNarrowMostPixels = uint32_t(0xFFFFFFFF / kMostPerWeight);
static_assert(kNarrowMostPixels == 32960);
static_assert(units_of(181) * units_of(181) <= kNarrowMostPixels && units_of(183) * units_of(183) > kNarrowMostPixels);
static_assert((kPictureMaxSide / 8) * (kPictureMaxSide / 8) <= kNarrowMostPixels);

// round_div(n, d) for many n over one d with one division, for 2 n + d
// below 2^32: with D = 2 d and r = (2^32 - 1) / D rounded down, so r >=
// (2^32 - D) / D, m r / 2^32 for m = 2 n + d lies at least at m / D - m /
// 2^32 > m / D - 1 and at most at m / D, so its whole part falls short of m /
// D's by at most one, which the remainder, below 2 D, shows. A multiplication of 32 bits by 32 into 64 is one
// instruction on i386, where a division of 32 bits takes dozens of cycles.
class RoundDivider
{
  public:
    constexpr explicit RoundDivider(uint32_t d) : twice_(2 * d), inverse_(0xFFFFFFFF / (2 * d)) {}
    constexpr uint32_t operator()(uint32_t n) const
    {
        const uint32_t m = 2 * n + twice_ / 2;
        const uint32_t q = uint32_t(uint64_t{m} * inverse_ >> 32);
        return q + (m - q * twice_ >= twice_ ? 1 : 0);
    }

  private:
    uint32_t twice_, inverse_;
};
static_assert(RoundDivider(2)(1) == 1 && RoundDivider(4)(6) == 2 && RoundDivider(3)(7) == 2 &&
              RoundDivider(3)(8) == 3 && RoundDivider(1)(0x7FFFFFFF) == 0x7FFFFFFF);
static_assert(RoundDivider(kNarrowMostPixels * 255)(kNarrowMostPixels * 255 * 255) == 255 &&
              RoundDivider(8404800)(1071611999) == 127 && RoundDivider(8404800)(1071612000) == 128);

// finish_row without lanes: the rule's pixel_of_sums for each pixel.
template <class Sum> void finish_row_plainly(const Sum *s, uint32_t total, uint8_t *out)
{
    // Fast path for 32-bit sums: RoundDivider divides as round_div does (see
    // there), and a pixel's colours share their divisor, so each pixel takes
    // one division.
    [[maybe_unused]] const RoundDivider by_total(total);
    for (uint32_t column = 0; column < kOutputSide; column++, s += 4, out += kPixelBytes) {
        uint32_t pixel;
        if constexpr (sizeof(Sum) == 8) {
            pixel = pixel_of_sums(s[0], s[1], s[2], s[kAlpha], total);
        } else {
            pixel = 0;
            if (const Sum a = s[kAlpha]; a != 0) {
                const RoundDivider by_alpha(a);
                pixel = by_alpha(s[0]) | by_alpha(s[1]) << 8 | by_alpha(s[2]) << 16 | by_total(a) << 24;
            }
        }
        __builtin_memcpy(out, &pixel, kPixelBytes);
    }
}

// One output row from its sums, four a pixel: weight * alpha * each colour,
// then weight * alpha. Out come 32 pixels as pixel_of_sums makes them, over
// total = W * H.
template <class Sum> void finish_row(const Sum *s, uint32_t total, uint8_t *out)
{
    if constexpr (kVectorLanes && sizeof(Sum) == 4) {
        // Fast path: four pixels at a time in doubles, where round_div(n, d) is
        // trunc(n / d + 1/2). Colour sums are at most 255 * 255 * W * H <
        // 2^31 and alpha sums 255 * W * H < 2^24 (below), so both convert
        // exactly from signed lanes. A quotient is at most 255.5, where a
        // double's last place is 2^-45, so the division and the addition,
        // each rounded to a neighbouring double in any rounding mode (or
        // twice, through an x87 register's wider one), miss
        // n / d + 1/2 = (2 n + d) / (2 d) by less than 2^-43. That is either
        // a whole number, reached exactly (n / d then ends in a half, which
        // a double holds), or at least 1 / (2 d) > 2^-25 from one, so the
        // truncation lands where round_div does. Alpha alike, with d = W * H.
        static_assert(uint64_t{kNarrowMostPixels} * 255 * 255 < uint64_t{1} << 31);
        static_assert(uint64_t{kNarrowMostPixels} * 255 < uint64_t{1} << 24);
        static_assert(__DBL_MANT_DIG__ == 53);
        const QuotientLanes half = {0.5, 0.5, 0.5, 0.5}, one = {1, 1, 1, 1};
        const double t = total;
        const QuotientLanes all = {t, t, t, t};
        for (uint32_t column = 0; column < kOutputSide; column += 4, s += 16, out += 16) {
            SumLanes p[4];
            __builtin_memcpy(p, s, sizeof p);
            // The four pixels' first colours side by side, and so on.
            const SumLanes c01_01 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5),
                           c01_23 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5),
                           c2a_01 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7),
                           c2a_23 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
            const QuotientLanes c0 = __builtin_convertvector(
                                    (IntLanes)__builtin_shufflevector(c01_01, c01_23, 0, 1, 4, 5), QuotientLanes),
                                c1 = __builtin_convertvector(
                                    (IntLanes)__builtin_shufflevector(c01_01, c01_23, 2, 3, 6, 7), QuotientLanes),
                                c2 = __builtin_convertvector(
                                    (IntLanes)__builtin_shufflevector(c2a_01, c2a_23, 0, 1, 4, 5), QuotientLanes),
                                a = __builtin_convertvector(
                                    (IntLanes)__builtin_shufflevector(c2a_01, c2a_23, 2, 3, 6, 7), QuotientLanes);
            // Where alpha is 0 so are the colour sums: 0 / 1 gives colour 0.
            const QuotientLanes d = a < one ? one : a;
            const SumLanes pixels = (SumLanes) __builtin_convertvector(c0 / d + half, IntLanes) |
                                    (SumLanes) __builtin_convertvector(c1 / d + half, IntLanes) << 8 |
                                    (SumLanes) __builtin_convertvector(c2 / d + half, IntLanes) << 16 |
                                    (SumLanes) __builtin_convertvector(a / all + half, IntLanes) << 24;
            __builtin_memcpy(out, &pixels, sizeof pixels);
        }
    } else {
        finish_row_plainly(s, total, out);
    }
}

// A picture sink (see picture_sink.h) that keeps, for each of the 32 x 32
// output pixels, the sums of weight * alpha * colour and of weight * alpha,
// its colours in the picture's order; the finished rows are B, G, R, A.
template <MemoryLayer Files> class Fitter
{
  public:
    explicit Fitter(Files &files) : files_(files) {}
    Fitter(const Fitter &) = delete;
    Fitter &operator=(const Fitter &) = delete;

    bool begin(uint32_t width, uint32_t height, PixelOrder order)
    {
        if (width == 0 || height == 0 || width > kPictureMaxSide || height > kPictureMaxSide || block_)
            __builtin_trap();
        block_ = static_cast<Block *>(files_.allocate(sizeof(Block)));
        if (!block_)
            return false;
        x_shift_ = uint32_t(__builtin_ctz(unit_of(width)));
        y_shift_ = uint32_t(__builtin_ctz(unit_of(height)));
        for (uint32_t i = 0; i < width; i++) {
            const Span s = span_of(i, width);
            block_->columns[i] = {s.first, uint8_t(s.overlap >> x_shift_)};
        }
        width_ = width;
        height_ = height;
        order_ = order;
        total_ = units_of(width) * units_of(height);
        narrow_ = total_ <= kNarrowMostPixels;
        repeat_ = kOutputSide % width == 0 && kOutputSide % height == 0;
        whole_factor_ = width % kOutputSide == 0 && height % kOutputSide == 0;
        if constexpr (kVectorLanes) {
            if (width >= kOutputSide)
                plan_runs();
        }
        return true;
    }

    void pixels(uint32_t y, uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *px)
    {
        if (!block_ || y >= height_ || (count > 0 && x_first + (count - 1) * x_step >= width_))
            __builtin_trap();
        // This row's share of each output column: the sums of overlap * alpha *
        // each colour, and of overlap * alpha. One row's overlaps with a
        // column add up to W, so 32 bits hold each.
        if (repeat_)
            return repeat_pixels(y, x_first, x_step, count, px);
        if (whole_factor_ && x_first == 0 && x_step == 1 && count == width_ &&
            (!kVectorLanes || width_ / kOutputSide % 4 == 0))
            return sum_whole_factor_row(y, px);
        alignas(16) Shares row;
        if (!(x_first == 0 && x_step == 1 && count == width_ && share_whole_row(px, row)))
            share_pixels(x_first, x_step, count, px, row);
        if (narrow_)
            add_shares<uint32_t>(y, row);
        else
            add_shares<uint64_t>(y, row);
    }

    // The fitted picture: 32 rows of 32 pixels of B, G, R, A, the top row
    // first, kFitRowBytes apart; valid while the fitter lives. Once all
    // pixels have come, and only once.
    const uint8_t *finished()
    {
        if (!block_ || finished_)
            __builtin_trap();
        finished_ = true;
        // Repeated pixels are set in the output already.
        if (!repeat_ && narrow_)
            finish<uint32_t>();
        else if (!repeat_)
            finish<uint64_t>();
        // The picture's first and third colours are red and blue: they
        // change places here, once for each output pixel, rather than in
        // every source pixel.
        if (order_ == PixelOrder::Rgba) {
            for (uint8_t *p = block_->out; p != block_->out + sizeof block_->out; p += kPixelBytes) {
                const uint8_t red = p[0];
                p[0] = p[2];
                p[2] = red;
            }
        }
        return block_->out;
    }

    ~Fitter() { files_.release(block_); }

  private:
    using Shares = uint32_t[kOutputSide][4];

    // Fast path for a picture whose sides divide 32: output column X spans
    // [X W, X W + W), within source column X W / 32 as W divides 32, and
    // rows alike, so an output pixel's one source pixel weighs W * H. Its
    // sums are W H a c and W H a, and the rule gives back a and c, or 0 where
    // a is 0: each source pixel is an output block of 32 / W by 32 / H
    // pixels, and no sums are kept. The pixels go into the first row of their
    // blocks, which the others then copy, all of it: what came before of the
    // row is there already.
    void repeat_pixels(uint32_t y, uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *px)
    {
        const uint32_t across = kOutputSide / width_, down = kOutputSide / height_;
        uint8_t *const rows = block_->out + y * down * kFitRowBytes;
        for (uint32_t k = 0, x = x_first; k < count; k++, x += x_step, px += 4) {
            uint32_t word;
            __builtin_memcpy(&word, px, kPixelBytes);
            if (px[kAlpha] == 0)
                word = 0;
            uint8_t *const block = rows + 4 * x * across;
            for (uint32_t i = 0; i < across; i++)
                __builtin_memcpy(block + 4 * i, &word, 4);
        }
        for (uint32_t j = 1; j < down; j++)
            __builtin_memcpy(rows + j * kFitRowBytes, rows, kFitRowBytes);
    }

    // A whole row where it has a quicker way than pixel by pixel; false
    // where it has none. Natively, any row of 32 pixels or more, in lanes.
    // Otherwise a row reduced by a whole factor, as 64, 128 and 256 are.
    bool share_whole_row(const uint8_t *px, Shares &row) const
    {
        if constexpr (kVectorLanes) {
            if (width_ < kOutputSide)
                return false;
            share_row_in_lanes(px, row);
            return true;
        } else {
            // Fast path for W a multiple of 32: output column X spans [X W, X
            // W + W), which holds source columns X W / 32 to (X + 1) W / 32 - 1
            // whole, overlap 32 each, and no others; 32 is such a W's unit.
            if (width_ % kOutputSide != 0)
                return false;
            const uint32_t per_column = width_ / kOutputSide;
            __builtin_memset(row, 0, sizeof row);
            add_plain_sums<1>(&row[0][0], px, per_column);
            return true;
        }
    }

    // Fast path for W and H multiples of 32 (with lanes, W of 128), reduced
    // by whole factors: output pixel (X, Y) holds W / 32 x H / 32 source
    // pixels whole and no others, each of weight one (32 x 32 units of 32 x
    // 32), so a source row's pixels go by W / 32 straight into output row y /
    // (H / 32)'s sums, with no shares between. The sums are 32-bit (static_assert below).
    void sum_whole_factor_row(uint32_t y, const uint8_t *px)
    {
        static_assert(unit_of(kOutputSide) == kOutputSide && units_of(kOutputSide) == 1);
        static_assert((kPictureMaxSide / kOutputSide) * (kPictureMaxSide / kOutputSide) <= kNarrowMostPixels);
        const uint32_t per_column = width_ / kOutputSide, out_row = y / (height_ / kOutputSide);
        uint32_t *const o = sums<uint32_t>(out_row);
        // The first row to reach an output row clears its sums.
        if (!(touched_ >> out_row & 1))
            __builtin_memset(o, 0, kOutputSide * 4 * sizeof(uint32_t));
        touched_ |= uint32_t{1} << out_row;
        if constexpr (kVectorLanes) {
            if (per_column % 8 == 0)
                add_sums_in_lanes<2>(o, px, per_column);
            else
                add_sums_in_lanes<1>(o, px, per_column);
        } else if (per_column % 2 == 0)
            add_plain_sums<2>(o, px, per_column);
        else
            add_plain_sums<1>(o, px, per_column);
    }

    // Fast path with lanes for add_plain_sums where per_column is a multiple
    // of 4: four pixels a load. Their bytes widen to 16-bit lanes and pixels
    // 0 and 2, 1 and 3 go side by side, so that multiplying 16 bits by 16 and
    // adding pairs of products into 32 bits gives the sums of alpha * each
    // colour of two pixels a lane, and alpha's sum where alpha is taken times
    // min(alpha, 1) (times 0 where alpha is 0, which adds 0). All are at most
    // 255 and so signed alike; a pair's products add up to at most 2 * 255 *
    // 255, and the column's to what add_plain_sums reaches. Quads loads a
    // step, as add_plain_sums takes Step pixels.
    template <uint32_t Quads> static void add_sums_in_lanes(uint32_t *o, const uint8_t *px, uint32_t per_column)
    {
        o = static_cast<uint32_t *>(__builtin_assume_aligned(o, 16));
        const ByteLanes zero = {};
        const WideLanes most = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 1, 1};
        for (uint32_t *const end = o + kOutputSide * 4; o != end; o += 4) {
            SumLanes even = {}, odd = {};
            const uint8_t *const column_end = px + kPixelBytes * per_column;
            do
                for (uint32_t k = 0; k < Quads; k++) {
                    ByteLanes four;
                    __builtin_memcpy(&four, px + 4 * kPixelBytes * k, sizeof four);
                    const WideLanes first = (WideLanes)__builtin_shufflevector(four, zero, 0, 16, 1, 17, 2, 18, 3, 19,
                                                                               4, 20, 5, 21, 6, 22, 7, 23),
                                    second = (WideLanes)__builtin_shufflevector(four, zero, 8, 24, 9, 25, 10, 26, 11,
                                                                                27, 12, 28, 13, 29, 14, 30, 15, 31);
                    const WideLanes v02 = __builtin_shufflevector(first, second, 0, 8, 1, 9, 2, 10, 3, 11),
                                    v13 = __builtin_shufflevector(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
                    const WideLanes a02 = __builtin_shufflevector(v02, v02, 6, 7, 6, 7, 6, 7, 6, 7),
                                    a13 = __builtin_shufflevector(v13, v13, 6, 7, 6, 7, 6, 7, 6, 7);
                    even += multiply_add_pairs(v02 < most ? v02 : most, a02);
                    odd += multiply_add_pairs(v13 < most ? v13 : most, a13);
                }
            while ((px += Quads * 4 * kPixelBytes) != column_end);
            SumLanes sum;
            __builtin_memcpy(&sum, o, sizeof sum);
            sum += even + odd;
            __builtin_memcpy(o, &sum, sizeof sum);
        }
    }

    // Adds to each of the 32 output pixels' sums, o four a pixel, the sums of
    // alpha * each colour and of alpha over its per_column source pixels of
    // weight one, Step pixels a step (dividing per_column): with two, the
    // loop's count and test come half as often.
    template <uint32_t Step>
    [[gnu::noinline]] static void add_plain_sums(uint32_t *o, const uint8_t *px, uint32_t per_column)
    {
        for (uint32_t *const end = o + kOutputSide * 4; o != end; o += 4) {
            uint32_t c0 = 0, c1 = 0, c2 = 0, alpha = 0;
            for (const uint8_t *const column_end = px + kPixelBytes * per_column; px != column_end;
                 px += Step * kPixelBytes)
                for (uint32_t k = 0; k < Step * kPixelBytes; k += kPixelBytes) {
                    const uint32_t a = px[k + kAlpha];
                    c0 += a * px[k], c1 += a * px[k + 1], c2 += a * px[k + 2], alpha += a;
                }
            o[0] += c0, o[1] += c1, o[2] += c2, o[kAlpha] += alpha;
        }
    }

    // Where each output column's source pixels lie in a whole row of W >= 32,
    // for share_row_in_lanes: from pixel `first`, `pairs` pairs of pixels,
    // the first pair weighed by `head` and the last by `tail` (their
    // overlaps), those between wholly within the column (overlap 32). The
    // weights are laid out as weigh_pair takes them: the pair's two, four
    // times.
    struct ColumnRun {
        alignas(kVectorLanes ? 16 : 2) int16_t head[8];
        alignas(kVectorLanes ? 16 : 2) int16_t tail[8];
        uint16_t first;
        uint16_t pairs;
    };

    void plan_runs()
    {
        const uint32_t width = width_;
        for (uint32_t column = 0; column < kOutputSide; column++) {
            const uint32_t lo = column * width, hi = lo + width;
            // Pixels [first, end) overlap the column. An odd count takes in a
            // neighbour of weight 0, so that every read is of two pixels
            // within the row; there is one, as a column spans at most W / 32
            // + 2 of the W pixels.
            uint32_t first = lo / kOutputSide, end = (hi + kOutputSide - 1) / kOutputSide;
            if ((end - first) % 2 != 0) {
                if (end < width)
                    end++;
                else
                    first--;
            }
            const auto weight = [column, width, shift = x_shift_](uint32_t i) {
                return int16_t(overlap(i, column, width) >> shift);
            };
            ColumnRun &run = block_->runs[column];
            run.first = uint16_t(first);
            run.pairs = uint16_t((end - first) / 2);
            const int16_t head[2] = {weight(first), weight(first + 1)}, tail[2] = {weight(end - 2), weight(end - 1)};
            for (uint32_t k = 0; k < 8; k++)
                run.head[k] = head[k % 2], run.tail[k] = tail[k % 2];
        }
    }

    // Fast path with lanes for a whole row of W >= 32: each output column's
    // shares from the source pixels it overlaps, two at a time, each weighed
    // by its overlap as plan_runs laid them out.
    void share_row_in_lanes(const uint8_t *px, Shares &row) const
    {
        const int16_t u = int16_t(kOutputSide >> x_shift_);
        const WideLanes whole = {u, u, u, u, u, u, u, u};
        for (uint32_t column = 0; column < kOutputSide; column++) {
            const ColumnRun &run = block_->runs[column];
            const uint8_t *p = px + 4 * run.first;
            WideLanes head, tail;
            __builtin_memcpy(&head, run.head, sizeof head);
            __builtin_memcpy(&tail, run.tail, sizeof tail);
            SumLanes sums = weigh_pair(p, head);
            if (run.pairs > 1) {
                const uint8_t *const last = p + 8 * (run.pairs - 1);
                for (p += 8; p != last; p += 8)
                    sums += weigh_pair(p, whole);
                sums += weigh_pair(last, tail);
            }
            __builtin_memcpy(row[column], &sums, sizeof sums);
        }
    }

    // Two pixels' weight * alpha * blue, green, red and weight * alpha,
    // added up. The lanes multiply 16 bits by 16 and add pairs of products
    // into 32 bits, so the same byte of both pixels goes side by side, times
    // weight * alpha, which at most 32 * 255 fits; alpha's own sum takes
    // weight * alpha times 1 (times 0 where alpha is 0, which weighs 0).
    static SumLanes weigh_pair(const uint8_t *px, WideLanes weights)
    {
        ByteLanes first = {}, second = {};
        __builtin_memcpy(&first, px, 4);
        __builtin_memcpy(&second, px + 4, 4);
        const ByteLanes paired =
            __builtin_shufflevector(first, second, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const ByteLanes zero = {};
        const WideLanes v =
            (WideLanes)__builtin_shufflevector(paired, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const WideLanes alpha = __builtin_shufflevector(v, v, 6, 7, 6, 7, 6, 7, 6, 7);
        const WideLanes most = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 1, 1};
        return multiply_add_pairs(v < most ? v : most, alpha * weights);
    }

    // Any pixels of a row: each spread over the output columns it overlaps,
    // from span_of on: past the first, each next column takes what is left
    // of the pixel's 32 units, at most W; all in units of W (see unit_of).
    void share_pixels(uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *px, Shares &row) const
    {
        __builtin_memset(row, 0, sizeof row);
        const Span *const columns = block_->columns;
        const uint32_t width = width_ >> x_shift_, whole = kOutputSide >> x_shift_;
        if (width >= whole && x_step == 1) {
            // Fast path for W >= 32, the usual case: a pixel's 32 units reach
            // at most one column past the first, which takes the rest.
            for (const Span *s = columns + x_first, *const end = s + count; s != end; s++, px += 4) {
                const uint32_t a = px[3];
                if (a == 0)
                    continue;
                const uint32_t c0 = a * px[0], c1 = a * px[1], c2 = a * px[2], c3 = a;
                const uint32_t overlap = s->overlap;
                uint32_t *h = row[s->first];
                h[0] += overlap * c0, h[1] += overlap * c1, h[2] += overlap * c2, h[3] += overlap * c3;
                if (overlap < whole) {
                    const uint32_t rest = whole - overlap;
                    h[4] += rest * c0, h[5] += rest * c1, h[6] += rest * c2, h[7] += rest * c3;
                }
            }
            return;
        }
        const uint32_t end = x_first + count * x_step;
        for (uint32_t x = x_first; x != end; x += x_step, px += 4) {
            const uint32_t a = px[3];
            if (a == 0)
                continue;
            const uint32_t c[4] = {a * px[0], a * px[1], a * px[2], a};
            const Span s = columns[x];
            uint32_t column = s.first, overlap = s.overlap;
            for (uint32_t rest = whole;;) {
                for (uint32_t j = 0; j < 4; j++)
                    row[column][j] += overlap * c[j];
                rest -= overlap;
                if (rest == 0)
                    break;
                column++;
                overlap = rest < width ? rest : width;
            }
        }
    }

    template <class Sum> Sum *sums(uint32_t out_row)
    {
        return reinterpret_cast<Sum *>(block_->sums) + out_row * kOutputSide * 4;
    }

    // A source row's shares into the output rows it overlaps. The first row
    // to reach an output row sets its sums, so that none need clearing.
    template <class Sum> void add_shares(uint32_t y, const Shares &row)
    {
        const Span s = span_of(y, height_);
        const uint32_t height = height_ >> y_shift_;
        uint32_t out_row = s.first, overlap = s.overlap >> y_shift_;
        for (uint32_t rest = kOutputSide >> y_shift_;;) {
            Sum *const out = sums<Sum>(out_row);
            const bool set = !(touched_ >> out_row & 1);
            touched_ |= uint32_t{1} << out_row;
            if constexpr (kVectorLanes && sizeof(Sum) == 4) {
                add_in_lanes(out, row, overlap, set);
            } else {
                // A pixel's four sums a step: the loop's count and test then
                // come once a pixel rather than once a sum.
                const Sum by = overlap;
                Sum *o = out;
                if (set) {
                    for (const uint32_t *h : row)
                        o[0] = by * h[0], o[1] = by * h[1], o[2] = by * h[2], o[3] = by * h[3], o += 4;
                } else {
                    for (const uint32_t *h : row)
                        o[0] += by * h[0], o[1] += by * h[1], o[2] += by * h[2], o[3] += by * h[3], o += 4;
                }
            }
            rest -= overlap;
            if (rest == 0)
                break;
            out_row++;
            overlap = rest < height ? rest : height;
        }
    }

    // Fast path for 32-bit sums with lanes: the same products, four at a
    // time. An overlap that is a power of two, as a whole row's 32 units are,
    // is a shift; any other, below 2^16, multiplies each 32-bit share as two
    // 16-bit halves, the high half's product shifted up and wrapped at 32
    // bits, which the sums never reach (kNarrowMostPixels).
    static void add_in_lanes(uint32_t *out, const Shares &row, uint32_t overlap, bool set)
    {
        out = static_cast<uint32_t *>(__builtin_assume_aligned(out, 16));
        const auto add = [&](auto times) {
            SumLanes share, sum;
            if (set) {
                for (uint32_t column = 0; column < kOutputSide; column++) {
                    __builtin_memcpy(&share, row[column], sizeof share);
                    sum = times(share);
                    __builtin_memcpy(out + 4 * column, &sum, sizeof sum);
                }
                return;
            }
            for (uint32_t column = 0; column < kOutputSide; column++) {
                __builtin_memcpy(&share, row[column], sizeof share);
                __builtin_memcpy(&sum, out + 4 * column, sizeof sum);
                sum += times(share);
                __builtin_memcpy(out + 4 * column, &sum, sizeof sum);
            }
        };
        if ((overlap & (overlap - 1)) == 0) {
            const uint32_t shift = uint32_t(__builtin_ctz(overlap));
            return add([shift](SumLanes v) { return v << shift; });
        }
        const uint16_t m = uint16_t(overlap);
        const PixelPairLanes by = {m, m, m, m, m, m, m, m};
        add([by](SumLanes v) {
            const PixelPairLanes halves = (PixelPairLanes)v;
            return (SumLanes)(halves * by) + ((SumLanes)multiply_high((WideLanes)halves, (WideLanes)by) << 16);
        });
    }

    // The output pixels from the sums.
    template <class Sum> void finish()
    {
        uint8_t *out = block_->out;
        for (uint32_t out_row = 0; out_row < kOutputSide; out_row++, out += kFitRowBytes) {
            // A row no pixel reached is clear.
            if (touched_ >> out_row & 1)
                finish_row(sums<Sum>(out_row), total_, out);
            else
                __builtin_memset(out, 0, kFitRowBytes);
        }
    }

    struct Block {
        // Weight * alpha * each colour, then weight * alpha, for each output
        // pixel: uint32_t or uint64_t, as the picture's size needs.
        alignas(kVectorLanes ? 16 : 8) uint8_t sums[kFitPixels * 4 * sizeof(uint64_t)];
        Span columns[kPictureMaxSide]; // span_of each source column
        ColumnRun runs[kVectorLanes ? kOutputSide : 1];
        uint8_t out[kOutputSide * kFitRowBytes];
    };

    Files &files_;
    Block *block_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    uint32_t x_shift_ = 0, y_shift_ = 0; // unit_of each side, in which overlaps are counted, as a shift
    uint32_t total_ = 0;                 // the weights of an output pixel, added up in those units
    uint32_t touched_ = 0;               // output rows whose sums some pixel has set
    PixelOrder order_ = PixelOrder::Bgra;
    bool narrow_ = false;       // the sums are 32-bit
    bool repeat_ = false;       // the picture is enlarged by repeating its pixels
    bool whole_factor_ = false; // the picture is reduced by whole factors both ways
    bool finished_ = false;     // the output is made
    static_assert(kOutputSide <= 32);
};

} // namespace icon
