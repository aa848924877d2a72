// The generated fixtures that several tests sweep: depths and shapes that the
// image read accepts, and some it refuses.
#pragma once

#include "icon_builder.h"

#include <string>
#include <utility>
#include <vector>

namespace icotest {

struct Fixture {
    std::string name;
    Bytes file;
};

inline std::vector<Fixture> accepted_fixtures()
{
    std::vector<Fixture> out;
    for (uint16_t bpp : {1, 4, 8, 24, 32})
        out.push_back({"depth" + std::to_string(bpp), icon_file(image_at_depth(bpp))});
    IconImage eight = image_at_depth(4);
    eight.color_count = 8; // read like 16
    out.push_back({"count8", icon_file(eight)});
    IconImage two_with_8bpp_header = image_at_depth(1);
    two_with_8bpp_header.bit_count = 8; // the count decides, not the header
    out.push_back({"count2_header8", icon_file(two_with_8bpp_header)});
    IconImage used = image_at_depth(8);
    used.clr_used = 20;
    used.table_entries = 20;
    out.push_back({"clrused20", icon_file(used)});
    IconImage capped = image_at_depth(8);
    capped.clr_used = 300; // more than a table can hold: 256 entries are read
    capped.table_entries = 256;
    out.push_back({"clrused300", icon_file(capped)});
    IconImage rgb_table = image_at_depth(24);
    rgb_table.clr_used = 3;
    rgb_table.table_entries = 3;
    out.push_back({"depth24_clrused3", icon_file(rgb_table)});
    IconImage two = image_at_depth(2);
    two.color_count = 4; // a count of 4 does not mean 2 bpp: the header decides
    out.push_back({"count4_depth2", icon_file(two)});
    IconImage sixteen = image_at_depth(16);
    out.push_back({"depth16", icon_file(sixteen)});
    out.push_back({"two_entries", icon_file({image_at_depth(4), image_at_depth(8, 16)})});
    return out;
}

inline std::vector<Fixture> refused_fixtures()
{
    std::vector<Fixture> out;
    auto sized = [](uint8_t w, uint8_t h) {
        IconImage im = image_at_depth(4);
        im.width = w;
        im.height = h;
        return icon_file(im);
    };
    out.push_back({"16x16", sized(16, 16)});
    out.push_back({"48x48", sized(48, 48)});
    out.push_back({"32x16", sized(32, 16)});
    out.push_back({"16x32", sized(16, 32)});
    out.push_back({"width0", sized(0, 32)});
    out.push_back({"height0", sized(32, 0)});
    IconImage wide = image_at_depth(32);
    wide.bit_count = 8001; // 32,004-byte rows
    wide.table_entries = 0;
    out.push_back({"overlong_row", icon_file(wide)});
    IconImage png = image_at_depth(32);
    png.png = true;
    out.push_back({"png", icon_file(png)});
    return out;
}

} // namespace icotest
