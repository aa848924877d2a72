// icoread-any32.dll's fitting of other sizes to 32 x 32, against pictures
// whose fitted form is known without the formula: blocks that come out
// whole, pixels that come out doubled, and one exact-area case by hand.
#include "deliver.h"
#include "fit.h"
#include "native_targets.h"
#include "picture_builder.h"
#include "recorder.h"
#include "shared_checks.h"

#include <sstream>
#include <utility>

using namespace icotest;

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

// "have X, want Y" at the first pixel that differs: alpha everywhere, colour
// where the wanted alpha is not 0 (and 0 where it is).
std::string compare_pictures(const Picture &have, const Picture &want)
{
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            const uint8_t *h = have.at(x, y), *w = want.at(x, y);
            const uint8_t zero[4] = {0, 0, 0, 0};
            const uint8_t *wc = w[3] ? w : zero;
            if (h[3] != w[3] || h[0] != wc[0] || h[1] != wc[1] || h[2] != wc[2]) {
                std::ostringstream o;
                o << "pixel (" << x << ", " << y << "): have RGBA " << int(h[0]) << " " << int(h[1]) << " " << int(h[2])
                  << " " << int(h[3]) << ", want " << int(wc[0]) << " " << int(wc[1]) << " " << int(wc[2]) << " "
                  << int(w[3]);
                return o.str();
            }
        }
    return "";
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
        EXPECT_TRUE(fitter.begin(w, h));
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

// The sums do not depend on the order in which pixels come, nor on whether
// they come as whole rows or as an interlaced decoder's passes hand them over.
TEST(Fitting, PixelsInAnyOrderSumAlike)
{
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (uint32_t w : {1u, 7u, 37u, 300u})
        for (uint32_t h : {1u, 23u, 64u}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            Picture pic(w, h);
            for (uint8_t &b : pic.rgba)
                b = hashed(uint32_t(&b - pic.rgba.data()), w, h);
            auto deliver = [&](bool interlaced) {
                MemoryFiles files;
                Delivery d = record_exec_sized(128, 0, [&](const ExecCallbacks *cb) {
                    icon::Fitter<MemoryFiles> fitter(files);
                    EXPECT_TRUE(fitter.begin(w, h));
                    if (!interlaced) {
                        for (uint32_t y = h; y-- > 0;)
                            fitter.pixels(y, 0, 1, w, pic.at(0, y));
                    } else {
                        for (const Pass &p : adam7)
                            for (uint32_t y = p.y0; y < h; y += p.dy) {
                                Bytes row;
                                for (uint32_t x = p.x0; x < w; x += p.dx)
                                    row.insert(row.end(), pic.at(x, y), pic.at(x, y) + 4);
                                if (!row.empty())
                                    fitter.pixels(y, p.x0, p.dx, uint32_t(row.size() / 4), row.data());
                            }
                    }
                    icon::deliver_fitted_rows(fitter.finished(), *cb);
                    return 1;
                });
                EXPECT_TRUE(files.all_closed()) << "the fitter's block is given back";
                return d;
            };
            const Delivery rows = deliver(false);
            EXPECT_EQ(check_fitted_shape(rows), "");
            EXPECT_EQ(compare(deliver(true), rows), "");
        }
}

// Whole rows take a quicker way than pixels handed over one at a time, for
// each output column the pixels it overlaps, two at a time: the same sums,
// for a column of one pixel (32), of two (48, 64), of three or more, with
// the odd one out at either end of the row (33, 95, 1023), and the most.
TEST(Fitting, WholeRowsSumAsPixelByPixel)
{
    for (uint32_t w : {32u, 33u, 47u, 48u, 63u, 64u, 95u, 96u, 1023u, 1024u})
        for (uint32_t h : {3u, 48u}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            Picture pic(w, h);
            for (uint8_t &b : pic.rgba)
                b = hashed(uint32_t(&b - pic.rgba.data()), w, h);
            for (uint32_t y = 0; y < h; y += 2)
                for (uint32_t x = y % 5; x < w; x += 5)
                    pic.at(x, y)[3] = 0;
            const Delivery singly = fit_fed(w, h, [&](icon::Fitter<MemoryFiles> &f) {
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = w; x-- > 0;)
                        f.pixels(y, x, 1, 1, pic.at(x, y));
            });
            EXPECT_EQ(compare(fit_rows(pic), singly), "");
        }
}

// The weights of an output pixel's source rows add up to the picture's
// height H, for every output row. So a picture whose pixels change only
// from column to column has, at any height, H times the sums it has at
// height 32 over H times the weight, and comes out exactly as there; the
// same across, for one that changes only from row to row. Heights and
// widths that split rows and columns unevenly, enlarged and reduced, with
// sums of 32 and of 64 bits.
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
    for (uint32_t side : {37u, 300u})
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
