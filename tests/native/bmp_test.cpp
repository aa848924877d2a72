// The BMP decoder of the second plug-in, on files from the BMP builder, whose
// pictures the decoded pixels must equal pixel for pixel; and BMP files named
// .ico through both plug-ins' operations.
#include "bmp_checks.h"
#include "bmp_decode.h"
#include "fit.h"
#include "forward_reader.h"
#include "memory_files.h"
#include "native_targets.h"
#include "read_end_name.h"
#include "shared_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

using namespace icotest;
using icon::ReadEnd;

namespace
{

// Keeps the whole picture a decoder hands over, its pixels B, G, R, A as the
// sink takes them, and how often each pixel came.
struct RecordedPicture {
    int begins = 0;
    Picture picture;
    std::vector<int> times;
    bool fault = false; // a row outside the picture, before begin, or not B, G, R, A

    bool begin(uint32_t w, uint32_t h, icon::PixelOrder order)
    {
        begins++;
        fault = fault || order != icon::PixelOrder::Bgra;
        picture = Picture(w, h);
        times.assign(size_t(w) * h, 0);
        return true;
    }
    void pixels(uint32_t y, uint32_t x0, uint32_t dx, uint32_t count, const uint8_t *px)
    {
        if (begins != 1 || y >= picture.height || x0 + uint64_t(count - 1) * dx >= picture.width) {
            fault = true;
            return;
        }
        for (uint32_t i = 0; i < count; i++) {
            std::copy(px + 4 * i, px + 4 * i + 4, picture.at(x0 + i * dx, y));
            times[size_t(y) * picture.width + x0 + i * dx]++;
        }
    }
};

struct ReadBuffer {
    uint8_t bytes[icon::kRowBufferBytes];
};

struct Decoded {
    ReadEnd end;
    bool opaque;
    RecordedPicture as_stored, opaque_sink;
    // The sink the decoder says holds the picture.
    const RecordedPicture &picture() const { return opaque ? opaque_sink : as_stored; }
};

// The decoder as the image read calls it, on a reader that has recognised
// "BM" with a peek.
std::unique_ptr<Decoded> decode(const Bytes &file, uint32_t largest_read = ~0u)
{
    MemoryFiles files;
    files.files["b.ico"] = file;
    files.largest_read = largest_read;
    auto out = std::make_unique<Decoded>();
    {
        auto buf = std::make_unique<ReadBuffer>();
        icon::Reader r(files, "b.ico", buf->bytes);
        EXPECT_TRUE(icon::bmp::is_signature(r.peek(2)));
        const icon::BmpDecoded d = icon::decode_bmp(files, r, out->as_stored, out->opaque_sink);
        out->end = d.end;
        out->opaque = d.opaque;
    }
    EXPECT_TRUE(files.all_closed()) << "a file or block left behind";
    return out;
}

// The builder's picture, R, G, B, A, in the sink's order.
Picture in_sink_order(Picture p)
{
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        std::swap(p.rgba[i], p.rgba[i + 2]);
    return p;
}

// "have X, want Y" at the first pixel that differs, or at a pixel that did not
// come once; want in the sink's order.
std::string compare_decoded(const RecordedPicture &have, const Picture &want)
{
    std::ostringstream o;
    if (have.fault || have.begins != 1 || have.picture.width != want.width || have.picture.height != want.height) {
        o << "picture: have " << have.picture.width << " x " << have.picture.height << " begun " << have.begins
          << " times" << (have.fault ? ", a row outside it or not B, G, R, A" : "") << ", want " << want.width << " x "
          << want.height;
        return o.str();
    }
    for (uint32_t y = 0; y < want.height; y++)
        for (uint32_t x = 0; x < want.width; x++) {
            const uint8_t *h = have.picture.at(x, y), *w = want.at(x, y);
            const int times = have.times[size_t(y) * want.width + x];
            if (times != 1 || !std::equal(h, h + 4, w)) {
                o << "pixel (" << x << ", " << y << ") came " << times << " times: have B, G, R, A " << int(h[0]) << " "
                  << int(h[1]) << " " << int(h[2]) << " " << int(h[3]) << ", want " << int(w[0]) << " " << int(w[1])
                  << " " << int(w[2]) << " " << int(w[3]);
                return o.str();
            }
        }
    return "";
}

uint32_t colours_at(uint16_t bpp)
{
    return bpp <= 8 ? 1u << bpp : 0;
}

} // namespace

// Every depth, both row orders and each header size, tables long and short,
// and rows where bfOffBits puts them, decode to the picture the builder
// stored: indices past the table black, 5-5-5 widened, alpha only at 32 bits
// and only where some pixel's is not 0.
TEST(BmpDecoder, DecodesWhatTheBuilderStored)
{
    using Opt = BmpOptions;
    struct Case {
        std::string name;
        uint16_t bpp;
        BmpOptions opt;
        uint32_t w = 13, h = 7, colours = ~0u; // ~0u: as many as the depth holds
    };
    std::vector<Case> cases;
    for (uint16_t bpp : {1, 4, 8, 16, 24, 32})
        for (bool top_first : {false, true}) {
            Opt o;
            o.top_first = top_first;
            cases.push_back(
                {std::to_string(bpp) + " bits, " + (top_first ? "top row first" : "bottom row first"), bpp, o});
        }
    for (uint32_t info : {108u, 124u})
        for (uint16_t bpp : {8, 32}) {
            Opt o;
            o.info_bytes = info;
            cases.push_back({std::to_string(bpp) + " bits behind a " + std::to_string(info) + "-byte header", bpp, o});
        }
    auto with = [](auto set) {
        Opt o;
        set(o);
        return o;
    };
    cases.push_back({"1 bit, biClrUsed 1: index 1 is black", 1, with([](Opt &o) { o.table_entries = 1; })});
    cases.push_back({"4 bits, biClrUsed 5", 4, with([](Opt &o) { o.table_entries = 5; }), 13, 7, 16});
    cases.push_back({"8 bits, biClrUsed 3", 8, with([](Opt &o) { o.table_entries = 3; }), 13, 7, 9});
    cases.push_back(
        {"8 bits, biClrUsed 300: 256 read, the rows at bfOffBits", 8, with([](Opt &o) { o.table_entries = 300; })});
    cases.push_back({"24 bits, biClrUsed 3: a table passed over", 24, with([](Opt &o) { o.table_entries = 3; })});
    cases.push_back({"8 bits, bfOffBits 0: the rows behind the table", 8, with([](Opt &o) { o.off_bits = 0; })});
    // Above 8 bits no table is read, whatever biClrUsed says.
    cases.push_back(
        {"24 bits, biClrUsed 16, no table: the rows at bfOffBits 54", 24, with([](Opt &o) { o.clr_used = 16; })});
    cases.push_back({"24 bits, biClrUsed 16, no table, bfOffBits 0: the rows behind the header", 24,
                     with([](Opt &o) { o.clr_used = 16, o.off_bits = 0; })});
    cases.push_back({"24 bits, biClrUsed 16 and its table: the rows at bfOffBits behind it", 24,
                     with([](Opt &o) { o.table_entries = 16; })});
    cases.push_back({"16 bits, biClrUsed 2 behind a 108-byte header, no table", 16,
                     with([](Opt &o) { o.clr_used = 2, o.info_bytes = 108; })});
    // bfOffBits before the table's end: the table lies behind the whole info header.
    for (uint32_t info : {108u, 124u}) {
        cases.push_back({"8 bits behind a " + std::to_string(info) + "-byte header, bfOffBits 0", 8,
                         with([=](Opt &o) { o.info_bytes = info, o.off_bits = 0; })});
        cases.push_back({"32 bits behind a " + std::to_string(info) + "-byte header, bfOffBits 14", 32,
                         with([=](Opt &o) { o.info_bytes = info, o.off_bits = 14; })});
    }
    cases.push_back({"24 bits, bfOffBits 14: the rows behind the header", 24, with([](Opt &o) { o.off_bits = 14; })});
    cases.push_back(
        {"4 bits, bfOffBits 37 bytes past the table", 4, with([](Opt &o) { o.off_bits = 14 + 40 + 64 + 37; })});
    cases.push_back({"32 bits, bfOffBits 40,000 bytes on", 32, with([](Opt &o) { o.off_bits = 40054; })});
    cases.push_back({"32 bits, alpha all 0: opaque", 32, with([](Opt &o) { o.stored_alpha = false; })});
    cases.push_back({"1024 x 1 at 24 bits", 24, {}, 1024, 1});
    cases.push_back({"1 x 1024 at 1 bit, top row first", 1, with([](Opt &o) { o.top_first = true; }), 1, 1024});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t colours = c.colours == ~0u ? colours_at(c.bpp) : c.colours;
        const PictureIcon built = bmp_file(bmp_test_picture(c.w, c.h, c.bpp, colours), c.bpp, c.opt);
        const auto d = decode(built.file);
        ASSERT_EQ(end_name(d->end), "Read");
        EXPECT_EQ(d->opaque, c.bpp == 32 && !c.opt.stored_alpha);
        EXPECT_EQ(compare_decoded(d->picture(), in_sink_order(built.shown)), "");
        // In pieces of a few bytes the reader refills at every row.
        EXPECT_EQ(compare_decoded(decode(built.file, 5)->picture(), in_sink_order(built.shown)), "")
            << "read 5 bytes at a time";
    }
}

// A 32-bit picture whose only alpha not 0 is in the last row stored keeps
// its alpha: the opaque copy is dropped.
TEST(BmpDecoder, AlphaInTheLastRowStoredCounts)
{
    for (bool top_first : {false, true}) {
        SCOPED_TRACE(top_first ? "top row first" : "bottom row first");
        Picture pic = bmp_test_picture(9, 5, 32, 0);
        for (uint32_t y = 0; y < 5; y++)
            for (uint32_t x = 0; x < 9; x++)
                pic.at(x, y)[3] = 0;
        pic.at(4, top_first ? 4 : 0)[3] = 1;
        BmpOptions o;
        o.top_first = top_first;
        const PictureIcon built = bmp_file(pic, 32, o);
        ASSERT_EQ(built.shown.at(0, 0)[3], 0) << "the builder kept the alpha";
        const auto d = decode(built.file);
        EXPECT_FALSE(d->opaque);
        EXPECT_EQ(compare_decoded(d->picture(), in_sink_order(built.shown)), "");
    }
}

// Each field the decoder does not read is refused before any row.
TEST(BmpDecoder, RefusesWhatItDoesNotRead)
{
    using Opt = BmpOptions;
    struct Case {
        const char *name;
        uint16_t bpp;
        void (*set)(Opt &);
        ReadEnd want = ReadEnd::RefusedBmpHeader;
    };
    const Case cases[] = {
        {"a 12-byte core header", 24, [](Opt &o) { o.info_bytes = 12; }},
        {"a 64-byte header", 24, [](Opt &o) { o.info_bytes = 64; }},
        {"a 56-byte header", 24, [](Opt &o) { o.info_bytes = 56; }},
        {"width -1", 24, [](Opt &o) { o.width = ~0u; }},
        {"width 1,025", 24, [](Opt &o) { o.width = 1025; }},
        {"height 1,025", 24, [](Opt &o) { o.height = 1025; }},
        {"height -1,025", 24, [](Opt &o) { o.height = 0u - 1025; }},
        {"height -2^31", 24, [](Opt &o) { o.height = 0x80000000; }},
        {"0 bits", 0, [](Opt &) {}},
        {"2 bits", 2, [](Opt &) {}},
        {"64 bits", 64, [](Opt &) {}},
        {"RLE8", 8, [](Opt &o) { o.compression = 1; }, ReadEnd::RefusedCompression},
        {"RLE4", 4, [](Opt &o) { o.compression = 2; }, ReadEnd::RefusedCompression},
        {"bit fields", 32, [](Opt &o) { o.compression = 3; }, ReadEnd::RefusedCompression},
        {"PNG inside", 32, [](Opt &o) { o.compression = 5; }, ReadEnd::RefusedCompression},
        {"PNG inside at 0 bits: the depth first", 0, [](Opt &o) { o.compression = 5; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opt o;
        c.set(o);
        // No picture is stored at 0 bits: the header says 0 over rows of 1 bit.
        Bytes file = bmp_file(bmp_test_picture(4, 3, c.bpp, 2), c.bpp ? c.bpp : 1, o).file;
        file[28] = uint8_t(c.bpp);
        const auto d = decode(file);
        EXPECT_EQ(end_name(d->end), end_name(c.want));
        EXPECT_EQ(d->as_stored.begins + d->opaque_sink.begins, 0);
        MemoryTarget t(Pick::Nearest32);
        const Delivery have = run_exec(t, t.put("b.ico", file), file);
        EXPECT_EQ(end_name(t.exec_end), end_name(c.want));
        EXPECT_EQ(have.result, 0);
        EXPECT_TRUE(have.calls.empty());
        EXPECT_TRUE(t.files.all_closed());
    }
    // Width 0 and height 0 as stored.
    for (const Bytes &file : {bmp_file(bmp_test_picture(4, 3, 8, 2), 8).file}) {
        for (uint32_t at : {18u, 22u}) {
            Bytes zero = file;
            std::fill(zero.begin() + at, zero.begin() + at + 4, 0);
            EXPECT_EQ(end_name(decode(zero)->end), "RefusedBmpHeader") << "field at " << at << " 0";
        }
    }
    EXPECT_EQ(end_name(decode({'B', 'M'})->end), "RefusedBmpHeader") << "\"BM\" alone";
}

// A file cut at any length decodes as the whole one with zeros in place of
// what is missing: the rows read as 0 past the end, the header too.
TEST(BmpDecoder, EveryTruncationReadsAsZeros)
{
    BmpOptions v5;
    v5.info_bytes = 124;
    v5.off_bits = 14 + 124 + 21;
    v5.top_first = true;
    const Bytes files[] = {bmp_file(bmp_test_picture(7, 5, 8, 40), 8).file,
                           bmp_file(bmp_test_picture(6, 4, 32, 0), 32).file,
                           bmp_file(bmp_test_picture(5, 3, 24, 0), 24, v5).file};
    for (const Bytes &file : files)
        for (size_t n = 2; n <= file.size(); n++) {
            SCOPED_TRACE("cut to " + std::to_string(n) + " of " + std::to_string(file.size()) + " bytes");
            const Bytes cut = prefix(file, n);
            Bytes zeros = cut;
            zeros.resize(file.size(), 0);
            const auto have = decode(cut), want = decode(zeros);
            ASSERT_EQ(end_name(have->end), end_name(want->end));
            if (want->end != ReadEnd::Read)
                continue;
            EXPECT_EQ(have->opaque, want->opaque);
            EXPECT_EQ(compare_decoded(have->picture(), want->picture().picture), "");
            MemoryTarget t(Pick::Nearest32);
            const Delivery d = run_exec(t, t.put("b.ico", cut), cut);
            EXPECT_EQ(check_fitted_shape(d), "");
            EXPECT_TRUE(t.files.all_closed());
        }
}

TEST(BmpFiles, InMemoryAndThroughTheExport)
{
    for (Pick pick : kPicks) {
        MemoryTarget t(pick);
        check_bmp_files(t);
    }
    PosixTarget t;
    check_bmp_files(t);
}

TEST(FittedBitmaps, EveryHeaderAndNoMask)
{
    for (Pick pick : kPicks) {
        MemoryTarget t(pick);
        check_fitted_bitmap_headers(t);
    }
    PosixTarget t;
    check_fitted_bitmap_headers(t);
}

// icoread-any32.dll's size query answers 32 x 32 at 32 bits for any file
// that starts with "BM" without reading further; its image read ends on a
// failed read or no memory with no callback.
TEST(BmpFiles, SizeQueryFailedReadAndNoMemory)
{
    const PictureIcon built = bmp_file(bmp_test_picture(16, 16, 24, 0), 24);
    BmpOptions rle;
    rle.compression = 1;
    const Bytes refused = bmp_file(bmp_test_picture(16, 16, 8, 3), 8, rle).file;
    const Bytes large = bmp_file(bmp_test_picture(128, 128, 24, 0), 24).file;
    for (const Bytes &file : {large, refused, Bytes{'B', 'M'}}) {
        MemoryTarget t(Pick::Nearest32);
        HostWord result = 0;
        const SizeReport size = query_size(t, t.put("b.ico", file), &result);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(size == (SizeReport{1, 32, 32, 32})) << "size: have " << describe(size);
        // One read, and one more that finds the end of a file shorter than the directory.
        EXPECT_EQ(t.files.reads, file.size() < 22 ? 2 : 1) << "the size query reads no further than the first bytes";
    }
    for (int failing = 0; failing < 4; failing++) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        MemoryTarget no_memory(Pick::Nearest32);
        no_memory.files.failing_allocation = failing;
        const Bytes file = bmp_file(bmp_test_picture(16, 16, 32, 0), 32, {.stored_alpha = false}).file;
        const Delivery none = run_exec(no_memory, no_memory.put("b.ico", file), file);
        EXPECT_EQ(none.result, failing < 3 ? 0 : 1);
        EXPECT_TRUE(failing == 3 || none.calls.empty());
        // Either fitter's block, or the palette's and the row's.
        EXPECT_EQ(end_name(no_memory.exec_end), failing < 3 ? "NoMemory" : "Read");
        EXPECT_TRUE(no_memory.files.all_closed());
    }
    MemoryTarget failing(Pick::Nearest32);
    failing.files.largest_read = 100;
    failing.files.failing_read = 2;
    const Delivery none = run_exec(failing, failing.put("b.ico", built.file), built.file);
    EXPECT_EQ(end_name(failing.exec_end), "ReadFailed");
    EXPECT_TRUE(none.calls.empty());
}

// The largest picture costs what the smallest does: a 1,024 x 1,024 file at
// 32 bits, alpha all 0, is fitted twice as it is read, never held, in the
// same three blocks (two fitters, the palette and one row) as a 1 x 1 one.
// Other depths have no alpha to wait for: one fitter, two blocks.
TEST(BmpFiles, MemoryOfTheLargestPicture)
{
    auto peak = [](uint32_t side, uint16_t bpp) {
        SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side) + " at " + std::to_string(bpp) + " bits");
        const Bytes file =
            bmp_file(bmp_test_picture(side, side, bpp, bpp <= 8 ? 2 : 0), bpp, {.stored_alpha = false}).file;
        MemoryTarget t(Pick::Nearest32);
        const Delivery d = run_exec(t, t.put("b.ico", file), file);
        EXPECT_EQ(check_fitted_shape(d), "");
        EXPECT_EQ(t.files.allocations, bpp == 32 ? 3 : 2);
        return t.files.peak_bytes;
    };
    const uint64_t large = peak(1024, 32), small = peak(1, 32);
    EXPECT_EQ(large, small) << "bytes at once";
    // The figure the changelog gives.
    EXPECT_LE(large, 85 * 1024u) << "bytes at once";
    for (uint16_t bpp : {1, 8, 16, 24}) {
        const uint64_t one_fitter = peak(1024, bpp);
        EXPECT_LT(one_fitter, large) << bpp << " bits: bytes at once";
    }
}

// A 32-bit bitmap with alpha of its own needs no mask, and none is read: a
// file that ends with the colour rows costs one read, and a second read that
// would fail changes nothing.
TEST(FittedBitmaps, NoMaskReadForAnImageWithAlpha)
{
    const PictureIcon icon = picture_icon(bmp_test_picture(16, 16, 32, 0), 32);
    const Bytes file = prefix(icon.file, icon.file.size() - 16 * stride(1, 16));
    MemoryTarget t(Pick::Nearest32);
    t.files.failing_read = 1;
    EXPECT_EQ(compare_doubled(run_exec(t, t.put("f.ico", file), file), icon.shown), "");
    EXPECT_EQ(t.files.reads, 1);
    EXPECT_TRUE(t.files.all_closed());
}
