// Checks of BMP files named .ico that hold for every target: icoread-any32.dll
// shows them fitted, icoread.dll reads them as any other icon and refuses them.
#pragma once

#include "bmp_builder.h"
#include "shared_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace icotest
{

// "have X, want Y" at the first pixel of a fitted delivery (rows of B, G, R,
// A from y = 31 up) that is not the 16 x 16 picture's pixel doubled; colour
// counts only where alpha is not 0, which the fitter delivers as 0.
inline std::string compare_doubled(const Delivery &d, const Picture &shown)
{
    const std::string shape = check_fitted_shape(d);
    if (!shape.empty())
        return shape;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            const uint8_t *have = &d.calls[31 - y].data[4 * x], *p = shown.at(x / 2, y / 2);
            const uint8_t want[4] = {p[3] ? p[2] : uint8_t(0), p[3] ? p[1] : uint8_t(0), p[3] ? p[0] : uint8_t(0),
                                     p[3]};
            if (!std::equal(have, have + 4, want))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): have BGRA " +
                       std::to_string(have[0]) + " " + std::to_string(have[1]) + " " + std::to_string(have[2]) + " " +
                       std::to_string(have[3]) + ", want " + std::to_string(want[0]) + " " + std::to_string(want[1]) +
                       " " + std::to_string(want[2]) + " " + std::to_string(want[3]);
        }
    return "";
}

// 16 x 16 BMP files, each pixel doubled when fitted: bottom row first and
// top first, a palette, 5-5-5, alpha of their own and alpha all 0; and one
// the decoder refuses, which the size query still answers.
inline void check_bmp_files(Target &t)
{
    struct Case {
        const char *name;
        uint16_t bpp;
        BmpOptions opt;
        bool refused = false;
    };
    BmpOptions top_first, v5, no_alpha, rle;
    top_first.top_first = true;
    v5.info_bytes = 124;
    no_alpha.stored_alpha = false;
    rle.compression = 1;
    const Case cases[] = {
        {"24 bits", 24, {}},
        {"8 bits, top row first", 8, top_first},
        {"16 bits behind a V5 header", 16, v5},
        {"32 bits with alpha", 32, {}},
        {"32 bits, alpha all 0: opaque", 32, no_alpha},
        {"RLE8: refused", 8, rle, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(pick_trace(t.pick, std::string("a BMP file at ") + c.name));
        const PictureIcon bmp = bmp_file(bmp_test_picture(16, 16, c.bpp, c.bpp <= 8 ? 1u << c.bpp : 0), c.bpp, c.opt);
        const std::string path = t.put("bmp.ico", bmp.file);
        HostWord result = 0;
        const SizeReport size = query_size(t, path, &result);
        const SizeReport want = t.pick == Pick::First ? model_size(bmp.file) : SizeReport{1, 32, 32, 32};
        EXPECT_TRUE(size == want) << "size: have " << describe(size) << ", want " << describe(want);
        const Delivery d = run_exec(t, path, bmp.file);
        if (t.pick == Pick::First || c.refused) {
            EXPECT_EQ(d.result, 0);
            EXPECT_TRUE(d.calls.empty()) << "have " << d.calls.size() << " callbacks, want none";
        } else {
            EXPECT_EQ(compare_doubled(d, bmp.shown), "");
        }
        EXPECT_TRUE(t.closed(path));
    }
}

// 16 x 16 icon bitmaps fitted by icoread-any32.dll, each pixel doubled:
// behind headers of 40, 108 and 124 bytes, the table right behind each, and
// without a mask, biHeight then the entry's height. icoread.dll refuses the
// size.
inline void check_fitted_bitmap_headers(Target &t)
{
    for (uint16_t bpp : {4, 8, 24, 32})
        for (uint32_t header : {40u, 108u, 124u})
            for (bool mask : {true, false}) {
                SCOPED_TRACE(pick_trace(t.pick, std::to_string(bpp) + " bits behind a " + std::to_string(header) +
                                                    "-byte header" + (mask ? "" : ", no mask")));
                Picture pic = bmp_test_picture(16, 16, bpp, bpp <= 8 ? 1u << bpp : 0);
                if (bpp != 32) // alpha goes to the mask: 0 or 255
                    for (uint32_t y = 0; y < 16; y++)
                        for (uint32_t x = 0; x < 16; x++)
                            pic.at(x, y)[3] = pic.at(x, y)[3] < 128 ? 0 : 255;
                BitmapOptions opt;
                opt.header_bytes = header;
                opt.has_mask = mask;
                const PictureIcon icon = picture_icon(pic, bpp, opt);
                const Delivery d = run_exec(t, t.put("fitted.ico", icon.file), icon.file);
                if (t.pick == Pick::First)
                    EXPECT_EQ(d.result, 0);
                else
                    EXPECT_EQ(compare_doubled(d, icon.shown), "");
            }
}

} // namespace icotest
