// The generated fixtures that several tests sweep: depths and shapes that the
// image read accepts, and some it refuses.
#pragma once

#include "icon_builder.h"

#include <string>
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
        {"16x16 first, 32x32 second", icon_file({image_at_depth(8, 16), image_at_depth(4)})},
    };
}

} // namespace icotest
