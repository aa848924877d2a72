// Writes the sample icons that the demo shows: one picture at each depth the
// plug-in reads, and three icons it refuses. With --fixtures, the fuzzer's
// seeds instead: the test fixtures and PNG images of every kind.
#include "fixtures.h"
#include "icon_builder.h"
#include "png_builder.h"

#include <cmath>
#include <cstdio>
#include <string>

using icotest::ByteBuilder;
using icotest::Bytes;

namespace
{

struct Rgba {
    int r, g, b, a;
};

// A sun with a face on a transparent ground, soft-edged.
Rgba picture(int x, int y, int side)
{
    double s = 32.0 / side;
    double fx = (x + 0.5) * s - 16, fy = (y + 0.5) * s - 16;
    double d = std::sqrt(fx * fx + fy * fy);
    double edge = 13.5 - d;
    int a = edge >= 1 ? 255 : edge <= 0 ? 0 : int(edge * 255);
    double t = d / 13.5;
    Rgba c{255, int(220 - 120 * t), int(60 - 50 * t), a};
    bool eye = (std::fabs(fx + 4.5) < 1.6 || std::fabs(fx - 4.5) < 1.6) && fy > -6 && fy < -2;
    bool mouth = d > 5.5 && d < 8 && fy > 2.5;
    if (eye || mouth)
        c = {40, 20, 90, a};
    if (a == 0) {
        // rays
        double ang = std::atan2(fy, fx);
        if (d < 16 && std::fabs(std::sin(ang * 6)) > 0.92)
            c = {255, 150, 0, 255};
    }
    return c;
}

int nearest(const std::vector<Rgba> &palette, Rgba c)
{
    int best = 0, best_d = 1 << 30;
    for (size_t i = 0; i < palette.size(); i++) {
        int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (d < best_d)
            best_d = d, best = int(i);
    }
    return best;
}

std::vector<Rgba> palette_for(int bpp)
{
    std::vector<Rgba> p;
    if (bpp == 1)
        return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (bpp == 4) {
        static const int vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                       {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (auto &c : vga)
            p.push_back({c[0], c[1], c[2], 0});
        return p;
    }
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                p.push_back({r * 51, g * 51, b * 51, 0});
    while (p.size() < 256) {
        int v = int(p.size() - 216) * 255 / 39;
        p.push_back({v, v, v, 0});
    }
    return p;
}

// A bitmap icon image: header, table, colour rows and mask, bottom row first.
Bytes bitmap_image(int side, int bpp)
{
    std::vector<Rgba> palette = bpp <= 8 ? palette_for(bpp) : std::vector<Rgba>();
    uint32_t sc = icotest::stride(uint32_t(bpp), uint32_t(side)), sm = icotest::stride(1, uint32_t(side));
    ByteBuilder b;
    b.u32(40)
        .u32(uint32_t(side))
        .u32(uint32_t(2 * side))
        .u16(1)
        .u16(uint32_t(bpp))
        .u32(0)
        .u32((sc + sm) * uint32_t(side))
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0);
    for (const Rgba &c : palette)
        b.u8(uint32_t(c.b)).u8(uint32_t(c.g)).u8(uint32_t(c.r)).u8(0);
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = side - 1; y >= 0; y--) {
        Bytes row(sc, 0);
        for (int x = 0; x < side; x++) {
            Rgba c = picture(x, y, side);
            if (bpp == 1) {
                int lum = (c.r * 3 + c.g * 6 + c.b) / 10;
                if (lum * 16 / 256 > bayer[y % 4][x % 4])
                    row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            } else if (bpp == 4) {
                row[size_t(x / 2)] |= uint8_t(nearest(palette, c) << (x % 2 ? 0 : 4));
            } else if (bpp == 8) {
                row[size_t(x)] = uint8_t(nearest(palette, c));
            } else {
                size_t k = size_t(x) * size_t(bpp / 8);
                row[k] = uint8_t(c.b), row[k + 1] = uint8_t(c.g), row[k + 2] = uint8_t(c.r);
                if (bpp == 32)
                    row[k + 3] = uint8_t(c.a);
            }
        }
        b.bytes(row);
    }
    for (int y = side - 1; y >= 0; y--) {
        Bytes row(sm, 0);
        for (int x = 0; x < side; x++)
            if (picture(x, y, side).a < 128)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.bytes(row);
    }
    return b.take();
}

// One image of an icon file around a stored bitmap or PNG.
icotest::IconImage entry(int side, int bpp, uint8_t color_count, const Bytes &image)
{
    icotest::IconImage im;
    im.width = im.height = uint8_t(side); // 256 is stored as 0
    im.color_count = color_count;
    im.entry_bit_count = uint16_t(bpp);
    im.body = image;
    return im;
}

Bytes icon(int side, int bpp, uint8_t color_count, const Bytes &image)
{
    return icotest::icon_file(entry(side, bpp, color_count, image));
}

// Three sizes, as most icons in the wild hold: the 32 x 32 entry first, its
// image stored after the 16 x 16 one's.
Bytes several_sizes()
{
    return icotest::icon_file({entry(32, 8, 0, bitmap_image(32, 8)), entry(16, 4, 16, bitmap_image(16, 4)),
                               entry(48, 32, 0, bitmap_image(48, 32))},
                              {1, 0, 2});
}

// The order icon editors and favicon tools write: the smallest first, so
// icoread.dll refuses it and icoread-any32.dll shows the 32 x 32 image.
Bytes small_first()
{
    return icotest::icon_file({entry(16, 4, 16, bitmap_image(16, 4)), entry(32, 8, 0, bitmap_image(32, 8)),
                               entry(32, 32, 0, bitmap_image(32, 32)), entry(48, 32, 0, bitmap_image(48, 32))});
}

// PNG images for the fuzzer to start from, each small and each reaching
// another part of the decoder: every colour type at every depth, whole and
// interlaced, each filter type, split and stored streams, every kind of
// tRNS, and streams broken in each way the decoder checks. Most are the one
// image of an icon; some sit among bitmaps, and some are PNG files of their own.
std::vector<icotest::Fixture> png_seeds()
{
    using namespace icotest;
    std::vector<Fixture> out;
    auto spec_of = [](uint8_t type, uint8_t depth, uint32_t w, uint32_t h) {
        PngSpec s;
        s.color_type = type;
        s.depth = depth;
        s.width = w;
        s.height = h;
        s.filters = {0, 1, 2, 3, 4};
        return s;
    };
    auto in_icon = [](const Bytes &png, uint32_t side) {
        IconImage im = image_at_depth(32, uint8_t(side));
        im.body = png;
        return im;
    };
    auto add = [&](const std::string &name, const PngSpec &s) {
        out.push_back({"png " + name, icon_file(in_icon(build_png(s).file(), s.width))});
    };
    const struct {
        uint8_t type, depth;
    } pairs[] = {{kPngGrey, 1},    {kPngGrey, 2}, {kPngGrey, 4},    {kPngGrey, 8},      {kPngGrey, 16},
                 {kPngRgb, 8},     {kPngRgb, 16}, {kPngPalette, 1}, {kPngPalette, 2},   {kPngPalette, 4},
                 {kPngPalette, 8}, {kPngRgba, 8}, {kPngRgba, 16},   {kPngGreyAlpha, 8}, {kPngGreyAlpha, 16}};
    for (const auto &p : pairs)
        for (bool adam7 : {false, true}) {
            // Sizes that leave Adam7 passes empty and bytes part-filled.
            PngSpec s = spec_of(p.type, p.depth, adam7 ? 5 : 11, adam7 ? 3 : 7);
            s.adam7 = adam7;
            s.seed = uint8_t(p.type * 16 + p.depth);
            add("type " + std::to_string(p.type) + " at " + std::to_string(p.depth) + (adam7 ? ", Adam7" : ""), s);
        }

    // A picture the fitter reduces, stored both ways, and in pieces.
    PngSpec big = spec_of(kPngRgba, 8, 48, 48);
    add("48 x 48 RGBA, compressed", big);
    big.level = 0;
    big.width = big.height = 40;
    add("40 x 40 RGBA, stored", big);
    PngSpec split = spec_of(kPngRgb, 8, 32, 32);
    split.idat_sizes = {1, 2, 40, 100};
    add("32 x 32 RGB, five IDATs", split);
    split.level = 0;
    split.adam7 = true;
    split.idat_sizes = {300, 300};
    add("32 x 32 RGB, stored, Adam7, three IDATs", split);
    PngSpec one = spec_of(kPngRgba, 8, 1, 1);
    add("1 x 1", one);
    PngSpec wide = spec_of(kPngGrey, 8, 300, 2);
    add("300 x 2 grey", wide);

    // Transparency: part of a palette, a grey key and an RGB key, at 8 and 16 bits.
    PngSpec palette = spec_of(kPngPalette, 4, 12, 9);
    palette.palette_alpha = true;
    palette.trns_entries = 5;
    add("palette with 5 alphas", palette);
    palette.palette_entries = 6;
    palette.trns_entries = 9;
    add("palette of 6 with 9 alphas", palette);
    PngSpec grey_key = spec_of(kPngGrey, 8, 12, 9);
    grey_key.key = {0x42};
    add("grey key", grey_key);
    grey_key.depth = 16;
    grey_key.key = {0x1234};
    add("16-bit grey key", grey_key);
    PngSpec rgb_key = spec_of(kPngRgb, 8, 12, 9);
    rgb_key.key = {0x10, 0x20, 0x30};
    add("RGB key", rgb_key);
    rgb_key.depth = 16;
    rgb_key.key = {0x1000, 0x2000, 0x3000};
    rgb_key.adam7 = true;
    add("16-bit RGB key, Adam7", rgb_key);

    // Broken streams.
    const PngSpec base = spec_of(kPngRgba, 8, 12, 10);
    PngSpec broken = base;
    broken.bad_adler = true;
    add("bad Adler-32", broken);
    broken.after_image = Bytes(300, 0x3C);
    add("bad Adler-32 behind bytes after the image", broken);
    broken = base;
    broken.short_by = 1;
    add("stream a byte short", broken);
    broken = base;
    broken.filters = {0, 1, 5};
    add("filter type 5", broken);
    broken = base;
    broken.after_image = Bytes(300, 0x3C);
    add("bytes after the image", broken);
    PngSpec no_plte = spec_of(kPngPalette, 8, 8, 8);
    no_plte.palette_entries = 0;
    add("palette image without PLTE", no_plte);
    // What follows a complete image is not read: a stream that goes on, one
    // with garbage behind the image, one without its end.
    PngSpec goes_on = spec_of(kPngRgba, 8, 1, 1);
    goes_on.after_image = Bytes(200000, 0);
    add("1 x 1 and 200,000 zeros after the image", goes_on);
    broken = base;
    broken.unfinished = true;
    broken.stream_tail = {0x07, 0xFF, 0xFF};
    add("a bad block type after the image", broken);
    broken.stream_tail = {};
    add("a stream without its end", broken);
    // A critical chunk the decoder does not know, before and between the IDATs.
    for (size_t at : {size_t(1), size_t(3)}) {
        PngSpec two = base;
        two.idat_sizes = {20};
        BuiltPng png = build_png(two);
        png.chunks.insert(png.chunks.begin() + long(at), {"CgBI", Bytes(4, 0)});
        out.push_back({"png unknown critical chunk at " + std::to_string(at), icon_file(in_icon(png.file(), 12))});
    }
    // tRNS keys with bits above the depth.
    PngSpec high_key = spec_of(kPngGrey, 8, 12, 9);
    high_key.key = {0x01C8};
    add("grey key with high bits", high_key);
    Bytes cut = build_png(base).file();
    cut.resize(cut.size() / 2);
    out.push_back({"png cut inside IDAT", icon_file(in_icon(cut, 12))});

    // Among bitmaps, the PNG the nearest to 32 x 32, and one that is not chosen.
    PngSpec amid = spec_of(kPngRgba, 8, 32, 32);
    out.push_back({"png among bitmaps",
                   icon_file({image_at_depth(8, 16), in_icon(build_png(amid).file(), 32), image_at_depth(4, 48)})});
    amid.width = amid.height = 64;
    out.push_back({"png 64 x 64 behind a 32 x 32 bitmap",
                   icon_file({in_icon(build_png(amid).file(), 64), image_at_depth(32)}, {1, 0})});

    // PNG files named .ico.
    for (const PngSpec &s : {spec_of(kPngRgba, 8, 20, 20), spec_of(kPngPalette, 2, 9, 9), grey_key})
        out.push_back(
            {"png file, type " + std::to_string(s.color_type) + " at " + std::to_string(s.depth), build_png(s).file()});
    PngSpec interlaced = spec_of(kPngGreyAlpha, 16, 9, 9);
    interlaced.adam7 = true;
    interlaced.idat_sizes = {7};
    out.push_back({"png file, Adam7, two IDATs", build_png(interlaced).file()});
    return out;
}

bool write(const std::string &path, const Bytes &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--fixtures") {
        // The test fixtures, as seeds for the fuzzer.
        std::vector<icotest::Fixture> all = icotest::accepted_fixtures();
        for (const std::vector<icotest::Fixture> &more :
             {icotest::refused_fixtures(), icotest::nearest_refused_fixtures(), icotest::choice_fixtures()})
            all.insert(all.end(), more.begin(), more.end());
        // A depth no bitmap has, whose rows would be longer than any a bitmap stores.
        all.push_back({"depth300", icotest::icon_file(icotest::image_at_depth(300))});
        for (icotest::Fixture &f : png_seeds())
            all.push_back(f);
        for (const icotest::Fixture &f : all)
            if (f.file.size() < 70000 && !write(std::string(argv[2]) + "/fixture-" + f.name + ".ico", f.file))
                return 1;
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples [--fixtures] DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    struct Sample {
        const char *name;
        Bytes bytes;
    } samples[] = {
        {"sun-1bpp.ico", icon(32, 1, 2, bitmap_image(32, 1))},
        {"sun-4bpp.ico", icon(32, 4, 16, bitmap_image(32, 4))},
        {"sun-8bpp.ico", icon(32, 8, 0, bitmap_image(32, 8))},
        {"sun-24bpp.ico", icon(32, 24, 0, bitmap_image(32, 24))},
        {"sun-32bpp.ico", icon(32, 32, 0, bitmap_image(32, 32))},
        {"sun-three-sizes.ico", several_sizes()},
        {"sun-16-first.ico", small_first()},
        {"refused-16x16.ico", icon(16, 4, 16, bitmap_image(16, 4))},
        {"refused-48x48.ico", icon(48, 32, 0, bitmap_image(48, 32))},
        {"refused-png.ico", icon(32, 32, 0, icotest::png_stub(32, 32))},
    };
    for (const Sample &s : samples)
        if (!write(dir + "/" + s.name, s.bytes)) {
            std::fprintf(stderr, "make_samples: cannot write %s/%s\n", dir.c_str(), s.name);
            return 1;
        }
    return 0;
}
