// PNG images read by the chunk rules and their CRCs, for every target: 16 x 16
// pictures from the PNG builder with a chunk's CRC wrong, a chunk doubled,
// moved, added or cut off, each shown as the builder encoded it, shown without
// a tRNS that does not count, or refused. icoread-any32.dll shows them doubled,
// as PNG files and as an icon's PNG entry; icoread.dll refuses both.
#pragma once

#include "bmp_checks.h"
#include "png_builder.h"
#include "shared_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace icotest
{

struct PngChunkCase {
    std::string name;
    BuiltPng png;    // as edited, its picture the one shown
    Bytes file;      // png's file, or a part of it
    std::string end; // why the decoder's read ends: "Read", or the refusal's name
};

// The picture as shown without its tRNS: every pixel opaque.
inline Bytes opaque(Bytes rgba)
{
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

inline std::vector<PngChunkCase> png_chunk_cases()
{
    std::vector<PngChunkCase> out;
    auto spec = [](uint8_t color_type, uint8_t depth) {
        PngSpec s;
        s.width = s.height = 16;
        s.color_type = color_type;
        s.depth = depth;
        s.seed = 0x2B;
        s.filters = {1, 4};
        return s;
    };
    PngSpec rgba = spec(kPngRgba, 8), split = rgba, rgb = spec(kPngRgb, 8), grey = spec(kPngGrey, 8),
            grey_alpha = spec(kPngGreyAlpha, 8), indexed = spec(kPngPalette, 4), keyed = spec(kPngGrey, 8);
    split.idat_sizes = {40, 0}; // three IDATs, the second empty
    indexed.palette_entries = 12;
    indexed.palette_alpha = true;
    indexed.trns_entries = 7;
    keyed.key = {0x5A};
    PngSpec indexed_split = indexed, keyed_split = keyed;
    indexed_split.idat_sizes = keyed_split.idat_sizes = {20};
    // Shown as encoded; shown without its tRNS; refused.
    enum Shown { Encoded, WithoutTrns, Refused };
    auto add = [&](std::string name, const PngSpec &s, Shown shown, std::string end,
                   std::function<void(BuiltPng &)> edit, size_t cut = 0) {
        BuiltPng png = build_png(s);
        edit(png);
        if (shown == WithoutTrns)
            png.rgba = opaque(png.rgba);
        Bytes file = png.file();
        file.resize(file.size() - cut);
        out.push_back({std::move(name), std::move(png), std::move(file), shown == Refused ? end : "Read"});
    };
    const std::string crc = "RefusedPngCrc";
    auto bad_crc = [](const std::string &type, int which = 0) {
        return [=](BuiltPng &p) {
            int seen = 0;
            for (PngChunk &c : p.chunks)
                if (c.type == type && seen++ == which)
                    c.bad_crc = true;
        };
    };
    auto last_idat = [](BuiltPng &p) {
        for (size_t i = p.chunks.size(); i-- > 0;)
            if (p.chunks[i].type == "IDAT")
                return p.chunks.begin() + long(i);
        return p.chunks.end();
    };
    auto insert_before = [](const std::string &type, PngChunk chunk) {
        return [=](BuiltPng &p) { p.chunks.insert(p.chunks.begin() + p.find(type), chunk); };
    };
    auto after_first_idat = [](PngChunk chunk) {
        return [=](BuiltPng &p) { p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 1, chunk); };
    };
    auto as_built = [](BuiltPng &) {};

    // CRCs: those of IHDR, PLTE and every IDAT read refuse the image; a tRNS
    // with a wrong one is not there; other chunks' are not checked.
    add("a wrong CRC on IHDR", rgba, Refused, crc, bad_crc("IHDR"));
    add("a wrong CRC on PLTE", indexed, Refused, crc, bad_crc("PLTE"));
    add("a wrong CRC on an RGB image's PLTE", rgb, Refused, crc, insert_before("IDAT", {"PLTE", Bytes(9, 0x33), true}));
    add("a wrong CRC on the first IDAT of three", split, Refused, crc, bad_crc("IDAT", 0));
    add("a wrong CRC on an empty IDAT between two", split, Refused, crc, bad_crc("IDAT", 1));
    add("a wrong CRC on the last IDAT", split, Refused, crc, bad_crc("IDAT", 2));
    add("a wrong CRC on the only IDAT", rgba, Refused, crc, bad_crc("IDAT"));
    add("a wrong CRC on a palette's tRNS: shown without it", indexed, WithoutTrns, "", bad_crc("tRNS"));
    add("a wrong CRC on a grey key's tRNS: shown without it", keyed, WithoutTrns, "", bad_crc("tRNS"));
    add("a wrong CRC on tEXt: ignored", rgba, Encoded, "", insert_before("IDAT", {"tEXt", Bytes(20, 'k'), true}));
    add("a wrong CRC on tEXt between IDATs: ignored", split, Encoded, "",
        after_first_idat({"tEXt", Bytes(20, 'k'), true}));
    add("a wrong CRC on an IDAT after the image's last: not read", rgba, Encoded, "", [](BuiltPng &p) {
        p.chunks.insert(p.chunks.end() - 1, {"IDAT", Bytes(30, 0xEE), true});
    });
    // The IDAT the image completes in is read to its CRC.
    add(
        "the file ends inside the last IDAT's Adler-32", rgba, Refused, "RefusedPngChunk",
        [](BuiltPng &p) { p.chunks.pop_back(); }, 4 + 2);
    add(
        "the file ends inside the last IDAT's CRC", split, Refused, "RefusedPngChunk",
        [](BuiltPng &p) { p.chunks.pop_back(); }, 1);
    add("the last IDAT's CRC as its last bytes, no IEND", split, Encoded, "", [](BuiltPng &p) { p.chunks.pop_back(); });
    add(
        "the last IDAT longer than the file", rgba, Refused, "RefusedPngChunk",
        [&](BuiltPng &p) {
            p.chunks.pop_back();
            last_idat(p)->data.resize(last_idat(p)->data.size() + 50, 0);
        },
        50 + 4);

    // IHDR and PLTE.
    const PngChunk ihdr = build_png(rgba).chunks[0];
    add("a second IHDR before IDAT", rgba, Refused, "RefusedPngHeader", insert_before("IDAT", ihdr));
    add("a second IHDR between IDATs", split, Refused, "RefusedPngHeader", after_first_idat(ihdr));
    add("a second PLTE in an indexed image", indexed, Refused, "RefusedPngPalette",
        [](BuiltPng &p) { p.chunks.insert(p.chunks.begin() + p.find("PLTE") + 1, p.chunks[size_t(p.find("PLTE"))]); });
    add("two PLTE in an RGB image: ignored", rgb, Encoded, "", [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + 1, {"PLTE", Bytes(30, 7)});
        p.chunks.insert(p.chunks.begin() + 2, {"PLTE", Bytes(5, 9)}); // of no whole entries
    });
    add("PLTE in a grey image: ignored", grey, Encoded, "", insert_before("IDAT", {"PLTE", Bytes(12, 0x40)}));
    add("PLTE in a grey and alpha image: ignored", grey_alpha, Encoded, "",
        insert_before("IDAT", {"PLTE", Bytes(768, 0x41)}));
    add("a PLTE between IDATs of an indexed image: a second", indexed_split, Refused, "RefusedPngPalette",
        [&](BuiltPng &p) {
            p.chunks.insert(last_idat(p), {"PLTE", Bytes(6, 0x99)});
        });
    add("a PLTE between IDATs of an RGBA image: passed over", split, Encoded, "",
        after_first_idat({"PLTE", Bytes(6, 0x99)}));
    add("tEXt and an empty IDAT between IDATs: passed over", split, Encoded, "", [](BuiltPng &p) {
        p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 1, {"tEXt", Bytes(9, 't')});
        p.chunks.insert(p.chunks.begin() + p.find("IDAT") + 1, {"IDAT", {}});
    });

    // tRNS: the first that fits the colour type counts, before the first IDAT.
    PngSpec one_bit = spec(kPngPalette, 1);
    one_bit.palette_entries = 4;
    one_bit.palette_alpha = true;
    one_bit.trns_entries = 2;
    add("1-bit, four PLTE entries, two of tRNS: both count", one_bit, Encoded, "", as_built);
    one_bit.trns_entries = 3;
    add("1-bit, four PLTE entries, three of tRNS: past the two an index names, ignored", one_bit, WithoutTrns, "",
        as_built);
    auto move_trns = [](auto where) {
        return [=](BuiltPng &p) {
            const PngChunk trns = p.chunks[size_t(p.find("tRNS"))];
            p.chunks.erase(p.chunks.begin() + p.find("tRNS"));
            p.chunks.insert(where(p), trns);
        };
    };
    add("tRNS before PLTE: ignored", indexed, WithoutTrns, "",
        move_trns([](BuiltPng &p) { return p.chunks.begin() + p.find("PLTE"); }));
    add("tRNS between IDATs: ignored", keyed_split, WithoutTrns, "",
        move_trns([](BuiltPng &p) { return p.chunks.begin() + p.find("IDAT") + 1; }));
    PngSpec long_trns = indexed;
    long_trns.trns_entries = 13;
    add("tRNS longer than PLTE: ignored", long_trns, WithoutTrns, "", as_built);
    PngSpec empty_trns = indexed;
    empty_trns.trns_entries = 0;
    add("an empty tRNS: ignored", empty_trns, Encoded, "", as_built);
    add("tRNS of 6 bytes for grey: ignored", grey, Encoded, "", insert_before("IDAT", {"tRNS", Bytes(6, 0)}));
    add("tRNS of 2 bytes for RGB: ignored", rgb, Encoded, "", insert_before("IDAT", {"tRNS", Bytes(2, 0)}));
    add("tRNS in an RGBA image: ignored", rgba, Encoded, "", insert_before("IDAT", {"tRNS", Bytes(6, 0)}));
    add("tRNS twice: the first counts", keyed, Encoded, "", insert_before("IDAT", {"tRNS", {0, 0x11}}));
    add("tRNS twice in an indexed image: the first counts", indexed, Encoded, "",
        insert_before("IDAT", {"tRNS", Bytes(12, 0)}));
    add("a tRNS that does not fit, then one that does: the second counts", keyed, Encoded, "",
        insert_before("tRNS", {"tRNS", {0, 0x11, 0}}));
    add("a tRNS with a wrong CRC, then a good one: the second counts", keyed, Encoded, "",
        insert_before("tRNS", {"tRNS", {0, 0x11}, true}));
    add("tRNS before PLTE, then after it: the second counts", indexed, Encoded, "",
        insert_before("PLTE", {"tRNS", Bytes(5, 0)}));
    return out;
}

// Each case as a PNG file and as the one PNG entry of an icon, shown
// doubled by icoread-any32.dll or refused, and refused by icoread.dll.
inline void check_png_chunk_files(Target &t)
{
    for (const PngChunkCase &c : png_chunk_cases()) {
        IconImage entry = image_at_depth(32, 16);
        entry.body = c.file;
        Picture shown(c.png.width, c.png.height);
        shown.rgba = c.png.rgba;
        for (const auto &[kind, file] :
             {std::pair<const char *, Bytes>{"a PNG file", c.file}, {"an icon's PNG entry", icon_file(entry)}}) {
            SCOPED_TRACE(pick_trace(t.pick, c.name + ", " + kind));
            const std::string path = t.put("png.ico", file);
            const Delivery d = run_exec(t, path, file);
            if (t.pick == Pick::First || c.end != "Read") {
                EXPECT_EQ(d.result, 0);
                EXPECT_TRUE(d.calls.empty()) << "have " << d.calls.size() << " callbacks, want none";
            } else {
                EXPECT_EQ(compare_doubled(d, shown), "");
            }
            EXPECT_TRUE(t.closed(path));
        }
    }
}

} // namespace icotest
