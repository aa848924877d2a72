// The generated fixtures that several tests sweep: depths and shapes that the
// image read accepts, and some it refuses.
#pragma once

#include "icon_builder.h"
#include "icon_model.h"
#include "png_builder.h"

#include <string>
#include <utility>
#include <vector>

namespace icotest
{

struct Fixture {
    std::string name;
    Bytes file;
};

// A one-image icon at a depth, with one thing changed.
template <class Edit> Fixture variant(const std::string &name, uint16_t bpp, Edit edit)
{
    IconImage im = image_at_depth(bpp);
    edit(im);
    return {name, icon_file(im)};
}

// Icons of several images, as most in the wild are: 2, 3 or 9 entries whose
// first is 32 x 32 at each depth, its image right behind the directory or
// stored after another image's data. The others are small images of other depths.
inline std::vector<Fixture> several_image_fixtures()
{
    const size_t entry_counts[] = {2, 3, 9};
    const uint16_t other_depths[] = {4, 1, 8};
    std::vector<Fixture> out;
    size_t n = 0;
    for (uint16_t bpp : {1, 4, 8, 24, 32})
        for (bool after_other : {false, true}) {
            const size_t entries = entry_counts[n++ % 3];
            std::vector<IconImage> images = {image_at_depth(bpp)};
            images[0].seed = 0x40;
            std::vector<size_t> stored;
            for (size_t i = 1; i < entries; i++) {
                images.push_back(image_at_depth(other_depths[i % 3], 16));
                images.back().seed = uint8_t(i * 17);
                stored.push_back(i);
            }
            stored.insert(stored.begin() + (after_other ? 1 : 0), 0);
            out.push_back({"first " + std::to_string(bpp) + "bpp of " + std::to_string(entries) +
                               (after_other ? ", after another image" : ", behind the directory"),
                           icon_file(images, stored)});
        }
    return out;
}

// dwImageOffset below 22, inside the directory, and past the end of the file.
inline std::vector<Fixture> image_offset_fixtures()
{
    auto at = [](IconImage im, int64_t offset) {
        im.image_offset = offset;
        return im;
    };
    IconImage eight = image_at_depth(8), sixteen_colours = image_at_depth(4), filler;
    filler.body = Bytes(70000, 0x5E);
    return {
        {"offset 0 reads at 22", icon_file(at(eight, 0))},
        {"offset 21 reads at 22", icon_file(at(sixteen_colours, 21))},
        {"offset inside the directory", icon_file({at(sixteen_colours, 30), image_at_depth(1, 16), eight})},
        {"offset past the end", icon_file(at(sixteen_colours, 100000))},
        {"offset 0xFFFFFFFF", icon_file(at(eight, 0xFFFFFFFF))},
        // An offset above 16 bits, after other data: not cut to 4,464.
        {"offset above 65535", icon_file({sixteen_colours, filler}, {1, 0})},
    };
}

// A 32 x 32 image 200,000 bytes into the file, behind other data, and one
// whose entry points far past the end of a small file: passing over costs a
// read per buffer, and stops at the end of the file.
inline std::vector<Fixture> far_image_fixtures()
{
    IconImage first = image_at_depth(8), filler;
    filler.body = Bytes(200000 - 38, 0x71);
    IconImage past = image_at_depth(24);
    past.image_offset = 0xFFFFFF00;
    return {
        {"image 200,000 bytes in", icon_file({first, filler}, {1, 0})},
        {"image offset far past the end", icon_file(past)},
    };
}

inline std::vector<Fixture> accepted_fixtures()
{
    std::vector<Fixture> out;
    for (uint16_t bpp : {1, 4, 8, 16, 24, 32})
        out.push_back({"depth" + std::to_string(bpp), icon_file(image_at_depth(bpp))});
    // A count of 8 reads like 16; a count of 2 wins over the header's depth.
    out.push_back(variant("count8", 4, [](IconImage &im) { im.color_count = 8; }));
    out.push_back(variant("count2_header8", 1, [](IconImage &im) { im.bit_count = 8; }));
    // A count of 4 does not mean 2 bits per pixel: the header decides.
    out.push_back(variant("count4_depth2", 2, [](IconImage &im) { im.color_count = 4; }));
    // biClrUsed sizes the table, capped at 256 entries, at any depth.
    out.push_back(variant("clrused20", 8, [](IconImage &im) { im.clr_used = im.table_entries = 20; }));
    out.push_back(variant("clrused300", 8, [](IconImage &im) { im.clr_used = 300; }));
    out.push_back(variant("depth24_clrused3", 24, [](IconImage &im) { im.clr_used = im.table_entries = 3; }));
    // Fields read whole: a biClrUsed above 16 bits is still capped, not cut to 20 entries.
    out.push_back(variant("clrused_0x10014", 8, [](IconImage &im) { im.clr_used = 0x10014; }));
    out.push_back({"two_entries", icon_file({image_at_depth(4), image_at_depth(8, 16)})});
    // V4 and V5 headers: icoread-any32.dll finds the table behind them,
    // icoread.dll hands over what lies 40 bytes in as the table, as stored.
    out.push_back(variant("header108", 8, [](IconImage &im) { im.header_bytes = 108; }));
    out.push_back(variant("header124", 4, [](IconImage &im) { im.header_bytes = 124; }));
    out.push_back(variant("header124_16x16", 8, [](IconImage &im) {
        im.header_bytes = 124;
        im.width = im.height = 16;
    }));
    // No AND mask: biHeight is the entry's height and nothing follows the
    // colour rows; icoread.dll reads the mask where it would lie.
    out.push_back(variant("no_mask", 4, [](IconImage &im) { im.has_mask = false; }));
    out.push_back(variant("no_mask_32bpp", 32, [](IconImage &im) { im.has_mask = false; }));
    out.push_back(variant("no_mask_48x48", 8, [](IconImage &im) {
        im.has_mask = false;
        im.width = im.height = 48;
    }));
    for (Fixture &f : several_image_fixtures())
        out.push_back(f);
    for (Fixture &f : image_offset_fixtures())
        out.push_back(f);
    return out;
}

inline std::vector<Fixture> refused_fixtures()
{
    auto sized = [](uint8_t w, uint8_t h) {
        return [=](IconImage &im) {
            im.width = w;
            im.height = h;
        };
    };
    auto bits = [](uint16_t bpp) {
        return [=](IconImage &im) {
            im.bit_count = bpp;
            im.table_entries = 0;
        };
    };
    return {
        variant("16x16", 4, sized(16, 16)),
        variant("48x48", 4, sized(48, 48)),
        variant("32x16", 4, sized(32, 16)),
        variant("16x32", 4, sized(16, 32)),
        variant("width0", 4, sized(0, 32)),
        variant("height0", 4, sized(32, 0)),
        // 32,004-byte rows; the first 40,000 bytes are enough to be refused.
        {"overlong_row", prefix(variant("", 32, [](IconImage &im) { im.bit_count = 8001; }).file, 40000)},
        variant("png", 32, [](IconImage &im) { im.png = true; }),
        // A PNG image's bytes are refused whatever colour count decides the depth.
        variant("png count 2", 32, [](IconImage &im) { im.png = true, im.color_count = 2; }),
        variant("png count 8", 32, [](IconImage &im) { im.png = true, im.color_count = 8; }),
        variant("png count 16", 32, [](IconImage &im) { im.png = true, im.color_count = 16; }),
        // Depths no bitmap has, from the header where the colour count leaves
        // it open: no host could unpack such rows.
        variant("0 bits", 8, bits(0)),
        variant("3 bits", 8, bits(3)),
        variant("7 bits", 8, bits(7)),
        variant("33 bits", 8, bits(33)),
        variant("64 bits", 8, bits(64)),
        // A directory entry and nothing behind it: its header reads as zeros.
        {"only a directory entry", prefix(icon_file(image_at_depth(8)), 22)},
    };
}

// What icoread-any32.dll refuses beyond the sizes and depths above: files
// with no icon directory, and bitmaps it cannot decode.
inline std::vector<Fixture> nearest_refused_fixtures()
{
    auto field = [](Bytes file, size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
        return file;
    };
    const Bytes one = icon_file(image_at_depth(4));
    IconImage small_24 = image_at_depth(24, 16);
    ByteBuilder riff;
    riff.text("RIFF").u32(200).text("ACON").text("anih").u32(36); // an animated cursor
    while (riff.size() < 240)
        riff.u8(0);
    std::vector<Fixture> out = {
        {"idType 3", field(one, 2, 3)},
        {"idReserved 1", field(one, 0, 1)},
        {"idCount 0", field(one, 4, 0)},
        {"an animated cursor", riff.take()},
        {"a PNG file", png_stub(32, 32)},
        // The bitmap header's size must be the entry's, its height doubled for
        // the mask or not, at any size; biSize 40, 108 or 124, all in the file.
        {"16 x 16 whose header says 24 wide", field(icon_file(small_24), 22 + 4, 24)},
        {"16 x 16 whose header says 24 high", field(icon_file(small_24), 22 + 8, 24)},
        {"32 x 32 whose header says 33 wide", field(one, 22 + 4, 33)},
        {"32 x 32 whose header says 48 high", field(one, 22 + 8, 48)},
        {"32 x 32 whose header says 128 high", field(one, 22 + 8, 128)},
        {"stored width 0 over a 0-wide header",
         field(variant("", 4, [](IconImage &im) { im.width = 0; }).file, 22 + 4, 0)},
        {"a 12-byte header", variant("", 24, [](IconImage &im) { im.header_bytes = 12; }).file},
        {"a 64-byte header", variant("", 8, [](IconImage &im) { im.header_bytes = 64; }).file},
        {"a 16 x 16 behind a 64-byte header", field(icon_file(small_24), 22, 64)},
        {"32 x 32 cut inside its header", prefix(one, 22 + 30)},
        {"32 x 32 cut one byte short of its header", prefix(one, 22 + 39)},
        {"16 x 16 cut inside its header", prefix(icon_file(small_24), 22 + 20)},
        {"a 124-byte header cut by the file's end",
         prefix(variant("", 8, [](IconImage &im) { im.header_bytes = 124; }).file, 22 + 100)},
        // 2 bits per pixel is no depth a bitmap icon has; nor is 0 with no colour count.
        {"32 x 32 at 2 bits", variant("", 2, [](IconImage &im) { im.color_count = 4; }).file},
        {"48 x 48 at 2 bits", icon_file(image_at_depth(2, 48))},
        {"32 x 32 at 0 bits, count 0", variant("", 8, [](IconImage &im) { im.bit_count = 0; }).file},
    };
    // Rows that are not plain pixels, handed over as stored or fitted alike:
    // run lengths at 8 and 4 bits, bit fields, JPEG, PNG, alpha bit fields.
    // biCompression is read whole: 0x10000 and 0x80000000 are no 0.
    for (uint32_t compression : {1u, 2u, 3u, 4u, 5u, 6u, 0x10000u, 0x80000000u})
        for (uint8_t side : {16, 32, 48}) {
            IconImage im = image_at_depth(compression == 2 ? 4 : compression == 1 ? 8 : 32, side);
            im.compression = compression;
            out.push_back({std::to_string(side) + " x " + std::to_string(side) + " with biCompression " +
                               std::to_string(compression),
                           icon_file(im)});
        }
    return out;
}

// What a plug-in does with a file: hands over one of the builder's images,
// refuses it, or reads bytes that are no image of the builder's (past the end).
constexpr int kRefused = -1;
constexpr int kNoImage = -2;

struct Outcome {
    int image;
    SizeReport size;
    bool fitted = false; // the image is fitted to 32 x 32, as it is from a file of its own
};

// Files on which the two plug-ins' entry choices may differ, with what each
// must do: icoread.dll reads the first entry, icoread-any32.dll the nearest
// to 32 x 32.
struct ChoiceCase {
    std::string name;
    BuiltIcon icon;
    Outcome first, any32;
    const Outcome &of(Pick p) const { return p == Pick::First ? first : any32; }
};

inline std::vector<ChoiceCase> choice_cases()
{
    auto image = [](uint16_t bpp, uint8_t side, uint8_t seed) {
        IconImage im = image_at_depth(bpp, side);
        im.seed = seed;
        return im;
    };
    auto sized = [&](uint16_t bpp, uint8_t w, uint8_t h, uint8_t seed) {
        IconImage im = image(bpp, w, seed);
        im.height = h;
        return im;
    };
    auto without_bit_count = [](IconImage im) {
        im.entry_bit_count = 0;
        return im;
    };
    auto at = [](IconImage im, int64_t offset) {
        im.image_offset = offset;
        return im;
    };
    auto with_count = [](BuiltIcon icon, uint32_t count) { // idCount as stored
        icon.file[4] = uint8_t(count);
        icon.file[5] = uint8_t(count >> 8);
        return icon;
    };
    const IconImage s16 = image(8, 16, 0x10), d4 = image(4, 32, 0x20), d8 = image(8, 32, 0x30),
                    d32 = image(32, 32, 0x40), other32 = image(32, 32, 0x50), d48 = image(4, 48, 0x60),
                    s24 = image(8, 24, 0x80), s20 = image(32, 20, 0x90), d64 = image(8, 64, 0xA0),
                    d48_32 = image(32, 48, 0xB0), d48_8 = image(8, 48, 0xC0), d30x32 = sized(8, 30, 32, 0xD0),
                    d32x64 = sized(4, 32, 64, 0xE0), d16_32 = image(32, 16, 0xF0);
    IconImage png32 = image(32, 32, 0x70), d256 = image(8, 0, 0x08), wide_bits = d8;
    png32.png = true;
    wide_bits.entry_bit_count = 0x108; // wBitCount read whole: 264, deeper than 32
    const SizeReport r16{1, 16, 16, 8}, r4{1, 32, 32, 4}, r8{1, 32, 32, 8}, r32{1, 32, 32, 32}, r48{1, 48, 48, 4},
        fit{1, 32, 32, 32};
    std::vector<ChoiceCase> out;
    auto add = [&](std::string name, std::vector<IconImage> images, Outcome first, Outcome any32,
                   std::vector<size_t> stored = {}) {
        out.push_back({std::move(name), build_icon(images, stored), first, any32});
    };
    auto fitted = [&](int i) { return Outcome{i, fit, true}; };
    add("16 x 16 first, then 32 x 32", {s16, d8}, {kRefused, r16}, {1, r8});
    add("32 x 32 at 4, 8 and 32 bits: the deepest", {d4, d8, d32}, {0, r4}, {2, r32});
    add("two 32 x 32 at 32 bits: the earlier", {s16, d32, d8, other32}, {kRefused, r16}, {1, r32});
    add("every wBitCount 0: 4 from the count, 8 for the others, the earlier",
        {without_bit_count(d4), without_bit_count(d8), without_bit_count(d32)}, {0, r4}, {1, r8});
    add("wBitCount read whole: 0x108 is deeper than 32", {d32, wide_bits}, {0, r32}, {1, r8});
    // A PNG image without image data, as the stub is: refused, sized as fitted.
    add("the deepest 32 x 32 is a PNG with no image data", {s16, d4, png32}, {kRefused, r16}, {kRefused, fit});
    IconImage real_png = image(32, 32, 0x71), png16 = image(32, 16, 0x72);
    PngSpec spec;
    spec.width = spec.height = 32;
    spec.seed = 0x71;
    real_png.body = build_png(spec).file();
    spec.width = spec.height = 16;
    spec.adam7 = true;
    png16.body = build_png(spec).file();
    add("a 32 x 32 PNG, deeper than the bitmap", {d8, real_png}, {0, r8}, fitted(1));
    add("a 16 x 16 PNG, interlaced, over a 16 x 16 bitmap", {s16, png16}, {kRefused, r16}, fitted(1));
    // With no 32 x 32 entry: the smallest at least 32 x 32, then the deepest.
    add("48 x 48 over 16 x 16", {s16, d48}, {kRefused, r16}, fitted(1));
    add("sizes 256, 48, 64: the 48", {d256, d48, d64}, {kRefused, {1, 0, 0, 8}}, fitted(1));
    add("sizes 64, 16, 48, 32: the 32", {d64, s16, d48, d4}, {kRefused, {1, 64, 64, 8}}, {3, r4});
    add("48 x 48 at 4, 32 and 8 bits: the deepest", {d48, d48_32, d48_8}, {kRefused, r48}, fitted(1));
    add("48 x 48 at 8 bits twice: the earlier", {s16, d48_8, image(8, 48, 0x11)}, {kRefused, r16}, fitted(1));
    add("32 x 64 is larger than 32 x 32 and smaller than 48 x 48", {d48, d32x64}, {kRefused, r48}, fitted(1));
    // Only smaller entries: the largest, then the deepest.
    add("16, 24 and 20: the 24", {s16, s24, s20}, {kRefused, r16}, fitted(1));
    add("16 x 16 at 8 and 32 bits: the deepest", {s16, d16_32}, {kRefused, r16}, fitted(1));
    add("30 x 32 is smaller: over 16 x 16", {s16, d30x32}, {kRefused, r16}, fitted(1));
    add("30 x 32 is smaller: under 48 x 48", {d30x32, d48}, {kRefused, {1, 30, 32, 8}}, fitted(1));
    add("a chosen offset inside the directory: read behind it", {s16, at(d8, 10)}, {kRefused, r16}, {1, r8}, {1, 0});
    // Zeros past the end give a depth of 0, and the colour count says none.
    add("a chosen offset past the end: refused", {s16, at(d8, 100000)}, {kRefused, r16}, {kRefused, {1, 32, 32, 0}});
    // A cursor's directory, read as an icon's: its entries hold the hotspot
    // where an icon's hold wPlanes and wBitCount, and claim the colour
    // count's depth alone (2 gives 1 bit, 8 or 16 give 4, any other 8).
    auto cursor = [](BuiltIcon icon, const std::vector<std::pair<uint16_t, uint16_t>> &hotspots) {
        icon.file[2] = 2; // idType
        for (size_t i = 0; i < hotspots.size(); i++) {
            const size_t entry = 6 + 16 * i;
            icon.file[entry + 4] = uint8_t(hotspots[i].first); // wPlanes: the hotspot's x
            icon.file[entry + 5] = uint8_t(hotspots[i].first >> 8);
            icon.file[entry + 6] = uint8_t(hotspots[i].second); // wBitCount: its y
            icon.file[entry + 7] = uint8_t(hotspots[i].second >> 8);
        }
        return icon;
    };
    out.push_back({"a cursor: of two 32 x 32, the 8 bits over the 4 whose hotspot's y is 31",
                   cursor(build_icon({d4, d8}), {{5, 31}, {5, 2}}),
                   {0, r4},
                   {1, r8}});
    out.push_back({"a cursor: a 32 x 32 PNG over a 4-bit bitmap whose hotspot's y is 24",
                   cursor(build_icon({d4, real_png}), {{0, 24}, {0, 1}}),
                   {0, r4},
                   fitted(1)});
    out.push_back(
        {"a cursor of one 16 x 16 bitmap: fitted", cursor(build_icon({s16}), {{8, 8}}), {kRefused, r16}, fitted(0)});
    out.push_back({"idCount 0: no icon", with_count(build_icon({d4, d32}), 0), {0, r4}, {kRefused, kUntouched}});
    // A PNG file under an icon's name: its bytes read as a directory of 26 x 10.
    out.push_back(
        {"a PNG file under an icon's name", {real_png.body, {}, {}}, {kRefused, {1, 26, 10, 0}}, {kNoImage, fit}});
    out.push_back(
        {"idCount 1 of 2: the first entry only", with_count(build_icon({s16, d8}), 1), {kRefused, r16}, fitted(0)});
    out.push_back({"idCount 256 read whole", with_count(build_icon({s16, d8}), 256), {kRefused, r16}, {1, r8}});
    out.push_back({"idCount 5 for 2 entries: the directory ends at the first image",
                   with_count(build_icon({s16, d8}), 5),
                   {kRefused, r16},
                   {1, r8}});
    // The 32 x 32 image stored first, at 38: the directory ends there, and its
    // header is no third entry.
    out.push_back({"idCount 3 for 2 entries, the second image first: the directory ends at it",
                   with_count(build_icon({s16, d32}, {1, 0}), 3),
                   {kRefused, r16},
                   {1, r32}});
    out.push_back(
        {"idCount 3 for 2 entries in entry order", with_count(build_icon({s16, d32}), 3), {kRefused, r16}, {1, r32}});
    // 300 bytes that claim 65,535 entries; all but the first read as 32 x 32
    // entries, until the zeros past the end give an offset of 0. The image
    // they point to lies past the end.
    ByteBuilder b;
    b.u16(0).u16(1).u16(65535);
    b.u8(16).u8(16).u8(0).u8(0).u16(1).u16(8).u32(0).u32(0xFFFFFFFF); // a 16 x 16 entry, its image far away
    while (b.size() < 300)
        b.u8(0x20);
    out.push_back({"idCount 65,535 in a 300-byte file",
                   {b.take(), {}, {}},
                   {kRefused, {1, 16, 16, 0}},
                   {kRefused, {1, 32, 32, 0}}});
    return out;
}

inline std::vector<Fixture> choice_fixtures()
{
    std::vector<Fixture> out;
    for (const ChoiceCase &c : choice_cases())
        out.push_back({c.name, c.icon.file});
    return out;
}

} // namespace icotest
