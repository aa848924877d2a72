// Fitting a picture of any size to the host's 32 x 32, as Windows shows an
// icon that has no image of that size, and delivering it as a 32-bit image.
//
// The W source columns and the 32 output columns are laid on one line of
// 32 * W units: source column i spans [32 i, 32 i + 32) and output column X
// spans [X W, X W + W); rows alike with H. A source pixel weighs, for an output
// pixel, the product of its overlaps in columns and in rows, so the weights of
// one output pixel add up to W * H: exact area, in integers, for enlarging and
// for reducing alike. Colour is averaged weighted by alpha, so transparent
// pixels lend no colour to their neighbours.
#pragma once

#include "file_layer.h"
#include "icon_layout.h"
#include "icoread.h"
#include "lanes.h"
#include "picture_sink.h"

#include <stdint.h>

namespace icon
{

inline constexpr uint32_t kFitPixels = kExecSide * kExecSide;
inline constexpr uint32_t kFitRowBytes = kExecSide * kRgbaBytes; // B, G, R, A
inline constexpr uint32_t kFittedBitsPerPixel = 32;
static_assert(stride(kFittedBitsPerPixel, kExecSide) == kFitRowBytes);

// Where source column (or row) i of `source` starts among the output ones:
// the first output column it overlaps, and by how many units. The rest of
// its 32 units fall on the columns after, at most `source` units each.
struct Span {
    uint16_t first;
    uint16_t overlap;
};

constexpr Span span_of(uint32_t i, uint32_t source)
{
    const uint32_t lo = kExecSide * i, hi = lo + kExecSide;
    const uint32_t first = lo / source, first_end = (first + 1) * source;
    return {uint16_t(first), uint16_t((hi < first_end ? hi : first_end) - lo)};
}
// Doubling: each source column covers two output columns, 16 units each.
static_assert(span_of(0, 16).first == 0 && span_of(0, 16).overlap == 16 && span_of(15, 16).first == 30);
// Halving: two source columns fall wholly on each output column.
static_assert(span_of(1, 64).first == 0 && span_of(1, 64).overlap == 32 && span_of(2, 64).first == 1);
// 48 to 32: every other source column is split half and half.
static_assert(span_of(1, 48).first == 0 && span_of(1, 48).overlap == 16 && span_of(2, 48).overlap == 32);
static_assert(span_of(0, 1).overlap == 1 && span_of(1023, 1024).first == 31 && span_of(1023, 1024).overlap == 32);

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

// A picture sink (see picture_sink.h) that keeps, for each of the 32 x 32
// output pixels, the sums of weight * alpha and of weight * alpha * colour.
template <MemoryLayer Files> class Fitter
{
    // What a colour's rounded division 2 n + d can reach per unit of
    // weight: n is at most 255 * 255 per unit, d at most 255.
    static constexpr uint64_t kMostPerWeight = 2 * 255 * 255 + 255;

  public:
    explicit Fitter(Files &files) : files_(files) {}
    Fitter(const Fitter &) = delete;
    Fitter &operator=(const Fitter &) = delete;

    bool begin(uint32_t width, uint32_t height)
    {
        if (width == 0 || height == 0 || width > kPictureMaxSide || height > kPictureMaxSide || block_)
            __builtin_trap();
        block_ = static_cast<Block *>(files_.allocate(sizeof(Block)));
        if (!block_)
            return false;
        for (uint32_t i = 0; i < width; i++)
            block_->columns[i] = span_of(i, width);
        width_ = width;
        height_ = height;
        // Sums reach W * H * 255 * 255, since the weights of an output pixel
        // add up to W * H. Where twice that still fits 32 bits (to about 181
        // x 181) they are kept in 32 bits, which are quicker to add and divide.
        narrow_ = uint64_t{width} * height * kMostPerWeight <= 0xFFFFFFFF;
        // A side that divides 32 is enlarged by repeating each pixel: each
        // output pixel then lies within one source pixel, so its weighted
        // averages are that pixel's own alpha and colour, and no sums are kept.
        repeat_ = kExecSide % width == 0 && kExecSide % height == 0;
        return true;
    }

    void pixels(uint32_t y, uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *rgba)
    {
        if (!block_ || y >= height_ || (count > 0 && x_first + (count - 1) * x_step >= width_))
            __builtin_trap();
        // This row's share of each output column: weight * (alpha, alpha *
        // blue, green, red). One row's weights per column add up to W, so
        // 32 bits hold each.
        if (repeat_)
            return repeat_pixels(y, x_first, x_step, count, rgba);
        Shares row;
        if (x_first == 0 && x_step == 1 && count == width_ && width_ % kExecSide == 0)
            share_whole_row(rgba, row);
        else
            share_pixels(x_first, x_step, count, rgba, row);
        if (narrow_)
            add_shares<uint32_t>(y, row);
        else
            add_shares<uint64_t>(y, row);
    }

    // The fitted picture to the host: no table, 32 rows of B, G, R, A from
    // the bottom up as a bitmap stores them, then the opacity of each pixel,
    // which is its alpha.
    void deliver(const ExecCallbacks &cb)
    {
        if (!block_)
            __builtin_trap();
        // Repeated pixels are set in the output already.
        if (!repeat_ && narrow_)
            finish<uint32_t>();
        else if (!repeat_)
            finish<uint64_t>();
        const uint8_t *const out = block_->out;
        constexpr HostWord kLast = HostWord(kExecSide) - 1;
        for (HostWord y = kLast; y >= 0; y--)
            cb.RowProc(y, 0, kLast, out + uint32_t(y) * kFitRowBytes, 0);
        uint8_t opacity[kExecSide];
        for (HostWord y = kLast; y >= 0; y--) {
            for (uint32_t x = 0; x < kExecSide; x++)
                opacity[x] = out[uint32_t(y) * kFitRowBytes + 4 * x + 3];
            cb.MaskRowProc(y, 0, kLast, opacity, 0, 1);
        }
    }

    ~Fitter() { files_.release(block_); }

  private:
    using Shares = uint32_t[kExecSide][4];

    // Each pixel of a picture whose sides divide 32 is an output block of
    // 32 / W by 32 / H pixels; a clear pixel's colour reads 0, as the
    // weighted average gives it.
    void repeat_pixels(uint32_t y, uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *px)
    {
        const uint32_t across = kExecSide / width_, down = kExecSide / height_;
        uint8_t *const rows = block_->out + y * down * kFitRowBytes;
        for (uint32_t k = 0, x = x_first; k < count; k++, x += x_step, px += 4) {
            const uint32_t bgra =
                px[3] == 0 ? 0 : uint32_t{px[2]} | uint32_t{px[1]} << 8 | uint32_t{px[0]} << 16 | uint32_t{px[3]} << 24;
            for (uint32_t j = 0; j < down; j++)
                for (uint32_t i = 0; i < across; i++)
                    __builtin_memcpy(rows + j * kFitRowBytes + 4 * (x * across + i), &bgra, 4);
        }
    }

    // A whole row reduced by a whole factor, as 64, 128 and 256 are: each
    // output column takes W / 32 pixels, each whole.
    void share_whole_row(const uint8_t *px, Shares &row) const
    {
        const uint32_t per_column = width_ / kExecSide;
        if constexpr (kVectorLanes) {
            if (per_column % 2 == 0)
                return share_whole_row_in_lanes(px, per_column, row);
        }
        for (uint32_t column = 0; column < kExecSide; column++) {
            uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (uint32_t k = 0; k < per_column; k++, px += 4) {
                const uint32_t a = px[3];
                s0 += a, s1 += a * px[2], s2 += a * px[1], s3 += a * px[0];
            }
            row[column][0] = kExecSide * s0, row[column][1] = kExecSide * s1, row[column][2] = kExecSide * s2,
            row[column][3] = kExecSide * s3;
        }
    }

    // The same two pixels at a time: each pixel's R, G, B, A times A, A, A,
    // 1 in 16-bit lanes, which hold 255 * 255, summed in 32-bit lanes.
    static void share_whole_row_in_lanes(const uint8_t *px, uint32_t per_column, Shares &row)
    {
        const PixelPairLanes colour = {0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0};
        const PixelPairLanes one = {0, 0, 0, 1, 0, 0, 0, 1};
        for (uint32_t column = 0; column < kExecSide; column++) {
            SumLanes sums = {};
            for (uint32_t k = 0; k < per_column; k += 2, px += 8) {
                NarrowLanes bytes;
                __builtin_memcpy(&bytes, px, 8);
                const PixelPairLanes v = __builtin_convertvector(bytes, PixelPairLanes);
                const PixelPairLanes alpha = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
                const PixelPairLanes product = v * ((alpha & colour) | one);
                sums += __builtin_convertvector(__builtin_shufflevector(product, product, 0, 1, 2, 3), SumLanes) +
                        __builtin_convertvector(__builtin_shufflevector(product, product, 4, 5, 6, 7), SumLanes);
            }
            // The lanes hold alpha * red, green, blue, then alpha.
            row[column][0] = kExecSide * sums[3], row[column][1] = kExecSide * sums[2],
            row[column][2] = kExecSide * sums[1], row[column][3] = kExecSide * sums[0];
        }
    }

    // Any pixels of a row: each spread over the output columns it overlaps,
    // which are at most two when reducing.
    void share_pixels(uint32_t x_first, uint32_t x_step, uint32_t count, const uint8_t *px, Shares &row) const
    {
        __builtin_memset(row, 0, sizeof row);
        const Span *const columns = block_->columns;
        const uint32_t width = width_;
        if (width >= kExecSide && x_step == 1) {
            // Reducing a whole row or a run of it: the usual case.
            for (const Span *s = columns + x_first, *const end = s + count; s != end; s++, px += 4) {
                const uint32_t a = px[3];
                if (a == 0)
                    continue;
                const uint32_t c0 = a, c1 = a * px[2], c2 = a * px[1], c3 = a * px[0];
                const uint32_t overlap = s->overlap;
                uint32_t *h = row[s->first];
                h[0] += overlap * c0, h[1] += overlap * c1, h[2] += overlap * c2, h[3] += overlap * c3;
                if (overlap < kExecSide) {
                    const uint32_t rest = kExecSide - overlap;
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
            const uint32_t c[4] = {a, a * px[2], a * px[1], a * px[0]};
            const Span s = columns[x];
            uint32_t column = s.first, overlap = s.overlap;
            for (uint32_t rest = kExecSide;;) {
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
        return reinterpret_cast<Sum *>(block_->sums) + out_row * kExecSide * 4;
    }

    // A source row's shares into the output rows it overlaps. The first row
    // to reach an output row sets its sums, so that none need clearing.
    template <class Sum> void add_shares(uint32_t y, const Shares &row)
    {
        const Span s = span_of(y, height_);
        uint32_t out_row = s.first, overlap = s.overlap;
        for (uint32_t rest = kExecSide;;) {
            Sum *const out = sums<Sum>(out_row);
            const uint32_t *shares = &row[0][0];
            if (touched_ >> out_row & 1) {
                for (uint32_t i = 0; i < kExecSide * 4; i++)
                    out[i] += Sum{overlap} * shares[i];
            } else {
                for (uint32_t i = 0; i < kExecSide * 4; i++)
                    out[i] = Sum{overlap} * shares[i];
                touched_ |= uint32_t{1} << out_row;
            }
            rest -= overlap;
            if (rest == 0)
                break;
            out_row++;
            overlap = rest < height_ ? rest : height_;
        }
    }

    // The output pixels from the sums: alpha is their weighted alpha over
    // all the weight, colour their weighted colour over their weighted alpha.
    template <class Sum> void finish()
    {
        const Sum total = Sum(width_) * height_;
        uint8_t *out = block_->out;
        for (uint32_t out_row = 0; out_row < kExecSide; out_row++) {
            // A row no pixel reached is clear.
            const bool touched = touched_ >> out_row & 1;
            const Sum *s = sums<Sum>(out_row);
            for (uint32_t column = 0; column < kExecSide; column++, s += 4, out += 4) {
                const Sum a = touched ? s[0] : 0;
                uint32_t bgra = 0;
                if (a != 0)
                    bgra = uint32_t(round_div(s[1], a)) | uint32_t(round_div(s[2], a)) << 8 |
                           uint32_t(round_div(s[3], a)) << 16 | uint32_t(round_div(a, total)) << 24;
                __builtin_memcpy(out, &bgra, 4);
            }
        }
    }

    struct Block {
        // Weight * alpha, then * blue, green, red, for each output pixel:
        // uint32_t or uint64_t, as the picture's size needs.
        alignas(8) uint8_t sums[kFitPixels * 4 * sizeof(uint64_t)];
        Span columns[kPictureMaxSide]; // span_of each source column
        uint8_t out[kExecSide * kFitRowBytes];
    };

    Files &files_;
    Block *block_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    uint32_t touched_ = 0; // output rows whose sums some pixel has set
    bool narrow_ = false;  // the sums are 32-bit
    bool repeat_ = false;  // the picture is enlarged by repeating its pixels
    static_assert(kExecSide <= 32);
};

} // namespace icon
