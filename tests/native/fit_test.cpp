// icoread-any32.dll's fitting of other sizes to 32 x 32, against pictures
// whose fitted form is known without the formula (blocks that come out
// whole, pixels that come out doubled, one exact-area case by hand) and
// against a slow model of the geometry, on random pictures, through every
// way the fitter takes.
#include "deliver.h"
#include "fit.h"
#include "native_targets.h"
#include "picture_builder.h"
#include "recorder.h"
#include "shared_checks.h"

#include <algorithm>
#include <sstream>
#include <utility>

using namespace icotest;

#if defined(ICOREAD_WITHOUT_LANES)
static_assert(!icon::kVectorLanes, "the tests of the DLL's paths take no vector lanes");
#endif

namespace
{

// The delivered 32-bit image as a picture: its rows come bottom first, as B, G, R, A.
Picture delivered_picture(const Delivery &d)
{
    Picture p(32, 32);
    for (const Call &c : d.calls)
        if (c.kind == Call::Row && c.data.size() == 128)
            for (uint32_t x = 0; x < 32; x++) {
                const uint8_t *q = &c.data[4 * x];
                p.set(x, uint32_t(c.args[0]), q[2], q[1], q[0], q[3]);
            }
    return p;
}

// "have R G B A, want R G B A" at the first pixel that differs in any byte.
std::string compare_exactly(const Picture &have, const Picture &want)
{
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++)
            if (!std::equal(have.at(x, y), have.at(x, y) + 4, want.at(x, y))) {
                const uint8_t *h = have.at(x, y), *w = want.at(x, y);
                std::ostringstream o;
                o << "pixel (" << x << ", " << y << "): have RGBA " << int(h[0]) << " " << int(h[1]) << " " << int(h[2])
                  << " " << int(h[3]) << ", want " << int(w[0]) << " " << int(w[1]) << " " << int(w[2]) << " "
                  << int(w[3]);
                return o.str();
            }
    return "";
}

// The same for a picture as a reader must show it: colour 0 where alpha is 0.
std::string compare_pictures(const Picture &have, Picture want)
{
    for (size_t k = 0; k < want.rgba.size(); k += 4)
        if (want.rgba[k + 3] == 0)
            std::fill(&want.rgba[k], &want.rgba[k + 3], 0);
    return compare_exactly(have, want);
}

// Reads the icon through icoread-any32.dll's image read in memory: a fitted
// image of the right shape, and the picture it shows.
Picture fit(const Bytes &file)
{
    MemoryTarget t(Pick::Nearest32);
    const Delivery d = run_exec(t, t.put("fit.ico", file), file);
    EXPECT_EQ(check_fitted_shape(d), "");
    EXPECT_TRUE(t.files.all_closed()) << "a file or block left behind";
    return delivered_picture(d);
}

uint8_t hashed(uint32_t x, uint32_t y, uint32_t k)
{
    return uint8_t((x * 73 + y * 151 + k * 97 + (x ^ y) * 31) * 2654435761u >> 24);
}

// The fitter's delivery of a w x h picture whose pixels feed hands it.
template <class Feed> Delivery fit_fed(uint32_t w, uint32_t h, Feed feed)
{
    MemoryFiles files;
    Delivery d = record_exec_sized(128, 0, [&](const ExecCallbacks *cb) {
        icon::Fitter<MemoryFiles> fitter(files);
        EXPECT_TRUE(fitter.begin(w, h, icon::PixelOrder::Bgra));
        feed(fitter);
        icon::deliver_fitted_rows(fitter.finished(), *cb);
        return 1;
    });
    EXPECT_TRUE(files.all_closed()) << "the fitter's block is given back";
    EXPECT_EQ(check_fitted_shape(d), "");
    return d;
}

// The same, its rows handed over whole.
Delivery fit_rows(const Picture &pic)
{
    return fit_fed(pic.width, pic.height, [&](icon::Fitter<MemoryFiles> &f) {
        for (uint32_t y = 0; y < pic.height; y++)
            f.pixels(y, 0, 1, pic.width, pic.at(0, y));
    });
}

} // namespace

// Blocks of side / 32 pixels, each of one colour and alpha, come out as that
// colour and alpha, exactly: every source pixel of an output pixel's area is alike.
TEST(Fitting, UniformBlocksComeOutWhole)
{
    struct Case {
        uint32_t side;
        uint16_t bpp;
    };
    for (Case c : {Case{64, 32}, Case{64, 8}, Case{128, 24}, Case{256, 32}, Case{256, 8}, Case{256, 1}}) {
        SCOPED_TRACE(std::to_string(c.side) + " x " + std::to_string(c.side) + " at " + std::to_string(c.bpp));
        const uint32_t block = c.side / 32;
        Picture pic(c.side, c.side), want(32, 32);
        for (uint32_t by = 0; by < 32; by++)
            for (uint32_t bx = 0; bx < 32; bx++) {
                const uint32_t colours = c.bpp == 1 ? 2 : c.bpp == 8 ? 200 : 1u << 24;
                const uint32_t rgb = (bx * 7919u + by * 104729u) % colours * 0x010307u & 0xFFFFFF;
                uint8_t a = hashed(bx, by, 3);
                a = c.bpp == 32 ? (a < 40 ? 0 : a) : (a < 80 ? 0 : 255);
                want.set(bx, by, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a);
                for (uint32_t y = 0; y < block; y++)
                    for (uint32_t x = 0; x < block; x++)
                        pic.set(bx * block + x, by * block + y, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a);
            }
        EXPECT_EQ(compare_pictures(fit(picture_icon(pic, c.bpp).file), want), "");
    }
}

// A 16 x 16 image doubles each pixel, at every depth, as the builder stored
// it: palette colours, an index past a short table as black, 5-5-5 colour,
// and alpha from the mask or from a 32-bit image's own alpha bytes. Smaller
// ones repeat each pixel 32 / side times.
TEST(Fitting, SmallImagesRepeatEachPixel)
{
    struct Case {
        const char *name;
        uint16_t bpp;
        BitmapOptions opt;
        uint32_t side = 16;
    };
    const Case cases[] = {
        {"1 bit", 1, {}},
        {"4 bits", 4, {}},
        {"4 bits, biClrUsed 5", 4, {true, 5}},
        {"8 bits", 8, {}},
        {"8 bits, 3 entries: indices past them are black", 8, {true, 3}},
        {"16 bits, 5-5-5", 16, {}},
        {"24 bits", 24, {}},
        {"32 bits, its own alpha", 32, {}},
        {"32 bits, alpha all 0: the mask", 32, {false, 0}},
        {"8 x 8 at 24 bits", 24, {}, 8},
        {"4 x 4 at 32 bits", 32, {}, 4},
        {"1 x 1 at 32 bits", 32, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool soft = c.bpp == 32 && c.opt.stored_alpha;
        const uint32_t colours = c.bpp == 1 ? 2 : c.bpp == 4 ? 9 : 40;
        const uint32_t side = c.side, repeat = 32 / side;
        Picture pic(side, side);
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++) {
                const uint32_t k = (x * 5 + y * 3 + x * y) % colours;
                uint8_t r = hashed(k, 1, 0), g = hashed(k, 2, 0), b = hashed(k, 3, 0);
                if (c.bpp == 16)
                    r = widened5(r >> 3), g = widened5(g >> 3), b = widened5(b >> 3);
                if (c.bpp > 8) // direct colour: every pixel its own
                    r = uint8_t(r + x), b = uint8_t(b + 16 * y);
                if (c.bpp == 16)
                    r = widened5(r >> 3), b = widened5(b >> 3);
                const uint8_t h = side == 1 ? 200 : hashed(x, y, 9);
                const uint8_t a = soft ? (h < 50 ? 0 : h) : (h < 70 ? 0 : 255);
                pic.set(x, y, r, g, b, a);
            }
        const PictureIcon icon = picture_icon(pic, c.bpp, c.opt);
        Picture want(32, 32);
        for (uint32_t y = 0; y < 32; y++)
            for (uint32_t x = 0; x < 32; x++) {
                const uint8_t *p = icon.shown.at(x / repeat, y / repeat);
                want.set(x, y, p[0], p[1], p[2], p[3]);
            }
        EXPECT_EQ(compare_pictures(fit(icon.file), want), "");
    }
}

// 48 to 32: each output pixel covers 1.5 x 1.5 source pixels. Output column
// 0 spans units [0, 48): source column 0 ([0, 32)) wholly, column 1 ([32,
// 64)) for 16 units; output column 1 spans [48, 96): column 1 for 16 units,
// column 2 wholly. Rows alike. Four pixels at the top left, the rest clear:
//   (0, 0) red, opaque          weight 32 * 32 = 1024 for output (0, 0)
//   (1, 0) green, opaque        16 * 32 = 512 for (0, 0), 512 for (1, 0)
//   (0, 1) blue, alpha 128      32 * 16 = 512 for (0, 0), 512 for (0, 1)
//   (1, 1) white, alpha 0       lends nothing
// Each output pixel's weights add up to 48 * 48 = 2304. For (0, 0):
//   sum of weight * alpha = 1024 * 255 + 512 * 255 + 512 * 128 = 457,216
//   A = round(457,216 / 2304) = round(198.4) = 198
//   R = round(1024 * 255 * 255 / 457,216) = round(145.6) = 146
//   G = round(512 * 255 * 255 / 457,216) = round(72.8) = 73
//   B = round(512 * 128 * 255 / 457,216) = round(36.6) = 37
// (1, 0): only green, 512 * 255 = 130,560: A = round(56.7) = 57, G = 255.
// (0, 1): only blue, 512 * 128 = 65,536: A = round(28.4) = 28, B = 255.
TEST(Fitting, FortyEightByExactArea)
{
    Picture pic(48, 48);
    pic.set(0, 0, 255, 0, 0, 255);
    pic.set(1, 0, 0, 255, 0, 255);
    pic.set(0, 1, 0, 0, 255, 128);
    pic.set(1, 1, 255, 255, 255, 0);
    Picture want(32, 32);
    want.set(0, 0, 146, 73, 37, 198);
    want.set(1, 0, 0, 255, 0, 57);
    want.set(0, 1, 0, 0, 255, 28);
    EXPECT_EQ(compare_pictures(fit(picture_icon(pic, 32).file), want), "");
}

// The fitted picture as its geometry defines it, slowly, in 64-bit integers.
// Output pixel (X, Y) covers [X / 32, (X + 1) / 32) of the picture's width
// and height, source pixel (i, j) covers [i / W, (i + 1) / W) by [j / H, (j +
// 1) / H); counted in 1 / (32 W) and 1 / (32 H), these are [X W, X W + W) and
// [32 i, 32 i + 32). A source pixel weighs the area it shares with the output
// pixel; alpha is the weighted alpha over the output pixel's area (W H in
// those units), colour the alpha-weighted colour over the weighted alpha, both
// rounded to the nearest, a half up; no weighted alpha, no colour.
Picture model_fit(const Picture &pic)
{
    const uint64_t w = pic.width, h = pic.height, area = w * h;
    const auto shared = [](uint64_t lo1, uint64_t hi1, uint64_t lo2, uint64_t hi2) {
        return std::min(hi1, hi2) > std::max(lo1, lo2) ? std::min(hi1, hi2) - std::max(lo1, lo2) : 0;
    };
    const auto nearest = [](uint64_t n, uint64_t d) { return uint8_t(n / d + (2 * (n % d) >= d ? 1 : 0)); };
    Picture out(32, 32);
    for (uint64_t y = 0; y < 32; y++)
        for (uint64_t x = 0; x < 32; x++) {
            uint64_t alpha = 0, colour[3] = {};
            // Only the source pixels that lie under this one can share any of it.
            for (uint64_t j = y * h / 32; j < h && 32 * j < (y + 1) * h; j++)
                for (uint64_t i = x * w / 32; i < w && 32 * i < (x + 1) * w; i++) {
                    const uint8_t *p = pic.at(uint32_t(i), uint32_t(j));
                    const uint64_t weight = shared(x * w, x * w + w, 32 * i, 32 * i + 32) *
                                            shared(y * h, y * h + h, 32 * j, 32 * j + 32) * p[3];
                    alpha += weight;
                    for (uint32_t c = 0; c < 3; c++)
                        colour[c] += weight * p[c];
                }
            uint8_t *o = out.at(uint32_t(x), uint32_t(y));
            o[3] = nearest(alpha, area);
            for (uint32_t c = 0; c < 3 && alpha != 0; c++)
                o[c] = nearest(colour[c], alpha);
        }
    return out;
}

// Every way through the fitter against the model, on random pictures of every
// kind of size: enlarged by repeating pixels (sides dividing 32) and
// otherwise, 32 itself, reduced by whole factors and otherwise, not square,
// enlarged one way and reduced the other, with sums of 32 bits and of 64
// (past 181 x 181 in units of the sides' overlaps); alpha all 0, all 255, either, or
// any, and opaque white, whose sums are the largest; the rows whole, cut
// into pieces in any order, or in Adam7's passes; the pixels B, G, R, A as
// bitmaps give them or R, G, B, A as PNG does.
TEST(Fitting, EveryPathFitsAsTheModel)
{
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {// Sides dividing 32: each pixel repeated.
                          {1, 1},
                          {2, 2},
                          {4, 4},
                          {8, 8},
                          {16, 16},
                          {16, 8},
                          {1, 32},
                          {32, 32},
                          // Enlarged otherwise.
                          {3, 3},
                          {5, 7},
                          {24, 24},
                          {31, 31},
                          {20, 12},
                          {7, 23},
                          // Reduced by whole factors, an odd one (3) and one way only (1) too.
                          {64, 64},
                          {128, 128},
                          {256, 256},
                          {64, 128},
                          {96, 96},
                          {384, 64},
                          {32, 64},
                          {64, 32},
                          {1024, 3},
                          {1024, 1024},
                          // Reduced otherwise: the odd pixel out at either end of a row, the
                          // most pixels of 32-bit sums and the fewest of 64-bit ones, in
                          // units of one (odd sides) and of 2 (see unit_of).
                          {33, 33},
                          {37, 64},
                          {47, 3},
                          {48, 48},
                          {63, 48},
                          {95, 95},
                          {100, 100},
                          {181, 181},
                          {183, 183},
                          {362, 362},
                          {366, 366},
                          {300, 23},
                          {40, 300},
                          {1023, 1023},
                          {1023, 48},
                          {1, 1024},
                          {1000, 33},
                          // Enlarged one way, reduced the other.
                          {16, 48},
                          {48, 16},
                          {7, 1024},
                          {300, 1}};
    enum Alpha { Clear, Opaque, Either, Any, White, kAlphas };
    enum Feed { Whole, Pieces, Adam7, kFeeds };
    const char *const alpha_names[] = {"alpha 0", "alpha 255", "alpha 0 or 255", "any alpha",
                                       "opaque white: the largest sums"};
    const char *const feed_names[] = {"whole rows", "rows in pieces", "Adam7 passes"};
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint32_t seed = 7;
    const auto random = [&](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return uint32_t(uint64_t{seed} * below >> 32);
    };
    for (const Size size : sizes)
        for (uint32_t alpha = 0; alpha < kAlphas; alpha++)
            for (uint32_t feed = 0; feed < kFeeds; feed++) {
                // The largest pictures once for each way of feeding.
                if (uint64_t{size.w} * size.h > 100000 && alpha != (feed + size.w) % kAlphas)
                    continue;
                const bool rgba = (alpha + feed + size.h) % 2 == 0;
                SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + ", " + alpha_names[alpha] +
                             ", " + feed_names[feed] + (rgba ? ", R, G, B, A" : ", B, G, R, A"));
                Picture pic(size.w, size.h);
                for (uint32_t y = 0; y < size.h; y++)
                    for (uint32_t x = 0; x < size.w; x++) {
                        const uint32_t a = alpha == Clear    ? 0
                                           : alpha == Opaque ? 255
                                           : alpha == Either ? 255 * random(2)
                                           : random(4) == 0  ? 255 * random(2)
                                                             : random(256);
                        if (alpha == White)
                            pic.set(x, y, 255, 255, 255, 255);
                        else
                            pic.set(x, y, uint8_t(random(256)), uint8_t(random(256)), uint8_t(random(256)), uint8_t(a));
                    }
                // The pixels in the order the fitter is told.
                Picture handed = pic;
                if (!rgba)
                    for (size_t k = 0; k < handed.rgba.size(); k += 4)
                        std::swap(handed.rgba[k], handed.rgba[k + 2]);
                const auto pixels = [&](icon::Fitter<MemoryFiles> &f, uint32_t y, uint32_t x0, uint32_t dx,
                                        uint32_t count) {
                    Bytes run;
                    for (uint32_t k = 0; k < count; k++)
                        run.insert(run.end(), handed.at(x0 + k * dx, y), handed.at(x0 + k * dx, y) + 4);
                    f.pixels(y, x0, dx, count, run.data());
                };
                MemoryFiles files;
                const Delivery d = record_exec_sized(128, 0, [&](const ExecCallbacks *cb) {
                    icon::Fitter<MemoryFiles> f(files);
                    EXPECT_TRUE(f.begin(size.w, size.h, rgba ? icon::PixelOrder::Rgba : icon::PixelOrder::Bgra));
                    if (feed == Whole) {
                        for (uint32_t y = 0; y < size.h; y++)
                            f.pixels(y, 0, 1, size.w, handed.at(0, y));
                    } else if (feed == Pieces) {
                        // Bottom row first, each cut in up to three runs, the last first.
                        for (uint32_t y = size.h; y-- > 0;) {
                            const uint32_t a = random(size.w + 1), b = a + random(size.w - a + 1);
                            pixels(f, y, b, 1, size.w - b);
                            pixels(f, y, a, 1, b - a);
                            pixels(f, y, 0, 1, a);
                        }
                    } else {
                        for (const Pass &p : adam7)
                            for (uint32_t y = p.y0; y < size.h; y += p.dy)
                                if (p.x0 < size.w)
                                    pixels(f, y, p.x0, p.dx, (size.w - p.x0 + p.dx - 1) / p.dx);
                    }
                    icon::deliver_fitted_rows(f.finished(), *cb);
                    return 1;
                });
                EXPECT_TRUE(files.all_closed()) << "the fitter's block is given back";
                ASSERT_EQ(check_fitted_shape(d), "");
                ASSERT_EQ(compare_exactly(delivered_picture(d), model_fit(pic)), "");
            }
}

// The weights of an output pixel's source rows add up to the picture's
// height H, for every output row. So a picture whose pixels change only
// from column to column has, at any height, H times the sums it has at
// height 32 over H times the weight, and comes out exactly as there; the
// same across, for one that changes only from row to row. Heights and
// widths that split rows and columns unevenly, enlarged and reduced, with
// sums of 32 and of 64 bits (999 by 37 and longer: odd sides count in units
// of one).
TEST(Fitting, StripesComeOutAlikeAtAnyLength)
{
    const auto stripe = [](uint32_t i, uint32_t k) { return k == 3 && i % 7 == 2 ? uint8_t(0) : hashed(i, k, 5); };
    // Stripes that change across (along x), or down (along y).
    const auto striped = [&](uint32_t w, uint32_t h, bool changing_across) {
        Picture p(w, h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t i = changing_across ? x : y;
                p.set(x, y, stripe(i, 0), stripe(i, 1), stripe(i, 2), stripe(i, 3));
            }
        return p;
    };
    const auto across = [&](uint32_t w, uint32_t h) { return striped(w, h, true); };
    const auto down = [&](uint32_t w, uint32_t h) { return striped(w, h, false); };
    for (uint32_t side : {37u, 300u, 999u})
        for (uint32_t length : {5u, 37u, 100u, 181u, 200u}) {
            SCOPED_TRACE(std::to_string(side) + " by " + std::to_string(length));
            EXPECT_EQ(compare(fit_rows(across(side, length)), fit_rows(across(side, 32))), "") << "changing across";
            EXPECT_EQ(compare(fit_rows(down(length, side)), fit_rows(down(32, side))), "") << "changing down";
        }
}

// The delivery of each output row from its sums rounds as round_div does,
// in lanes natively and by reciprocals as the DLL does: at the extremes the
// sums can reach (no alpha, all of it, the most pixels whose sums are
// 32-bit), at quotients of exactly a half, just below and just above one,
// and at random sums.
TEST(Fitting, FinishRoundsAsRoundDiv)
{
    uint32_t seed = 25;
    const auto random = [&](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return uint32_t(uint64_t{seed} * below >> 32);
    };
    using Finish = void (*)(const uint32_t *, uint32_t, uint8_t *);
    const std::pair<const char *, Finish> ways[] = {{"natively", icon::finish_row<uint32_t>},
                                                    {"plainly", icon::finish_row_plainly<uint32_t>}};
    for (const auto &[way, finish] : ways)
        for (uint32_t total : {1u, 2u, 3u, 1024u, 2304u, 32761u, icon::kNarrowMostPixels})
            for (uint32_t round = 0; round < 64; round++) {
                SCOPED_TRACE(std::string(way) + ", W x H " + std::to_string(total) + ", round " +
                             std::to_string(round));
                const uint32_t most = 255 * total;
                uint32_t sums[32][4];
                for (uint32_t x = 0; x < 32; x++) {
                    // Alpha: 0, 1, the most, a quotient ending in a half (when
                    // total is even) or one either side of it, else random.
                    const uint32_t half = total / 2 + total * random(255);
                    const uint32_t alphas[] = {0, 1, most, half, half == 0 ? 0 : half - 1, half + 1, 1 + random(most)};
                    const uint32_t a = round == 0 ? alphas[x % 7] : alphas[std::min(x % 16, 6u)];
                    // Colour: 0, the most, a half or one either side, else random.
                    const uint32_t colour_half = a / 2 + a * random(255);
                    const uint32_t colours[] = {0, 255 * a, colour_half, colour_half - 1, colour_half + 1};
                    for (uint32_t c = 0; c < 3; c++) {
                        const uint32_t k = (x + c + round) % 8;
                        sums[x][c] = a == 0 ? 0 : k < 5 ? std::min(colours[k], 255 * a) : random(255 * a + 1);
                    }
                    sums[x][3] = a;
                }
                uint8_t out[128];
                finish(&sums[0][0], total, out);
                for (uint32_t x = 0; x < 32; x++) {
                    const uint64_t a = sums[x][3];
                    const auto want = [&](uint64_t n, uint64_t d) { return a == 0 ? 0 : int(icon::round_div(n, d)); };
                    const int have_bgra[4] = {out[4 * x], out[4 * x + 1], out[4 * x + 2], out[4 * x + 3]};
                    const int want_bgra[4] = {want(sums[x][0], a), want(sums[x][1], a), want(sums[x][2], a),
                                              want(a, total)};
                    for (uint32_t c = 0; c < 4; c++)
                        EXPECT_EQ(have_bgra[c], want_bgra[c])
                            << "pixel " << x << " byte " << c << " (B, G, R, A) of sums " << sums[x][0] << " "
                            << sums[x][1] << " " << sums[x][2] << " " << a << ": have " << have_bgra[c] << ", want "
                            << want_bgra[c];
                }
            }
}

// The fitted path takes two blocks, the picture and the sums; refused when
// the system has no memory for either, with nothing handed over and
// everything given back.
TEST(Fitting, NoMemoryRefusesAndLeavesNothing)
{
    for (uint16_t bpp : {8, 32}) {
        Picture pic(48, 48);
        const Bytes file = picture_icon(pic, bpp).file;
        MemoryTarget whole(Pick::Nearest32);
        EXPECT_EQ(run_exec(whole, whole.put("fit.ico", file), file).result, 1);
        EXPECT_EQ(whole.files.allocations, 2);
        EXPECT_TRUE(whole.files.all_closed());
        for (int failing = 0; failing < whole.files.allocations; failing++) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " fails at " + std::to_string(bpp) + " bpp");
            MemoryTarget t(Pick::Nearest32);
            t.files.failing_allocation = failing;
            const Delivery d = run_exec(t, t.put("fit.ico", file), file);
            EXPECT_EQ(d.result, 0);
            EXPECT_TRUE(d.calls.empty()) << "have " << d.calls.size() << " callbacks, want none";
            EXPECT_TRUE(t.files.all_closed()) << "a file or block left behind";
        }
    }
}

// PNG images, in an icon or as a PNG file under an icon's name, come out as
// the builder encoded them: unchanged at 32 x 32 (colour 0 where alpha is 0),
// doubled at 16 x 16, each block whole at 64 x 64. The picture's size is
// IHDR's, whatever the directory says.
TEST(Fitting, PngImagesComeOutAsEncoded)
{
    struct Case {
        const char *name;
        PngSpec spec;
        bool in_icon;
        uint8_t entry_side; // the directory's, in an icon
    };
    auto spec = [](uint32_t side, uint8_t color_type, uint8_t depth, bool adam7) {
        PngSpec s;
        s.width = s.height = side;
        s.color_type = color_type;
        s.depth = depth;
        s.adam7 = adam7;
        s.seed = 0x5C;
        s.filters = {0, 1, 2, 3, 4};
        return s;
    };
    PngSpec blocks = spec(64, kPngRgba, 8, false);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++)
            for (uint32_t k = 0; k < 4; k++)
                blocks.samples.push_back(k == 3 && (x / 2 + y / 2) % 5 == 0 ? 0 : hashed(x / 2, y / 2, k));
    const Case cases[] = {
        {"32 x 32 RGBA in an icon", spec(32, kPngRgba, 8, false), true, 32},
        {"32 x 32 under a 48 x 48 entry", spec(32, kPngRgba, 8, false), true, 48},
        {"16 x 16 palette, interlaced, in an icon", spec(16, kPngPalette, 4, true), true, 16},
        {"16 x 16 grey + alpha at 16 bits, a PNG file", spec(16, kPngGreyAlpha, 16, false), false, 0},
        {"64 x 64 of 2 x 2 blocks, a PNG file", blocks, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BuiltPng png = build_png(c.spec);
        Bytes file = png.file();
        if (c.in_icon) {
            IconImage small = image_at_depth(8, 16), entry = image_at_depth(32, c.entry_side);
            entry.body = file;
            file = icon_file({small, entry});
        }
        const uint32_t step = png.width == 64 ? 2 : 1, repeat = png.width == 16 ? 2 : 1;
        Picture want(32, 32);
        for (uint32_t y = 0; y < 32; y++)
            for (uint32_t x = 0; x < 32; x++) {
                const uint8_t *p = &png.rgba[((y * step / repeat) * png.width + x * step / repeat) * 4];
                want.set(x, y, p[0], p[1], p[2], p[3]);
            }
        EXPECT_EQ(compare_pictures(fit(file), want), "");
        MemoryTarget t(Pick::Nearest32);
        HostWord result = 0;
        const SizeReport size = query_size(t, t.put("png.ico", file), &result);
        EXPECT_TRUE(size == (SizeReport{1, 32, 32, 32})) << "size: have " << describe(size);
    }
}
