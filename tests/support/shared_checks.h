// Checks of the reading exports that hold for every target.
#pragma once

#include "fixtures.h"
#include "icon_model.h"
#include "recorder.h"
#include "target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace icotest
{

// Runs the size query into a record prefilled with FF; the first 12 bytes must stay so.
inline SizeReport query_size(Target &t, const std::string &path, HostWord *result)
{
    SizeRecord rec;
    std::memset(&rec, 0xFF, sizeof rec);
    *result = t.get_size(path, &rec);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(rec.hostArea[i], 0xFF) << "hostArea byte " << i << " written";
    return size_of(rec);
}

inline Delivery run_exec(Target &t, const std::string &path, const Bytes &file, bool inspect = true)
{
    return record_exec(
        file, [&](const ExecCallbacks *cb) { return t.exec(path, cb); }, inspect, t.pick);
}

struct SizeCase {
    const char *name;
    Bytes file;
    SizeReport first, nearest; // what each plug-in reports; kUntouched: result 0
    const SizeReport &want(Pick p) const { return p == Pick::First ? first : nearest; }
};

inline std::vector<SizeCase> size_cases()
{
    auto with = [](IconImage im, uint8_t count, uint16_t bit_count) {
        im.color_count = count;
        im.bit_count = bit_count;
        return im;
    };
    IconImage base = image_at_depth(4);
    IconImage big = image_at_depth(8, 48);
    IconImage zero_width = image_at_depth(8);
    zero_width.width = 0;
    // Count 0: bits per pixel from the first image's own header, wherever it lies.
    IconImage first = image_at_depth(8), second = image_at_depth(4, 16);
    IconImage past_end = with(base, 0, 24);
    past_end.image_offset = 5000;
    Bytes cursor = icon_file(base), other_type = icon_file(base), no_entries = icon_file(base);
    cursor[2] = 2;     // idType
    other_type[2] = 3; // idType
    no_entries[4] = 0; // idCount
    return {
        // icoread-any32.dll takes the header's depth where a bitmap can have it.
        {"count16 header says 8", icon_file(with(base, 16, 8)), {1, 32, 32, 4}, {1, 32, 32, 8}},
        {"count8", icon_file(with(base, 8, 24)), {1, 32, 32, 4}, {1, 32, 32, 24}},
        {"count2", icon_file(with(base, 2, 32)), {1, 32, 32, 1}, {1, 32, 32, 32}},
        {"count2 header says 2", icon_file(with(base, 2, 2)), {1, 32, 32, 1}, {1, 32, 32, 1}},
        {"count4 reads the header", icon_file(with(base, 4, 8)), {1, 32, 32, 8}, {1, 32, 32, 8}},
        {"count0 bpp8", icon_file(with(base, 0, 8)), {1, 32, 32, 8}, {1, 32, 32, 8}},
        {"count0 bpp24", icon_file(with(base, 0, 24)), {1, 32, 32, 24}, {1, 32, 32, 24}},
        {"count0 bpp32", icon_file(with(base, 0, 32)), {1, 32, 32, 32}, {1, 32, 32, 32}},
        {"count0 bpp 65535 unsigned",
         prefix(icon_file(with(base, 0, 65535)), 62),
         {1, 32, 32, 65535},
         {1, 32, 32, 65535}},
        // Any other size is fitted and delivered at 32 bits.
        {"48x48", icon_file(big), {1, 48, 48, 8}, {1, 32, 32, 32}},
        {"stored width 0", icon_file(zero_width), {1, 0, 32, 8}, {1, 32, 32, 32}},
        {"two entries, first reported", icon_file({first, second}), {1, 32, 32, 8}, {1, 32, 32, 8}},
        {"first image after another image's data",
         icon_file({with(base, 0, 24), second}, {1, 0}),
         {1, 32, 32, 24},
         {1, 32, 32, 24}},
        {"count16 needs no header", icon_file({with(base, 16, 8), second}, {1, 0}), {1, 32, 32, 4}, {1, 32, 32, 8}},
        {"image offset past the end", icon_file(past_end), {1, 32, 32, 0}, {1, 32, 32, 0}},
        // dwImageOffset reads 0xC8C8C8C8, past the end: the header there is all zeros.
        {"not an icon at all", Bytes(100, 0xC8), {1, 0xC8, 0xC8, 0}, kUntouched},
        {"empty file", Bytes(), {1, 0, 0, 0}, kUntouched},
        // A cursor's directory reads as an icon's.
        {"a cursor", cursor, {1, 32, 32, 4}, {1, 32, 32, 4}},
        {"idType 3", other_type, {1, 32, 32, 4}, kUntouched},
        {"idCount 0", no_entries, {1, 32, 32, 4}, kUntouched},
        // A height of 0 is 256: fitted.
        {"ends inside the entry", prefix(icon_file(with(base, 0, 8)), 7), {1, 32, 0, 0}, {1, 32, 32, 32}},
        {"ends inside biBitCount", prefix(icon_file(with(base, 0, 0x118)), 37), {1, 32, 32, 0x18}, {1, 32, 32, 0x18}},
        {"ends before biBitCount", prefix(icon_file(with(base, 0, 24)), 36), {1, 32, 32, 0}, {1, 32, 32, 0}},
        {"count16 ends after the entry", prefix(icon_file(base), 22), {1, 32, 32, 4}, {1, 32, 32, 4}},
    };
}

inline void check_size_cases(Target &t)
{
    int n = 0;
    for (const SizeCase &c : size_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = t.put("size" + std::to_string(n++) + ".ico", c.file);
        HostWord result = 0;
        SizeReport have = query_size(t, path, &result);
        const SizeReport &want = c.want(t.pick);
        EXPECT_EQ(result, want == kUntouched ? 0 : 1);
        EXPECT_TRUE(have == want) << "have " << describe(have) << ", want " << describe(want);
        EXPECT_TRUE(want == model_size(c.file, t.pick))
            << "the model disagrees: " << describe(model_size(c.file, t.pick));
        EXPECT_TRUE(t.closed(path)) << "file left open";
    }
}

inline void check_size_missing(Target &t)
{
    SizeRecord rec;
    std::memset(&rec, 0xFF, sizeof rec);
    EXPECT_EQ(t.get_size(t.missing_path(), &rec), 0);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&rec);
    for (size_t i = 0; i < sizeof rec; i++)
        EXPECT_EQ(bytes[i], 0xFF) << "byte " << i << " written";
}

// The size query and the image read on one file, against the model.
inline void check_against_model(Target &t, const std::string &path, const Bytes &file)
{
    HostWord result = 0;
    SizeReport have = query_size(t, path, &result);
    EXPECT_EQ(result, model_size_result(file, t.pick));
    const SizeReport want = model_size(file, t.pick);
    EXPECT_TRUE(have == want) << "size: have " << describe(have) << ", want " << describe(want);
    EXPECT_TRUE(t.closed(path)) << "size query left the file open";
    std::string diff = compare(run_exec(t, path, file), model_exec(file, t.pick));
    EXPECT_EQ(diff, "");
    EXPECT_TRUE(t.closed(path)) << "image read left the file open";
}

inline void check_exec_fixtures(Target &t)
{
    for (const Fixture &f : accepted_fixtures()) {
        SCOPED_TRACE(f.name);
        check_against_model(t, t.put(f.name + ".ico", f.file), f.file);
    }
}

// What a read of image i of a built icon must hand over, from where the
// builder put its table, rows and mask: no rule of the reader's or the
// model's decides where they lie or how long the table is.
inline Delivery placed_delivery(const BuiltIcon &icon, size_t i)
{
    const IconImage &im = icon.images[i];
    const Placed &p = icon.placed[i];
    const Bytes &f = icon.file;
    auto bytes = [&](uint32_t at, uint32_t n) { return Bytes(f.begin() + at, f.begin() + at + n); };
    const uint32_t sc = stride(im.bit_count, 32);
    Delivery d;
    d.result = 1;
    if (p.table_bytes)
        d.calls.push_back({Call::Palette, {0}, bytes(p.table, p.table_bytes)});
    for (uint32_t k = 0; k < 32; k++)
        d.calls.push_back({Call::Row, {int32_t(31 - k), 0, 31, 0}, bytes(p.rows + k * sc, sc)});
    for (uint32_t k = 0; k < 32; k++) {
        Bytes opacity;
        for (uint32_t x = 0; x < 32; x++)
            opacity.push_back(im.has_mask && f[p.masks + k * 4 + x / 8] << (x % 8) & 0x80 ? 0 : 255);
        d.calls.push_back({Call::Mask, {int32_t(31 - k), 0, 31, 0, 1}, opacity});
    }
    return d;
}

// The image read of the file at path against image i as the builder placed
// it, the recorder copying as many bytes as the builder wrote: "have X, want
// Y" at the first difference, or empty.
inline std::string compare_with_placed(Target &t, const std::string &path, const BuiltIcon &icon, size_t i)
{
    const Delivery have = record_exec_sized(stride(icon.images[i].bit_count, 32), icon.placed[i].table_bytes,
                                            [&](const ExecCallbacks *cb) { return t.exec(path, cb); });
    return compare(have, placed_delivery(icon, i));
}

struct PlacedCase {
    const char *name;
    std::vector<IconImage> images;
    std::vector<size_t> stored; // the order of the images in the file; empty for entry order
    size_t reads;               // the image the read must hand over
    // The colour count decides the table for icoread.dll only; the other
    // plug-in takes the header's depth where a bitmap can have it.
    enum { Both, FirstOnly, NearestOnly } plugins = Both;
};

// The colour table's length and the image's place, each as the builder wrote
// them into a file consistent with itself.
inline std::vector<PlacedCase> placed_cases()
{
    auto at = [](uint16_t bpp, auto edit) {
        IconImage im = image_at_depth(bpp);
        im.seed = 0x33;
        edit(im);
        return im;
    };
    auto table = [&](uint16_t bpp, uint8_t count, uint32_t clr_used, uint32_t entries) {
        return at(bpp, [=](IconImage &im) {
            im.color_count = count;
            im.clr_used = clr_used;
            im.table_entries = entries;
        });
    };
    auto offset = [&](int64_t stored) { return at(8, [=](IconImage &im) { im.image_offset = stored; }); };
    IconImage small = image_at_depth(4, 16), filler;
    filler.body = Bytes(70000, 0x5E); // other data that puts the image beyond 16 bits of offset
    return {
        {"table: biClrUsed 20 at 8 bpp", {table(8, 0, 20, 20)}, {}, 0},
        {"table: biClrUsed 300 at 8 bpp, 256 entries", {table(8, 0, 300, 256)}, {}, 0},
        {"table: biClrUsed 0x10014 at 8 bpp, 256 entries", {table(8, 0, 0x10014, 256)}, {}, 0},
        {"table: biClrUsed 3 at 24 bpp", {table(24, 0, 3, 3)}, {}, 0},
        {"table: biClrUsed 5 at 4 bpp, count 0", {table(4, 0, 5, 5)}, {}, 0},
        {"table: 2 bpp, count 4, 4 entries", {table(2, 4, 0, 4)}, {}, 0, PlacedCase::FirstOnly},
        {"table: 8 bpp, count 0, 256 entries", {table(8, 0, 0, 256)}, {}, 0},
        {"table: count 16 wins over biClrUsed 5", {table(4, 16, 5, 16)}, {}, 0, PlacedCase::FirstOnly},
        {"table: behind a 108-byte header",
         {at(8, [](IconImage &im) { im.header_bytes = 108; })},
         {},
         0,
         PlacedCase::NearestOnly},
        {"table: behind a 124-byte header, biClrUsed 5",
         {at(4, [](IconImage &im) { im.header_bytes = 124, im.clr_used = im.table_entries = 5; })},
         {},
         0,
         PlacedCase::NearestOnly},
        {"no mask: every pixel opaque",
         {at(4, [](IconImage &im) { im.has_mask = false; })},
         {},
         0,
         PlacedCase::NearestOnly},
        {"no mask behind a 108-byte header, 32 bpp",
         {at(32, [](IconImage &im) { im.has_mask = false, im.header_bytes = 108; })},
         {},
         0,
         PlacedCase::NearestOnly},
        {"table: biClrUsed 5 wins over count 16", {table(4, 16, 5, 5)}, {}, 0, PlacedCase::NearestOnly},
        {"table: 24 bpp under a count of 16", {table(24, 16, 0, 0)}, {}, 0, PlacedCase::NearestOnly},
        {"table: count 16, 16 entries", {table(4, 16, 0, 16)}, {}, 0},
        {"table: count 8 at 4 bpp, 16 entries", {table(4, 8, 0, 16)}, {}, 0},
        {"table: count 2, 2 entries", {table(1, 2, 0, 2)}, {}, 0},
        {"table: none at 16 bpp", {table(16, 0, 0, 0)}, {}, 0},
        {"table: none at 24 bpp", {table(24, 0, 0, 0)}, {}, 0},
        {"table: none at 32 bpp", {table(32, 0, 0, 0)}, {}, 0},
        {"offset 0 in a one-image file", {offset(0)}, {}, 0},
        {"offset 21 in a one-image file", {offset(21)}, {}, 0},
        {"image behind a directory of 3", {offset(-1), small, small}, {}, 0},
        {"image after another image's data", {offset(-1), small}, {1, 0}, 0},
        {"image beyond 65,535 bytes", {offset(-1), filler}, {1, 0}, 0},
    };
}

inline void check_placed_deliveries(Target &t)
{
    for (const PlacedCase &c : placed_cases()) {
        if (c.plugins == (t.pick == Pick::First ? PlacedCase::NearestOnly : PlacedCase::FirstOnly))
            continue;
        SCOPED_TRACE(c.name);
        const BuiltIcon icon = build_icon(c.images, c.stored);
        const std::string path = t.put("placed.ico", icon.file);
        EXPECT_EQ(compare_with_placed(t, path, icon, c.reads), "");
        HostWord result = 0;
        const SizeReport size = query_size(t, path, &result);
        EXPECT_EQ(size.bpp, int32_t(c.images[c.reads].bit_count)) << "size query's depth";
        EXPECT_TRUE(t.closed(path));
    }
}

inline void check_exec_mask(Target &t)
{
    IconImage im = image_at_depth(4);
    im.mask_rows = {
        {0x0F, 0x00, 0xFF, 0x80}, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x55, 0xAA, 0x7E}};
    Bytes file = icon_file(im);
    Delivery d = run_exec(t, t.put("mask.ico", file), file);
    ASSERT_EQ(d.result, 1);
    ASSERT_EQ(d.calls.size(), 65u);
    auto opacity = [](std::initializer_list<int> pixels) {
        Bytes out;
        for (int p : pixels)
            out.push_back(uint8_t(p));
        return out;
    };
    const Bytes &first = d.calls[33].data; // the first mask row in the file: y = 31
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), opacity({255, 255, 255, 255, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(first.begin() + 8, first.begin() + 16), Bytes(8, 255));
    EXPECT_EQ(Bytes(first.begin() + 16, first.begin() + 24), Bytes(8, 0));
    EXPECT_EQ(Bytes(first.begin() + 24, first.end()), opacity({0, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(d.calls[34].data, Bytes(32, 255));
    EXPECT_EQ(d.calls[35].data, Bytes(32, 0));
    const Bytes &mixed = d.calls[36].data;
    EXPECT_EQ(Bytes(mixed.begin(), mixed.begin() + 8), opacity({255, 255, 255, 255, 255, 255, 255, 0}));
    EXPECT_EQ(Bytes(mixed.begin() + 8, mixed.begin() + 16), opacity({255, 0, 255, 0, 255, 0, 255, 0}));
}

// Refused: no callback, the file closed. icoread-any32.dll fits the sizes
// that icoread.dll refuses, and refuses files it cannot decode.
inline void check_exec_refusals(Target &t)
{
    std::vector<Fixture> refused = refused_fixtures();
    if (t.pick == Pick::Nearest32)
        refused = nearest_refused_fixtures();
    for (const Fixture &f : refused) {
        SCOPED_TRACE(f.name);
        std::string path = t.put("refused.ico", f.file);
        Delivery d = run_exec(t, path, f.file);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(d.calls.empty()) << "have " << d.calls.size() << " callbacks, want none";
        EXPECT_TRUE(t.closed(path)) << "file left open";
        EXPECT_EQ(model_exec(f.file, t.pick).result, 0) << "the model disagrees";
        HostWord result = 0;
        SizeReport have = query_size(t, path, &result); // the size query still reports the header
        EXPECT_EQ(result, model_size_result(f.file, t.pick));
        EXPECT_TRUE(have == model_size(f.file, t.pick))
            << "have " << describe(have) << ", want " << describe(model_size(f.file, t.pick));
    }
    Delivery missing = run_exec(t, t.missing_path(), Bytes());
    EXPECT_EQ(missing.result, 0);
    EXPECT_TRUE(missing.calls.empty());
}

// Where the two plug-ins' entry choices agree and where they differ: the
// result, the size reported and the image handed over, each from the table,
// and everything again against the model.
inline void check_choice_cases(Target &t)
{
    for (const ChoiceCase &c : choice_cases()) {
        SCOPED_TRACE(pick_trace(t.pick, c.name));
        const Outcome &want = c.of(t.pick);
        const std::string path = t.put("choice.ico", c.icon.file);
        HostWord result = 0;
        const SizeReport size = query_size(t, path, &result);
        EXPECT_EQ(result, want.size == kUntouched ? 0 : 1);
        EXPECT_TRUE(size == want.size) << "size: have " << describe(size) << ", want " << describe(want.size);
        const Delivery d = run_exec(t, path, c.icon.file);
        EXPECT_EQ(d.result, want.image == kRefused ? 0 : 1);
        if (want.fitted) {
            // The same image fitted from a file of its own: the choice is
            // checked, not the fitting.
            const Bytes alone = icon_file(c.icon.images[size_t(want.image)]);
            const Delivery own = run_exec(t, t.put("alone.ico", alone), alone);
            EXPECT_EQ(check_fitted_shape(own), "");
            EXPECT_EQ(compare(d, own), "") << "not image " << want.image;
        } else if (want.image >= 0) {
            EXPECT_EQ(compare_with_placed(t, path, c.icon, size_t(want.image)), "") << "not image " << want.image;
        }
        check_against_model(t, path, c.icon.file);
    }
}

// The room behind the table holds the table, then the file's bytes behind
// it, then zeros past its end, the same on every call: a file cut inside the
// room is read right after a file of 0xAA bytes, whose read left them where
// the reading buffer lies on the stack.
inline void check_table_room(Target &t)
{
    const Bytes stain(4000, 0xAA);
    IconImage eight = image_at_depth(8), four = image_at_depth(4), one = image_at_depth(1);
    four.header_bytes = 108; // the table 108 bytes in for icoread-any32.dll
    const BuiltIcon icons[] = {build_icon({eight}), build_icon({four}), build_icon({one})};
    const struct {
        const char *name;
        const BuiltIcon &icon;
        size_t after_table; // the file's bytes behind the table's start, the rest cut
    } cases[] = {
        {"8 bits, cut inside the table", icons[0], 300},
        {"8 bits, cut 1 byte short of the room", icons[0], 1023},
        {"4 bits, whole, ending inside the room", icons[1], ~size_t{0}},
        {"1 bit, whole, ending inside the room", icons[2], ~size_t{0}},
        {"1 bit, cut 1 byte into its table", icons[2], 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Placed &p = c.icon.placed[0];
        const uint32_t table = t.pick == Pick::First ? p.header + 40 : p.table;
        const Bytes file =
            prefix(c.icon.file, c.after_table == ~size_t{0} ? c.icon.file.size() : table + c.after_table);
        Bytes want = FileView(file).slice(table, kTableRoom);
        const std::string stained = t.put("stain.ico", stain), path = t.put("room.ico", file);
        for (int call = 0; call < 2; call++) {
            (void)t.exec(stained, &kIgnoringCallbacks);
            const Delivery d = run_exec(t, path, file);
            EXPECT_EQ(d.result, 1);
            ASSERT_EQ(d.room.size(), kTableRoom) << "no table handed over";
            const auto differs = std::mismatch(d.room.begin(), d.room.end(), want.begin());
            EXPECT_TRUE(differs.first == d.room.end()) << "room byte " << differs.first - d.room.begin() << ": have "
                                                       << int(*differs.first) << ", want " << int(*differs.second);
        }
    }
}

// Files cut at the given lengths: every callback still comes, zeros past the end.
inline void check_truncations(Target &t, const Bytes &file, const std::vector<size_t> &lengths)
{
    std::string path;
    for (size_t n : lengths) {
        SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
        Bytes cut = prefix(file, n);
        path = t.put("cut.ico", cut);
        check_against_model(t, path, cut);
    }
}

} // namespace icotest
