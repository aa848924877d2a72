// The PNG decoder of the second plug-in, on files from the PNG builder, whose
// pictures (R, G, B, A) the decoded B, G, R, A must equal pixel for pixel, in
// the rows the builder laid out.
#include "forward_reader.h"
#include "icon_layout.h"
#include "memory_files.h"
#include "png_builder.h"
#include "png_checks.h"
#include "png_decode.h"
#include "read_end_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace icotest;
using icon::ReadEnd;

namespace
{

std::string row_text(const PngRow &r)
{
    return "(y " + std::to_string(r.y) + ", x " + std::to_string(r.x0) + " step " + std::to_string(r.dx) + ", " +
           std::to_string(r.count) + " pixels)";
}

// Keeps the whole picture, for checking: each pixel's B, G, R, A from the
// R, G, B, A the decoder handed over, how often it came, and the rows as they
// came.
struct RecordingSink {
    bool accept = true;
    int begins = 0;
    uint32_t width = 0, height = 0;
    Bytes bgra;
    std::vector<int> times;
    std::vector<PngRow> rows;
    std::string fault; // the first row outside the picture, or before begin

    bool begin(uint32_t w, uint32_t h, icon::PixelOrder order)
    {
        begins++;
        if (order != icon::PixelOrder::Rgba && fault.empty())
            fault = "pixels declared B, G, R, A, want PNG's R, G, B, A";
        width = w;
        height = h;
        bgra.assign(size_t(w) * h * 4, 0);
        times.assign(size_t(w) * h, 0);
        return accept;
    }
    void pixels(uint32_t y, uint32_t x0, uint32_t dx, uint32_t count, const uint8_t *px)
    {
        const PngRow r{y, x0, dx, count};
        rows.push_back(r);
        if (begins != 1 || y >= height || count == 0 || dx == 0 || x0 + uint64_t(count - 1) * dx >= width) {
            if (fault.empty())
                fault = "row " + row_text(r) + " outside the picture or before begin";
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            const size_t at = size_t(y) * width + x0 + i * dx;
            const uint8_t *const p = px + 4 * i;
            const uint8_t b_g_r_a[4] = {p[2], p[1], p[0], p[3]};
            std::copy(b_g_r_a, b_g_r_a + 4, bgra.begin() + long(4 * at));
            times[at]++;
        }
    }
};

struct ReadBuffer {
    uint8_t bytes[icon::kRowBufferBytes];
};

// The decoder as the image read calls it: on a reader that has passed over
// `before` bytes and recognised the signature with a peek. The file is closed
// when it returns.
template <class Files> ReadEnd decode(Files &files, const Bytes &file, RecordingSink &sink, uint32_t before = 0)
{
    files.files["p.png"] = file;
    auto buf = std::make_unique<ReadBuffer>();
    icon::Reader r(files, "p.png", buf->bytes);
    if (!r.opened())
        return ReadEnd::NotOpened;
    r.skip(before);
    if (!icon::png::is_signature(r.peek(icon::png::kSignatureBytes)))
        return ReadEnd::RefusedPngHeader;
    return icon::decode_png(files, r, sink);
}

std::string pixel_text(const uint8_t *p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

// Empty when the decoder read the built picture: begun once with its size,
// its rows in the order the image data holds them, each pixel once, as the
// builder's colour and alpha in the order B, G, R, A.
std::string compare(ReadEnd end, const RecordingSink &sink, const BuiltPng &want)
{
    if (end != ReadEnd::Read)
        return "have " + end_name(end) + ", want Read";
    if (sink.begins != 1 || sink.width != want.width || sink.height != want.height)
        return "begin: have " + std::to_string(sink.begins) + " calls, " + std::to_string(sink.width) + " x " +
               std::to_string(sink.height) + ", want 1 call, " + std::to_string(want.width) + " x " +
               std::to_string(want.height);
    if (!sink.fault.empty())
        return sink.fault;
    for (size_t i = 0; i < std::max(sink.rows.size(), want.rows.size()); i++)
        if (i >= sink.rows.size() || i >= want.rows.size() || !(sink.rows[i] == want.rows[i]))
            return "row " + std::to_string(i) + ": have " + (i < sink.rows.size() ? row_text(sink.rows[i]) : "none") +
                   ", want " + (i < want.rows.size() ? row_text(want.rows[i]) : "none");
    for (uint32_t y = 0; y < want.height; y++)
        for (uint32_t x = 0; x < want.width; x++) {
            const size_t at = size_t(y) * want.width + x;
            const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (sink.times[at] != 1)
                return where + ": have " + std::to_string(sink.times[at]) + " deliveries, want 1";
            const uint8_t *const w = &want.rgba[4 * at];
            const uint8_t want_bgra[4] = {w[2], w[1], w[0], w[3]};
            if (!std::equal(want_bgra, want_bgra + 4, sink.bgra.begin() + long(4 * at)))
                return where + ": have B, G, R, A " + pixel_text(&sink.bgra[4 * at]) + ", want " +
                       pixel_text(want_bgra);
        }
    return "";
}

// Decodes the built file in memory and compares; the file closed and every block released.
std::string decode_and_compare(const BuiltPng &png, uint32_t largest_read = ~0u)
{
    MemoryFiles files;
    files.largest_read = largest_read;
    RecordingSink sink;
    const ReadEnd end = decode(files, png.file(), sink);
    std::string diff = compare(end, sink, png);
    if (diff.empty() && !files.all_closed())
        diff = "left the file open or a block unreleased";
    return diff;
}

struct Pair {
    uint8_t color_type, depth;
};
const Pair kAllowedPairs[] = {{kPngGrey, 1},       {kPngGrey, 2},    {kPngGrey, 4},    {kPngGrey, 8},
                              {kPngGrey, 16},      {kPngRgb, 8},     {kPngRgb, 16},    {kPngPalette, 1},
                              {kPngPalette, 2},    {kPngPalette, 4}, {kPngPalette, 8}, {kPngGreyAlpha, 8},
                              {kPngGreyAlpha, 16}, {kPngRgba, 8},    {kPngRgba, 16}};

std::string pair_name(uint8_t color_type, uint8_t depth, bool adam7)
{
    return "type " + std::to_string(color_type) + " at " + std::to_string(depth) + (adam7 ? ", Adam7" : "");
}

PngSpec spec_of(uint8_t color_type, uint8_t depth, uint32_t width = 5, uint32_t height = 4, bool adam7 = false)
{
    PngSpec s;
    s.color_type = color_type;
    s.depth = depth;
    s.width = width;
    s.height = height;
    s.adam7 = adam7;
    return s;
}

} // namespace

// Every pair of depth and colour type the format allows, whole and
// interlaced, at sizes that leave passes empty and bytes part-filled, with the
// filter types taking turns over the scanlines.
TEST(PngDecode, EveryColourTypeDepthAndInterlace)
{
    const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {33, 9}};
    for (const Pair &p : kAllowedPairs)
        for (bool adam7 : {false, true})
            for (const auto &size : sizes) {
                PngSpec s = spec_of(p.color_type, p.depth, size[0], size[1], adam7);
                s.filters = {4, 3, 2, 1, 0};
                s.seed = uint8_t(size[0] + p.depth);
                SCOPED_TRACE(pair_name(p.color_type, p.depth, adam7) + ", " + std::to_string(size[0]) + " x " +
                             std::to_string(size[1]));
                EXPECT_EQ(decode_and_compare(build_png(s)), "");
            }
}

// Each filter type on every scanline, the first ones against zeros above, at
// each distance the filters look back: 1, 2, 3, 4, 6 and 8 bytes.
TEST(PngDecode, EveryFilterAtEveryPixelSize)
{
    const Pair pairs[] = {{kPngGrey, 1},       {kPngPalette, 8}, {kPngGrey, 16}, {kPngRgb, 8},
                          {kPngGreyAlpha, 16}, {kPngRgb, 16},    {kPngRgba, 16}};
    for (const Pair &p : pairs)
        for (uint8_t filter = 0; filter <= 4; filter++)
            for (bool adam7 : {false, true}) {
                PngSpec s = spec_of(p.color_type, p.depth, 17, 6, adam7);
                s.filters = {filter};
                SCOPED_TRACE(pair_name(p.color_type, p.depth, adam7) + ", filter " + std::to_string(filter));
                EXPECT_EQ(decode_and_compare(build_png(s)), "");
            }
}

// How check_unfilter() hands its lines over: all at once, as the decoder
// does, or one scanline at a time.
enum class Handing { Lines, EachLine };

// The filters on both paths, the vector lanes the native build decodes with
// and the loops over words and bytes of the i386 DLL, handed over either way:
// lines of random bytes filtered by the builder's encoder are undone to what
// it was given, at each distance the filters look back, at widths that fill
// whole words and lanes and widths that leave bytes over, with each filter
// type throughout, mixed, and in runs of Paeth of every length up to past the
// most scanlines the lanes take at once, in ramps that make Paeth's ties.
template <bool Lanes> std::string check_unfilter(Handing handing)
{
    const std::vector<std::vector<uint8_t>> patterns = {{0},         {1}, {2}, {3}, {4}, {4, 4, 1, 4, 3, 4, 4, 2, 0, 4},
                                                        {4, 4, 4, 2}};
    std::string failures;
    for (uint32_t distance : {1u, 2u, 3u, 4u, 6u, 8u})
        for (uint32_t width : {1u, 2u, 3u, 5u, 9u, 17u, 33u})
            for (const std::vector<uint8_t> &types : patterns)
                for (int ramp = 0; ramp <= 3; ramp++) {
                    // Random bytes, or 128 + sx * x + sy * y: slopes that tie b with c, a with c, and all three.
                    const int slopes[][2] = {{0, 0}, {-2, 1}, {1, -2}, {-1, 1}};
                    const int sx = slopes[ramp][0], sy = slopes[ramp][1];
                    const uint32_t n = distance * width, line = n + 1, count = 11;
                    std::vector<Bytes> raw(count + 1, Bytes(n, 0)); // raw[0] is the zeros above
                    for (uint32_t k = 1; k <= count; k++)
                        for (uint32_t i = 0; i < n; i++)
                            raw[k][i] =
                                ramp ? uint8_t(128 + sx * int(i / distance) + sy * int(k) + 5 * int(i % distance))
                                     : uint8_t((k * 0x9E3779B1u + i * 0x85EBCA77u + width) >> 24);
                    Bytes lines(size_t(line) * (count + 1), 0);
                    for (uint32_t k = 1; k <= count; k++) {
                        const uint8_t type = types[(k - 1) % types.size()];
                        lines[size_t(k) * line] = type;
                        const Bytes filtered = filter_scanline(type, raw[k], raw[k - 1], distance);
                        std::copy(filtered.begin(), filtered.end(), lines.begin() + long(k * line + 1));
                    }
                    bool undone = true;
                    if (handing == Handing::Lines)
                        undone = icon::png::unfilter_lines<Lanes>(lines.data(), count, line, distance);
                    for (uint32_t k = 1; handing == Handing::EachLine && k <= count; k++) {
                        uint8_t *const row = lines.data() + size_t(k) * line;
                        undone = undone && icon::png::unfilter<Lanes>(row[0], row + 1, row + 1 - line, n, distance);
                    }
                    const std::string where = "distance " + std::to_string(distance) + ", width " +
                                              std::to_string(width) + ", ramp " + std::to_string(ramp) + ", ";
                    if (!undone) {
                        failures += where + "refused; ";
                        continue;
                    }
                    for (uint32_t k = 1; k <= count; k++)
                        for (uint32_t i = 0; i < n; i++)
                            if (lines[size_t(k) * line + 1 + i] != raw[k][i] && failures.size() < 400)
                                failures += where + "line " + std::to_string(k) + " (type " +
                                            std::to_string(lines[size_t(k) * line]) + ") byte " + std::to_string(i) +
                                            ": have " + std::to_string(lines[size_t(k) * line + 1 + i]) + ", want " +
                                            std::to_string(raw[k][i]) + "; ";
                }
    return failures;
}

TEST(PngDecode, FiltersOnBothPaths)
{
    EXPECT_EQ(check_unfilter<true>(Handing::Lines), "") << "vector lanes, lines at once";
    EXPECT_EQ(check_unfilter<true>(Handing::EachLine), "") << "vector lanes, a line at a time";
    EXPECT_EQ(check_unfilter<false>(Handing::Lines), "") << "words and bytes, lines at once";
    EXPECT_EQ(check_unfilter<false>(Handing::EachLine), "") << "words and bytes, a line at a time";
}

// The fast forms of the filters' rules against the rules as stated: Paeth
// compared without distances, in plain integers and in lanes of bytes, over
// every a, b and c; the word forms of the byte sums and Average over every
// pair of bytes in each byte of a word, beside bytes that could carry into it.
TEST(PngDecode, FastFormsOfTheFilterRules)
{
    using namespace icon::png;
    std::string failures;
    auto fail = [&](const std::string &what, uint32_t have, uint32_t want) {
        if (failures.size() < 300)
            failures += what + ": have " + std::to_string(have) + ", want " + std::to_string(want) + "; ";
    };
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t b = 0; b < 256; b++) {
            icon::ByteLanes as, bs, cs;
            for (uint32_t c = 0; c < 256; c++) {
                const uint32_t want = paeth(a, b, c);
                if (paeth_by_thirds(a, b, c) != want)
                    fail("paeth_by_thirds(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) +
                             ")",
                         paeth_by_thirds(a, b, c), want);
                as[c % 16] = uint8_t(a), bs[c % 16] = uint8_t(b), cs[c % 16] = uint8_t(c);
                if (c % 16 != 15)
                    continue;
                const icon::ByteLanes lanes = plus_paeth_in_byte_lanes(icon::ByteLanes{}, as, bs, cs);
                for (uint32_t k = 0; k < 16; k++)
                    if (lanes[k] != paeth(a, b, c - 15 + k))
                        fail("plus_paeth_in_byte_lanes(0, " + std::to_string(a) + ", " + std::to_string(b) + ", " +
                                 std::to_string(c - 15 + k) + ")",
                             lanes[k], paeth(a, b, c - 15 + k));
            }
        }
    for (uint32_t x = 0; x < 256; x++)
        for (uint32_t y = 0; y < 256; y++)
            for (uint32_t shift = 0; shift < 32; shift += 8) {
                // The bytes beside: all ones in one word, so that a carry out of (x, y) would show.
                const uint32_t beside = ~(0xFFu << shift), wx = x << shift | beside,
                               wy = y << shift | (beside & 0x01FF01FF);
                const uint32_t sum = byte_by_byte(wx, wy, [](uint32_t p, uint32_t q) { return p + q; });
                if (add_bytes(wx, wy) != sum)
                    fail("add_bytes(" + std::to_string(wx) + ", " + std::to_string(wy) + ")", add_bytes(wx, wy), sum);
                const uint32_t mean = byte_by_byte(wx, wy, average);
                if (average_bytes(wx, wy) != mean)
                    fail("average_bytes(" + std::to_string(wx) + ", " + std::to_string(wy) + ")", average_bytes(wx, wy),
                         mean);
            }
    EXPECT_EQ(failures, "");
}

// Paeth's ties: in a ramp v = base + sx * x + sy * y every byte's neighbours
// are a = c + sy, b = c + sx, so slopes of (-2, 1) tie b with c, (1, -2) a
// with c, (1, 1) a with b, and (-1, 1) all three; the encoder chose by the
// format's order (a, then b, then c). Each sample of a pixel has its own ramp.
TEST(PngDecode, PaethTies)
{
    const int slopes[][2] = {{-2, 1}, {1, -2}, {1, 1}, {-1, 1}, {2, -1}};
    for (const Pair p : {Pair{kPngGrey, 8}, Pair{kPngGreyAlpha, 8}, Pair{kPngRgb, 8}, Pair{kPngRgba, 8}})
        for (bool adam7 : {false, true}) {
            PngSpec s = spec_of(p.color_type, p.depth, 40, 9, adam7);
            s.filters = {4};
            const uint32_t channels = png_channels(p.color_type);
            for (uint32_t y = 0; y < s.height; y++)
                for (uint32_t x = 0; x < s.width; x++)
                    for (uint32_t c = 0; c < channels; c++) {
                        const int *slope = slopes[(c + y / 3) % 5];
                        s.samples.push_back(uint32_t(128 + slope[0] * int(x) + slope[1] * int(y)));
                    }
            SCOPED_TRACE(pair_name(p.color_type, p.depth, adam7));
            EXPECT_EQ(decode_and_compare(build_png(s)), "");
        }
}

// tRNS: alphas for the entries it lists, a colour compared at full depth, and
// any other length ignored.
TEST(PngDecode, Transparency)
{
    struct Case {
        std::string name;
        PngSpec spec;
    };
    auto palette = [](uint8_t depth, int entries, uint32_t alphas) {
        PngSpec s = spec_of(kPngPalette, depth, 19, 7);
        s.palette_entries = entries;
        s.palette_alpha = true;
        s.trns_entries = alphas;
        return s;
    };
    auto keyed = [](uint8_t type, uint8_t depth, std::vector<uint32_t> key) {
        PngSpec s = spec_of(type, depth, 19, 7);
        s.key = std::move(key);
        return s;
    };
    const std::vector<Case> cases = {
        {"palette: 5 alphas of 20 entries", palette(8, 20, 5)},
        {"palette: 256 alphas of 256 entries", palette(8, 256, 256)},
        {"palette: an alpha for each of 16", palette(4, 16, 16)},
        {"palette: tRNS of no entries", palette(2, 4, 0)},
        {"grey 1-bit key", keyed(kPngGrey, 1, {1})},
        {"grey 2-bit key", keyed(kPngGrey, 2, {2})},
        {"grey 4-bit key", keyed(kPngGrey, 4, {9})},
        {"grey 8-bit key", keyed(kPngGrey, 8, {200})},
        {"grey 16-bit key, compared at 16 bits", keyed(kPngGrey, 16, {0x1234})},
        {"RGB 8-bit key", keyed(kPngRgb, 8, {10, 20, 30})},
        {"RGB 16-bit key, compared at 16 bits", keyed(kPngRgb, 16, {0x1111, 0x2222, 0x3333})},
        // Bits above the sample depth do not count.
        {"grey 2-bit key 0x0106 is 2", keyed(kPngGrey, 2, {0x0106})},
        {"grey 4-bit key 0x19 is 9", keyed(kPngGrey, 4, {0x19})},
        {"grey 8-bit key 0x01C8 is 0xC8", keyed(kPngGrey, 8, {0x01C8})},
        {"RGB 8-bit key with high bits", keyed(kPngRgb, 8, {0x100A, 0x8014, 0xFF1E})},
        {"RGB 16-bit key: all 16 bits count", keyed(kPngRgb, 16, {0xFF01, 0x80FE, 0xC0C0})},
        {"grey with a 6-byte tRNS: ignored", keyed(kPngGrey, 8, {200, 1, 2})},
        {"RGB with a 2-byte tRNS: ignored", keyed(kPngRgb, 8, {10})},
        {"grey and alpha with tRNS: ignored", keyed(kPngGreyAlpha, 8, {200})},
        {"RGBA with tRNS: ignored", keyed(kPngRgba, 8, {10, 20, 30})},
        {"palette: index past PLTE's 3 entries is opaque black", palette(2, 3, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool adam7 : {false, true}) {
            PngSpec s = c.spec;
            s.adam7 = adam7;
            EXPECT_EQ(decode_and_compare(build_png(s)), "") << (adam7 ? "Adam7" : "not interlaced");
        }
    }
    // A tRNS longer than the palette does not count, and nothing is written
    // past the palette's 256 entries: behind it lies the end of a 1 x 1
    // image's block, and 40,000 bytes are more than the reader's buffer.
    for (uint32_t alphas : {257u, 300u, 40000u}) {
        BuiltPng png = build_png(spec_of(kPngPalette, 8, 1, 1));
        png.chunks.insert(png.chunks.begin() + png.find("IDAT"), {"tRNS", Bytes(alphas, 0)});
        EXPECT_EQ(decode_and_compare(png), "") << "a tRNS of " << alphas << " bytes behind 256 entries";
    }
}

// PLTE and tRNS count only before the first IDAT.
TEST(PngDecode, PaletteAndTransparencyAfterTheImageDataIgnored)
{
    PngSpec s = spec_of(kPngRgb, 16, 9, 5);
    s.key = {0x1111, 0x2222, 0x3333};
    s.idat_sizes = {10};
    BuiltPng png = build_png(s);
    const PngChunk trns = png.chunks[size_t(png.find("tRNS"))];
    png.chunks.erase(png.chunks.begin() + png.find("tRNS"));
    png.chunks.insert(png.chunks.begin() + png.find("IDAT") + 1, trns); // between the two IDATs
    for (size_t i = 3; i < png.rgba.size(); i += 4)
        png.rgba[i] = 255;
    EXPECT_EQ(decode_and_compare(png), "") << "tRNS between IDAT chunks";

    BuiltPng indexed = build_png(spec_of(kPngPalette, 8, 9, 5));
    PngChunk other_plte = indexed.chunks[size_t(indexed.find("PLTE"))];
    for (uint8_t &b : other_plte.data)
        b = uint8_t(~b);
    indexed.chunks.insert(indexed.chunks.end() - 1, other_plte);
    EXPECT_EQ(decode_and_compare(indexed), "") << "a second PLTE after the IDAT";
    indexed.chunks.erase(indexed.chunks.begin() + indexed.find("PLTE"));
    MemoryFiles files;
    RecordingSink sink;
    EXPECT_EQ(end_name(decode(files, indexed.file(), sink)), end_name(ReadEnd::RefusedPngPalette))
        << "the only PLTE after the IDAT";
}

// The stream however it is cut into chunks and blocks, with chunks before,
// between and after the image data, and data after the image's scanlines.
TEST(PngDecode, StreamLayouts)
{
    struct Case {
        std::string name;
        BuiltPng png;
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, const PngSpec &s, auto edit) {
        BuiltPng png = build_png(s);
        edit(png);
        cases.push_back({std::move(name), std::move(png)});
    };
    auto as_built = [](BuiltPng &) {};
    PngSpec small = spec_of(kPngRgba, 8, 23, 11, true);
    small.filters = {1, 4};
    PngSpec split = small;
    split.idat_sizes = {1, 1, 0, 2, 5, 0, 30};
    add("IDAT chunks of 1, 1, 0, 2, 5, 0, 30 and the rest bytes", split, as_built);
    PngSpec bytewise = small;
    bytewise.idat_sizes.assign(build_png(small).stream.size() - 1, 1);
    add("an IDAT chunk per byte", bytewise, as_built);
    PngSpec stored = small;
    stored.level = 0;
    add("stored blocks", stored, as_built);
    add("other chunks before, between and after IDAT chunks", split, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + 1, {"tEXt", Bytes(100000, 'a')}); // longer than the read buffer
        p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 2, {"zzZz", Bytes(40, 7)});
        p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 1, {"iEND", {}}); // not IEND
        p.chunks.insert(p.chunks.end() - 1, {"tIME", Bytes(7, 1)});
    });
    add("an unknown critical chunk after the image", small, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.end() - 1, {"ABCD", Bytes(9, 3)});
    });
    PngSpec after = small;
    after.after_image = Bytes(70000, 0x42);
    add("inflated bytes after the image", after, as_built);
    add("no IEND after the chunk the stream ends in", small, [](BuiltPng &p) { p.chunks.pop_back(); });
    add("garbage IDAT after the one the stream ends in", small, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.end() - 1, {"IDAT", Bytes(50, 0xEE)});
    });
    add("stray bytes behind the stream in its last chunk", small,
        [](BuiltPng &p) { p.chunks[size_t(p.find("IDAT"))].data.push_back(0x99); });
    // Once the image is complete nothing behind it is inflated, read or checked.
    PngSpec bad_adler = small;
    bad_adler.bad_adler = true;
    add("a bad Adler-32", bad_adler, as_built);
    bad_adler.after_image = Bytes(5000, 0x3C);
    add("a bad Adler-32 behind bytes after the image", bad_adler, as_built);
    PngSpec open_ended = small;
    open_ended.unfinished = true;
    add("a stream without its end", open_ended, [](BuiltPng &p) { p.chunks.pop_back(); });
    open_ended.stream_tail = Bytes(64, 0xA5);
    add("garbage right after the image", open_ended, as_built);
    open_ended.stream_tail = {0x07, 0xFF, 0xFF};
    add("a block of a type deflate does not define right after the image", open_ended, as_built);
    PngSpec stored_after = small;
    stored_after.after_image = Bytes(5000, 0x3C);
    stored_after.level = 0;
    add("IEND among the bytes after the image", stored_after,
        [](BuiltPng &p) { p.chunks[size_t(p.find("IDAT"))].data.resize(p.stream.size() - 1000); });
    // 256 x 256 RGBA: 263,424 bytes of scanlines in stored blocks, one IDAT
    // chunk eight times the read buffer, and again in chunks that straddle it.
    PngSpec large = spec_of(kPngRgba, 8, 256, 256);
    large.level = 0;
    large.filters = {0, 1, 2, 3, 4};
    add("a 256 x 256 image in one IDAT of 263 KB", large, as_built);
    large.idat_sizes = {31990, 20, 40000};
    add("a 256 x 256 image in chunks across the read buffer", large, as_built);
    // Paeth scanlines are undone two at a time within what zlib is asked for
    // at once (3, 3 and 4 of these): pairs, and one left over at the end.
    for (const Pair p : {Pair{kPngGreyAlpha, 8}, Pair{kPngRgb, 8}, Pair{kPngRgba, 8}}) {
        PngSpec paeth = spec_of(p.color_type, p.depth, p.color_type == kPngRgba ? 300 : 500, 11);
        paeth.filters = {4};
        add("Paeth on every scanline, " + pair_name(p.color_type, p.depth, false), paeth, as_built);
        paeth.filters = {4, 4, 4, 0, 4, 4, 1};
        add("Paeth on most scanlines, " + pair_name(p.color_type, p.depth, false), paeth, as_built);
    }
    PngSpec widest = spec_of(kPngRgba, 16, 1024, 3);
    widest.filters = {4, 3};
    add("1,024 pixels at 64 bits: the widest scanline", widest, as_built);
    add("1 x 1,024 interlaced", spec_of(kPngGrey, 2, 1, 1024, true), as_built);
    // Room for 33 of the picture's 256-byte lines, 8,448 bytes: the fifth
    // pass's lines are 130 bytes, 64 of them asked for at once, of which only
    // 63 fit behind the one above.
    add("85 x 256 RGB, Adam7: a pass asks for more lines than fit", spec_of(kPngRgb, 8, 85, 256, true), as_built);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_and_compare(c.png), "");
    }
}

// Each refusal for its reason, with no row handed over where the header is
// refused, the file closed and every block released.
TEST(PngDecode, Refusals)
{
    struct Case {
        std::string name;
        Bytes file;
        ReadEnd want;
    };
    std::vector<Case> cases;
    const PngSpec base = spec_of(kPngRgba, 8, 12, 10);
    auto add = [&](std::string name, const PngSpec &s, ReadEnd want, auto edit) {
        BuiltPng png = build_png(s);
        edit(png);
        cases.push_back({std::move(name), png.file(), want});
    };
    auto header = [](uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t compression = 0,
                     uint32_t filter = 0, uint32_t interlace = 0) {
        return [=](BuiltPng &p) { p.chunks[0].data = ihdr_data(w, h, depth, type, compression, filter, interlace); };
    };
    auto as_built = [](BuiltPng &) {};

    add("a chunk before IHDR", base, ReadEnd::RefusedPngHeader, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin(), {"tEXt", Bytes(4, 'x')});
    });
    add("IHDR of 12 bytes", base, ReadEnd::RefusedPngHeader, [](BuiltPng &p) { p.chunks[0].data.pop_back(); });
    add("IHDR of 14 bytes", base, ReadEnd::RefusedPngHeader, [](BuiltPng &p) { p.chunks[0].data.push_back(0); });
    add("width 0", base, ReadEnd::RefusedPngHeader, header(0, 10, 8, 6));
    add("height 0", base, ReadEnd::RefusedPngHeader, header(12, 0, 8, 6));
    add("width 1,025", base, ReadEnd::RefusedPngHeader, header(1025, 10, 8, 6));
    add("height 1,025", base, ReadEnd::RefusedPngHeader, header(12, 1025, 8, 6));
    add("width 2^31 + 12", base, ReadEnd::RefusedPngHeader, header(0x8000000C, 10, 8, 6));
    const uint32_t bad_pairs[][2] = {{0, 3}, {0, 0},  {2, 4}, {2, 1}, {3, 16}, {4, 4},
                                     {6, 1}, {6, 32}, {1, 8}, {5, 8}, {7, 8},  {8, 8}};
    for (const auto &bad : bad_pairs)
        add("type " + std::to_string(bad[0]) + " at depth " + std::to_string(bad[1]), base, ReadEnd::RefusedPngHeader,
            header(12, 10, bad[1], bad[0]));
    add("compression 1", base, ReadEnd::RefusedPngHeader, header(12, 10, 8, 6, 1));
    add("filter method 1", base, ReadEnd::RefusedPngHeader, header(12, 10, 8, 6, 0, 1));
    add("interlace 2", base, ReadEnd::RefusedPngHeader, header(12, 10, 8, 6, 0, 0, 2));

    const PngSpec indexed = spec_of(kPngPalette, 4, 12, 10);
    auto plte = [](Bytes data) { return [=](BuiltPng &p) { p.chunks[size_t(p.find("PLTE"))].data = data; }; };
    add("no PLTE", indexed, ReadEnd::RefusedPngPalette,
        [](BuiltPng &p) { p.chunks.erase(p.chunks.begin() + p.find("PLTE")); });
    add("PLTE of no entries, then a good one", indexed, ReadEnd::RefusedPngPalette, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + p.find("PLTE"), {"PLTE", {}});
    });
    add("PLTE of 4 bytes", indexed, ReadEnd::RefusedPngPalette, plte(Bytes(4, 1)));
    add("PLTE of 257 entries", indexed, ReadEnd::RefusedPngPalette, plte(Bytes(771, 1)));

    add("IEND before any IDAT", base, ReadEnd::RefusedPngStream,
        [](BuiltPng &p) { p.chunks.erase(p.chunks.begin() + p.find("IDAT")); });
    add("IEND before the stream's end", base, ReadEnd::RefusedPngStream,
        [](BuiltPng &p) { p.chunks[size_t(p.find("IDAT"))].data.resize(p.stream.size() - 10); });
    add("a zlib header of another method", base, ReadEnd::RefusedPngStream,
        [](BuiltPng &p) { p.chunks[size_t(p.find("IDAT"))].data[0] = 0x79; });
    add("a preset dictionary", base, ReadEnd::RefusedPngStream, [](BuiltPng &p) {
        Bytes &d = p.chunks[size_t(p.find("IDAT"))].data;
        d[0] = 0x78;
        d[1] = 0xBB; // FDICT, check bits valid
    });
    PngSpec short_stream = base;
    short_stream.short_by = 1;
    add("a stream one byte short of the image", short_stream, ReadEnd::RefusedPngStream, as_built);
    short_stream.unfinished = true;
    short_stream.stream_tail = {0x07, 0xFF, 0xFF}; // a last block of type 3, which deflate does not define
    add("a stream that breaks one byte before the image's end", short_stream, ReadEnd::RefusedPngStream, as_built);
    short_stream.stream_tail = {};
    add("a stream that stops one byte before the image's end", short_stream, ReadEnd::RefusedPngStream, as_built);

    // Critical chunks the decoder does not know, before the image is complete.
    PngSpec split = base;
    split.idat_sizes = {20};
    add("an unknown critical chunk before IDAT", base, ReadEnd::RefusedPngCritical, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + 1, {"ABCD", Bytes(9, 3)});
    });
    add("an unknown critical chunk between IDATs", split, ReadEnd::RefusedPngCritical, [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 1, {"CgBI", Bytes(4, 0)});
    });
    PngSpec bad_filter = base;
    bad_filter.filters = {0, 1, 5};
    add("filter type 5 on the third scanline", bad_filter, ReadEnd::RefusedPngFilter, as_built);
    bad_filter.filters = {0, 255};
    add("filter type 255", bad_filter, ReadEnd::RefusedPngFilter, as_built);

    // Chunks that do not lie wholly within the file.
    auto cut_to = [](long drop) { return [=](Bytes &f) { f.resize(f.size() - size_t(drop)); }; };
    struct Cut {
        std::string name;
        PngSpec spec;
        std::function<void(BuiltPng &)> edit;
        std::function<void(Bytes &)> cut;
    };
    const std::vector<Cut> cuts = {
        // The last 4 bytes of the data are the Adler-32, and 10 more image data.
        {"the file ends inside IDAT's data", base, [](BuiltPng &p) { p.chunks.pop_back(); }, cut_to(4 + 4 + 10)},
        {"an ancillary chunk runs past the end of the file", base,
         [](BuiltPng &p) {
             p.chunks.resize(1);
             p.chunks.push_back({"tEXt", Bytes(1000, 'x')});
         },
         cut_to(5)},
        {"the file ends after an IDAT's CRC, before the stream's end", base,
         [](BuiltPng &p) {
             const Bytes whole = p.chunks[1].data;
             p.chunks.resize(1);
             p.chunks.push_back({"IDAT", Bytes(whole.begin(), whole.begin() + 20)});
         },
         cut_to(0)},
        {"IHDR without its CRC", base, [](BuiltPng &p) { p.chunks.resize(1); }, cut_to(2)},
    };
    for (const Cut &c : cuts) {
        BuiltPng png = build_png(c.spec);
        c.edit(png);
        Bytes file = png.file();
        c.cut(file);
        cases.push_back({c.name, file, ReadEnd::RefusedPngChunk});
    }
    Bytes huge = build_png(base).file();
    huge[8 + 8 + 13 + 4] = 0x80; // the length of the chunk after IHDR, 2^31 and more
    cases.push_back({"a chunk length of 2^31 or more", huge, ReadEnd::RefusedPngChunk});
    // 2^32 - 4 bytes and the CRC would add up to none: the chunks behind its
    // head must not be read as the next ones.
    BuiltPng wraps = build_png(base);
    Bytes wrapped = wraps.file();
    const Bytes head = {0xFF, 0xFF, 0xFF, 0xFC, 't', 'E', 'X', 't'};
    wrapped.insert(wrapped.begin() + 8 + 8 + 13 + 4, head.begin(), head.end());
    cases.push_back({"a chunk length of 2^32 - 4", wrapped, ReadEnd::RefusedPngChunk});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        RecordingSink sink;
        const ReadEnd have = decode(files, c.file, sink);
        EXPECT_EQ(end_name(have), end_name(c.want));
        EXPECT_TRUE(files.all_closed());
        if (c.want == ReadEnd::RefusedPngHeader) {
            EXPECT_EQ(sink.begins, 0);
            EXPECT_EQ(files.allocations, 0);
        }
    }
}

// The chunk rules and CRCs, on the files the plug-ins' tests read too: each
// read ends for its reason, and an image shown is the table's picture.
TEST(PngDecode, ChunkRulesAndCrcs)
{
    for (const PngChunkCase &c : png_chunk_cases()) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        RecordingSink sink;
        const ReadEnd end = decode(files, c.file, sink);
        EXPECT_EQ(end_name(end), c.end);
        if (c.end == "Read")
            EXPECT_EQ(compare(end, sink, c.png), "");
        EXPECT_TRUE(files.all_closed());
    }
}

// zlib's window is the one the stream declares: the same picture in a
// stream of 512-byte windows takes 32,256 bytes less at its peak than in one
// of 32 KiB windows.
TEST(PngDecode, WindowAsTheStreamDeclares)
{
    uint64_t peak[2] = {};
    for (int bits : {9, 15}) {
        PngSpec s = spec_of(kPngRgb, 8, 64, 64);
        s.window_bits = bits;
        const BuiltPng png = build_png(s);
        EXPECT_EQ(png.stream[0] >> 4, bits - 8) << "the window the stream declares";
        MemoryFiles files;
        RecordingSink sink;
        EXPECT_EQ(compare(decode(files, png.file(), sink), sink, png), "");
        EXPECT_TRUE(files.all_closed());
        peak[bits == 15] = files.peak_bytes;
    }
    EXPECT_EQ(peak[1] - peak[0], 32768u - 512u) << "peaks of " << peak[0] << " and " << peak[1] << " bytes";
}

// A header too wide for the plug-in is refused before anything is allocated.
TEST(PngDecode, WideHeaderRefusedBeforeAllocating)
{
    for (const auto &size : {std::pair<uint32_t, uint32_t>{2000, 1}, {1, 2000}, {2000, 2000}}) {
        BuiltPng png = build_png(spec_of(kPngRgba, 16, 4, 4));
        png.chunks[0].data = ihdr_data(size.first, size.second, 16, kPngRgba);
        MemoryFiles files;
        RecordingSink sink;
        EXPECT_EQ(end_name(decode(files, png.file(), sink)), end_name(ReadEnd::RefusedPngHeader));
        EXPECT_EQ(files.allocations, 0) << size.first << " x " << size.second;
        EXPECT_EQ(sink.begins, 0);
        EXPECT_TRUE(files.all_closed());
    }
}

// A sink that cannot take the size stops the decoder before any row.
TEST(PngDecode, SinkRefusingTheSize)
{
    MemoryFiles files;
    RecordingSink sink;
    sink.accept = false;
    EXPECT_EQ(end_name(decode(files, build_png(spec_of(kPngRgb, 8)).file(), sink)), end_name(ReadEnd::RefusedPicture));
    EXPECT_EQ(sink.begins, 1);
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(files.all_closed());
}

// The decoder keeps two scanlines, not the picture: a 1,024 x 64 image of
// 64-bit pixels, 512 KiB of scanlines, decodes in zlib's state and window and
// the decoder's block of about 20 KiB.
TEST(PngDecode, MemoryIsScanlinesNotThePicture)
{
    PngSpec s = spec_of(kPngRgba, 16, 1024, 64, true);
    s.level = 1;
    s.filters = {4};
    const BuiltPng png = build_png(s);
    MemoryFiles files;
    RecordingSink sink;
    EXPECT_EQ(compare(decode(files, png.file(), sink), sink, png), "");
    EXPECT_TRUE(files.all_closed());
    EXPECT_LE(files.peak_bytes, 64u * 1024) << "bytes in use at once";
    EXPECT_LE(files.largest_block, 32u * 1024) << "the largest block";
}

// The caller's signature check reads through the same buffer: the bytes it
// peeks at are still there for the decoder, and a file that ends inside
// them reads as zeros without being handed out.
TEST(PngDecode, PeekThenReadFromInsideAFile)
{
    const BuiltPng png = build_png(spec_of(kPngGreyAlpha, 8, 7, 3));
    Bytes file(22, 0x5A); // a directory's worth of other bytes first
    const Bytes body = png.file();
    file.insert(file.end(), body.begin(), body.end());
    for (uint32_t piece : {~0u, 3u, 1u}) {
        MemoryFiles files;
        files.largest_read = piece;
        RecordingSink sink;
        EXPECT_EQ(compare(decode(files, file, sink, 22), sink, png), "") << "pieces of " << piece;
        EXPECT_TRUE(files.all_closed());
    }

    MemoryFiles files;
    files.files["short"] = {1, 2, 3, 4, 5};
    auto buf = std::make_unique<ReadBuffer>();
    icon::Reader r(files, "short", buf->bytes);
    const icon::ByteView peeked = r.peek(8);
    EXPECT_EQ(Bytes(peeked.data(), peeked.data() + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(r.take_in_file(8).data(), nullptr) << "the zeros a peek shows are not the file's";
    EXPECT_TRUE(r.skip_in_file(2));
    const icon::ByteView rest = r.take_piece(100);
    EXPECT_EQ(Bytes(rest.data(), rest.data() + rest.size()), (Bytes{3, 4, 5}));
    EXPECT_EQ(r.take_piece(100).data(), nullptr);
    EXPECT_FALSE(r.skip_in_file(1));
    const icon::ByteView padded = r.take(2);
    EXPECT_EQ(Bytes(padded.data(), padded.data() + 2), (Bytes{0, 0})) << "take still reads zeros past the end";
}

// Zeros that take handed out past the end and that were then given back
// are held again, but are still no bytes of the file: the calls that promise
// file bytes hand out only those before them, however they are asked.
TEST(ForwardReader, ZerosGivenBackAreNoFileBytes)
{
    const Bytes file = {1, 2, 3, 4, 5};
    MemoryFiles files;
    files.files["short"] = file;
    auto buf = std::make_unique<ReadBuffer>();
    for (uint32_t taken : {5u, 6u, 40u}) {
        SCOPED_TRACE("given back after a take of " + std::to_string(taken));
        icon::Reader r(files, "short", buf->bytes);
        (void)r.take(taken);
        r.give_back(taken);
        EXPECT_EQ(r.take_in_file(6).data(), nullptr);
        const icon::ByteView whole = r.take_in_file(5);
        ASSERT_NE(whole.data(), nullptr);
        EXPECT_EQ(Bytes(whole.data(), whole.data() + 5), file);
        EXPECT_EQ(r.take_piece(100).data(), nullptr) << "a piece of zeros";
        EXPECT_FALSE(r.skip_in_file(1));
    }
    for (uint32_t taken : {6u, 40u}) {
        icon::Reader r(files, "short", buf->bytes);
        (void)r.take(taken);
        r.give_back(taken);
        EXPECT_TRUE(r.skip_in_file(3));
        const icon::ByteView piece = r.take_piece(100);
        EXPECT_EQ(Bytes(piece.data(), piece.data() + piece.size()), (Bytes{4, 5})) << "after " << taken;
        EXPECT_FALSE(r.skip_in_file(1)) << "after " << taken;
    }
}

namespace
{

// A few files whose every prefix is swept.
std::vector<std::pair<std::string, BuiltPng>> sweep_files()
{
    PngSpec interlaced = spec_of(kPngRgba, 8, 9, 7, true);
    interlaced.filters = {0, 1, 2, 3, 4};
    PngSpec indexed = spec_of(kPngPalette, 4, 10, 6);
    indexed.palette_entries = 12;
    indexed.palette_alpha = true;
    indexed.trns_entries = 5;
    PngSpec grey = spec_of(kPngGrey, 16, 6, 5);
    grey.key = {0x4321};
    grey.level = 0;
    grey.idat_sizes = {7, 0, 20};
    // Inflated in one call that does not reach the stream's end, in which
    // zlib then takes its window.
    PngSpec after = spec_of(kPngRgba, 8, 1, 1);
    after.after_image = Bytes(300, 0x11);
    std::vector<std::pair<std::string, BuiltPng>> out = {{"RGBA, Adam7", build_png(interlaced)},
                                                         {"palette with tRNS", build_png(indexed)},
                                                         {"grey 16 keyed, stored, three IDATs", build_png(grey)},
                                                         {"1 x 1 RGBA, then more", build_png(after)}};
    out[1].second.chunks.insert(out[1].second.chunks.begin() + 1, {"gAMA", Bytes{0, 0, 0xB1, 0x8F}});
    return out;
}

} // namespace

// Every prefix: refused up to some length, the image exactly from there on,
// never a crash; the file closed and every block released. The IDAT the
// stream ends in is read to its CRC; IEND is never needed.
TEST(PngDecode, EveryTruncation)
{
    for (const auto &[name, png] : sweep_files()) {
        SCOPED_TRACE(name);
        const Bytes file = png.file();
        const size_t never_needed = 12;
        size_t first_read = file.size() + 1;
        for (size_t n = 0; n <= file.size(); n++) {
            MemoryFiles files;
            RecordingSink sink;
            const ReadEnd end = decode(files, prefix(file, n), sink);
            if (end == ReadEnd::Read && first_read > file.size())
                first_read = n;
            if (n >= first_read)
                EXPECT_EQ(compare(end, sink, png), "") << "cut at " << n;
            EXPECT_TRUE(files.all_closed()) << "cut at " << n;
        }
        EXPECT_EQ(first_read, file.size() - never_needed)
            << "the image read whole from a prefix of " << first_read << " of " << file.size() << " bytes";
    }
}

// Each allocation, zlib's among them, failing in turn: refused for want of
// memory, with every block already taken released.
TEST(PngDecode, EveryAllocationFailing)
{
    for (const auto &[name, png] : sweep_files()) {
        SCOPED_TRACE(name);
        MemoryFiles counted;
        RecordingSink whole;
        ASSERT_EQ(compare(decode(counted, png.file(), whole), whole, png), "");
        ASSERT_GE(counted.allocations, 2) << "the decoder's block and zlib's state at least";
        for (int failing = 0; failing < counted.allocations; failing++) {
            MemoryFiles files;
            files.failing_allocation = failing;
            RecordingSink sink;
            EXPECT_EQ(end_name(decode(files, png.file(), sink)), end_name(ReadEnd::NoMemory))
                << "allocation " << failing << " fails";
            EXPECT_TRUE(files.all_closed()) << "allocation " << failing << " fails";
        }
    }
}

// Reads that hand over a few bytes at a time give the same picture; a read
// that fails ends the file there.
TEST(PngDecode, ShortAndFailingReads)
{
    for (const auto &[name, png] : sweep_files()) {
        SCOPED_TRACE(name);
        for (uint32_t piece : {1u, 2u, 7u, 100u, 5000u})
            EXPECT_EQ(decode_and_compare(png, piece), "") << "pieces of " << piece;
        for (int failing : {0, 1, 4}) {
            MemoryFiles files;
            files.largest_read = 13;
            files.failing_read = failing;
            RecordingSink sink;
            EXPECT_NE(decode(files, png.file(), sink), ReadEnd::Read) << "read " << failing << " fails";
            EXPECT_TRUE(files.all_closed());
        }
    }
}
