// What the plug-in must deliver for a file's bytes, written out plainly from
// the icon layout: fields at fixed offsets, zeros past the end of the file.
#pragma once

#include "icon_builder.h"
#include "icoread.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace icotest
{

struct SizeReport {
    int32_t flag, width, height, bpp;
    bool operator==(const SizeReport &o) const
    {
        return flag == o.flag && width == o.width && height == o.height && bpp == o.bpp;
    }
};

inline SizeReport size_of(const SizeRecord &r)
{
    return {r.sizeFlag, r.width, r.height, r.bitsPerPixel};
}

inline std::string describe(const SizeReport &s)
{
    std::ostringstream o;
    o << "{flag " << s.flag << ", " << s.width << " x " << s.height << ", " << s.bpp << " bpp}";
    return o.str();
}

struct Call {
    enum Kind { Palette, Row, Mask } kind;
    std::vector<int32_t> args; // every argument but the pointer
    Bytes data;                // what the pointer addressed
    bool operator==(const Call &o) const { return kind == o.kind && args == o.args && data == o.data; }
};

inline std::string describe(const Call &c)
{
    static const char *names[] = {"PaletteProc", "RowProc", "MaskRowProc"};
    std::ostringstream o;
    o << names[c.kind] << "(";
    for (size_t i = 0; i < c.args.size(); i++)
        o << (i ? ", " : "") << c.args[i];
    o << "; " << c.data.size() << " bytes:";
    for (size_t i = 0; i < c.data.size() && i < 12; i++)
        o << " " << std::hex << int(c.data[i]) << std::dec;
    if (c.data.size() > 12)
        o << " ...";
    o << ")";
    return o.str();
}

struct Delivery {
    int32_t result = 0;
    std::vector<Call> calls;
    // Wanted only: a fitted 32-bit image, whose pixels the model does not
    // work out. Rows of 128 bytes, then opacity rows equal to their alpha.
    bool fitted = false;
    // Wanted only: a PNG image or a BMP file, which the model does not
    // decode: fitted as above, or refused with no callback.
    bool png = false;
    // Had only: the 1,024 bytes behind the table pointer, which compare leaves out.
    Bytes room;
};

class FileView
{
  public:
    explicit FileView(const Bytes &f) : f_(f) {}
    // Offsets are 64-bit so that one from a 32-bit field plus a field offset
    // cannot wrap, also where size_t is 32 bits.
    uint32_t u8(uint64_t at) const { return at < f_.size() ? f_[size_t(at)] : 0; }
    uint32_t u16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t u32(uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
    Bytes slice(uint64_t at, size_t n) const
    {
        Bytes out(n);
        for (size_t i = 0; i < n; i++)
            out[i] = uint8_t(u8(at + i));
        return out;
    }

  private:
    const Bytes &f_;
};

// Which directory entry a plug-in reads: icoread.dll the first;
// icoread-any32.dll the nearest to 32 x 32: the deepest 32 x 32 one, else the
// smallest at least 32 wide and high, else the largest, the deepest and then
// the earliest on a tie.
enum class Pick { First, Nearest32 };

} // namespace icotest

#include "plugin_list.h"

#include <array>

namespace icotest
{

// Every plug-in's entry choice, in the list's order.
inline constexpr auto kPicks = [] {
    std::array<Pick, std::size(kPluginList)> picks{};
    for (size_t i = 0; i < picks.size(); i++)
        picks[i] = kPluginList[i].pick;
    return picks;
}();

inline const PluginInfo &plugin_of(Pick p)
{
    for (const PluginInfo &info : kPluginList)
        if (info.pick == p)
            return info;
    std::abort();
}

// The DLL that reads by the choice, for traces.
inline std::string pick_name(Pick p)
{
    return std::string(plugin_of(p).name) + ".dll";
}

// A case's name as a trace that says which plug-in's choice it ran under.
inline std::string pick_trace(Pick p, const std::string &name)
{
    return pick_name(p) + ": " + name;
}

// What the chosen image is, as the plug-in decides it once for both
// operations: no icon directory, a PNG file or a PNG image where the entry
// points, a BMP file ("BM" first), a bitmap handed over as stored
// (icoread.dll: whatever its size), or icoread-any32.dll's bitmap of another
// size, fitted.
enum class ModelImage { NotAnIcon, PngFile, PngEntry, BmpFile, Stored, Fitted };

struct ModelLayout {
    ModelImage image;
    uint32_t width, height, count, bpp, table_bytes;
    uint64_t entry;             // where the chosen directory entry lies
    uint64_t header;            // where the bitmap header is read: dwImageOffset, at least the directory read
    bool depth_from_header;     // the size query reads the bitmap header for the depth
    bool refused = false;       // no depth a host can unpack; icoread.dll: also a PNG image; icoread-any32.dll:
                                // also a header of another kind or size or cut by the end, or rows not plain pixels
    uint32_t header_bytes = 40; // where the table starts behind the header: icoread-any32.dll takes biSize
    bool has_mask = true;       // icoread-any32.dll: no AND mask where biHeight is the entry's height
    // A picture of another format, which the model does not decode: fitted, or refused with no callback.
    bool other_format() const
    {
        return image == ModelImage::PngFile || image == ModelImage::PngEntry || image == ModelImage::BmpFile;
    }
    bool fitted() const { return image == ModelImage::Fitted; }
};

inline bool png_signature_at(const FileView &v, uint64_t at)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (uint32_t i = 0; i < 8; i++)
        if (v.u8(at + i) != kSignature[i])
            return false;
    return true;
}

// The entry a plug-in chooses, and how far it reads the directory: entries in
// order, up to idCount, each one only if it ends at or before the lowest image
// offset of those read before it.
inline uint64_t model_entry(const Bytes &file, Pick pick, uint64_t *directory_end)
{
    FileView v(file);
    uint64_t chosen = 6;
    *directory_end = 22;
    if (pick == Pick::First)
        return chosen;
    auto side = [&](uint64_t at) { return v.u8(at) ? v.u8(at) : 256u; };
    // A cursor's entries hold the hotspot where an icon's hold wBitCount.
    const bool cursor = v.u16(2) == 2;
    auto depth = [&](uint64_t e) {
        uint32_t bits = cursor ? 0 : v.u16(e + 6), count = v.u8(e + 2);
        return bits ? bits : count == 2 ? 1u : count == 8 || count == 16 ? 4u : 8u;
    };
    // Lower is nearer: 32 x 32 by depth; then larger ones, the smallest
    // first; then smaller ones, the largest first.
    auto key = [&](uint64_t e) {
        const uint64_t w = side(e), h = side(e + 1), area = w * h;
        const uint64_t d = 65535 - depth(e);
        if (w == 32 && h == 32)
            return d;
        if (w >= 32 && h >= 32)
            return (uint64_t{1} << 40) + (area << 16) + d;
        return (uint64_t{2} << 40) + ((65536 - area) << 16) + d;
    };
    uint64_t lowest = v.u32(18);
    for (uint32_t i = 1; i < v.u16(4); i++) {
        uint64_t e = 6 + 16 * uint64_t(i);
        if (e + 16 > lowest)
            break;
        *directory_end = e + 16;
        if (v.u32(e + 12) < lowest)
            lowest = v.u32(e + 12);
        if (key(e) < key(chosen))
            chosen = e;
    }
    return chosen;
}

inline uint32_t model_table_bytes(const FileView &v, uint64_t header, uint32_t bpp)
{
    uint32_t used = v.u32(header + 32);
    uint32_t entries = used ? (used > 256 ? 256 : used) : (bpp >= 1 && bpp <= 8 ? 1u << bpp : 0);
    return entries * 4;
}

inline ModelLayout model_layout(const Bytes &file, Pick pick = Pick::First)
{
    FileView v(file);
    uint64_t directory_end = 0;
    const uint64_t e = model_entry(file, pick, &directory_end);
    uint64_t offset = v.u32(e + 12);
    ModelLayout l{ModelImage::Stored,
                  v.u8(e),
                  v.u8(e + 1),
                  v.u8(e + 2),
                  0,
                  0,
                  e,
                  offset < directory_end ? directory_end : offset,
                  false};
    const uint32_t header_bpp = v.u16(l.header + 14);
    if (pick == Pick::First) {
        if (l.count == 2 || l.count == 8 || l.count == 16) {
            l.bpp = l.count == 2 ? 1 : 4;
            l.table_bytes = l.count == 2 ? 8 : 64;
        } else {
            l.depth_from_header = true;
            l.bpp = header_bpp;
            l.table_bytes = model_table_bytes(v, l.header, l.bpp);
        }
        // The depths of bitmaps, and the 2 bits of Windows CE icons; no PNG image, whatever the count says.
        l.refused =
            !(l.bpp == 1 || l.bpp == 2 || l.bpp == 4 || l.bpp == 8 || l.bpp == 16 || l.bpp == 24 || l.bpp == 32) ||
            png_signature_at(v, l.header);
        return l;
    }
    const uint32_t w = l.width ? l.width : 256, h = l.height ? l.height : 256;
    // The size query reads a 32 x 32 image's header whatever its colour count.
    l.depth_from_header = w == 32 && h == 32;
    if (v.u16(0) != 0 || (v.u16(2) != 1 && v.u16(2) != 2) || v.u16(4) == 0) {
        l.image = png_signature_at(v, 0)             ? ModelImage::PngFile
                  : v.u8(0) == 'B' && v.u8(1) == 'M' ? ModelImage::BmpFile
                                                     : ModelImage::NotAnIcon;
        l.depth_from_header = false;
        return l;
    }
    if (png_signature_at(v, l.header)) {
        l.image = ModelImage::PngEntry;
        return l;
    }
    if (w != 32 || h != 32)
        l.image = ModelImage::Fitted;
    // The header's own depth where a bitmap can have it, else the colour count's.
    if (header_bpp == 1 || header_bpp == 4 || header_bpp == 8 || header_bpp == 16 || header_bpp == 24 ||
        header_bpp == 32) {
        l.bpp = header_bpp;
        l.table_bytes = model_table_bytes(v, l.header, header_bpp);
    } else if (l.count == 2 || l.count == 8 || l.count == 16) {
        l.bpp = l.count == 2 ? 1 : 4;
        l.table_bytes = l.count == 2 ? 8 : 64;
    } else {
        l.refused = true;
    }
    // biSize 40, 108 or 124, wholly in the file; the entry's width, and its
    // height doubled for the mask, or not where the file holds no mask.
    const uint32_t bi_size = v.u32(l.header), bi_height = v.u32(l.header + 8);
    const bool shape = (bi_size == 40 || bi_size == 108 || bi_size == 124) && v.u32(l.header + 4) == w &&
                       (bi_height == h || bi_height == 2 * h);
    if (shape) {
        l.header_bytes = bi_size;
        l.has_mask = bi_height != h;
    }
    l.refused = l.refused || !shape || l.header + l.header_bytes > file.size();
    l.refused = l.refused || v.u32(l.header + 16) != 0; // biCompression
    return l;
}

// True when the file holds the first image's bitmap header where the entry
// puts it; otherwise one more read is needed to find the end of the file.
inline bool header_within(const Bytes &file, Pick pick = Pick::First)
{
    const ModelLayout l = model_layout(file, pick);
    return l.header + l.header_bytes <= file.size();
}

// Both reading operations read ahead through a buffer of this size.
constexpr uint32_t kRowBuffer = 32000;

// The size query's first read takes up to a buffer's worth; it reads the
// bitmap header only when the colour count leaves the depth open.
inline bool size_query_needs_one_read(const Bytes &file, Pick pick = Pick::First)
{
    ModelLayout l = model_layout(file, pick);
    return file.size() >= 22 && (!l.depth_from_header || (l.header + 40 <= kRowBuffer && l.header + 40 <= file.size()));
}

// Reads of a file larger than the buffer at the most: one per buffer passed
// over, one for a header or run of rows that straddles a buffer's end, and
// the one that finds the end.
inline int reads_past_the_buffer(const Bytes &file)
{
    return int(file.size() / kRowBuffer) + 2;
}

// True when the image read ends on the directory alone: icoread.dll's on any
// size but 32 x 32, icoread-any32.dll's on a file with no icon directory.
inline bool refused_on_the_directory(const Bytes &file, Pick pick = Pick::First)
{
    const ModelLayout l = model_layout(file, pick);
    return pick == Pick::First ? l.width != 32 || l.height != 32 : l.image == ModelImage::NotAnIcon;
}

// Reads the image read makes of a whole file at the most. A small icon, or
// one refused on its directory, takes one read, and a small icon whose image
// lies past the end one more that finds the end.
inline int image_read_reads_at_most(const Bytes &file, Pick pick = Pick::First)
{
    const ModelLayout l = model_layout(file, pick);
    if (file.size() > kRowBuffer)
        return reads_past_the_buffer(file);
    if (l.other_format())
        return 2; // and 1 where the decoder stops within the file
    if (refused_on_the_directory(file, pick))
        return 1;
    const uint32_t w = l.width ? l.width : 256, h = l.height ? l.height : 256;
    const uint64_t sc = stride(l.bpp, w);
    if (l.refused)
        return header_within(file, pick) ? 1 : 2;
    const uint64_t end = l.header + l.header_bytes + l.table_bytes + h * (sc + (l.has_mask ? stride(1, w) : 0));
    return end <= file.size() ? 1 : 2;
}

// The same for the size query, which reads the header only when the colour
// count leaves the depth open.
inline int size_query_reads_at_most(const Bytes &file, Pick pick = Pick::First)
{
    return size_query_needs_one_read(file, pick) ? 1 : reads_past_the_buffer(file);
}

// A size record the query left as it was: prefilled with FF bytes.
constexpr SizeReport kUntouched{-1, -1, -1, -1};

inline SizeReport model_size(const Bytes &file, Pick pick = Pick::First)
{
    ModelLayout l = model_layout(file, pick);
    switch (l.image) {
    case ModelImage::NotAnIcon:
        return kUntouched;
    case ModelImage::Stored:
        if (pick == Pick::First)
            return {1, int32_t(l.width), int32_t(l.height), int32_t(l.bpp)};
        return {1, 32, 32, int32_t(l.bpp ? l.bpp : FileView(file).u16(l.header + 14))};
    default: // fitted and delivered at 32 bits
        return {1, 32, 32, 32};
    }
}

// The size query's result: 0 only where the record stays untouched.
inline int32_t model_size_result(const Bytes &file, Pick pick = Pick::First)
{
    return model_size(file, pick) == kUntouched ? 0 : 1;
}

inline Delivery model_exec(const Bytes &file, Pick pick = Pick::First)
{
    FileView v(file);
    ModelLayout l = model_layout(file, pick);
    Delivery d;
    switch (l.image) {
    case ModelImage::NotAnIcon:
        return d;
    case ModelImage::PngFile:
    case ModelImage::PngEntry:
    case ModelImage::BmpFile:
        d.png = true;
        return d;
    case ModelImage::Fitted:
        d.result = l.refused ? 0 : 1;
        d.fitted = !l.refused;
        return d;
    case ModelImage::Stored:
        if (l.refused)
            return d;
        break;
    }
    const uint32_t sc = stride(l.bpp, l.width), sm = stride(1, l.width);
    if (l.width != 32 || l.height != 32)
        return d;
    d.calls.reserve(65);
    uint64_t at = l.header + l.header_bytes;
    if (l.table_bytes) {
        d.calls.push_back({Call::Palette, {0}, v.slice(at, l.table_bytes)});
        at += l.table_bytes;
    }
    for (uint32_t i = 0; i < 32; i++, at += sc)
        d.calls.push_back({Call::Row, {int32_t(31 - i), 0, 31, 0}, v.slice(at, sc)});
    for (uint32_t i = 0; i < 32; i++, at += sm) {
        Bytes opacity(32);
        for (uint32_t x = 0; x < 32; x++)
            opacity[x] = l.has_mask && (v.u8(at + x / 8) & (0x80 >> (x % 8))) ? 0 : 255;
        d.calls.push_back({Call::Mask, {int32_t(31 - i), 0, 31, 0, 1}, opacity});
    }
    d.result = 1;
    return d;
}

// What every fitted image's delivery is: no table, 32 rows of 128 bytes from
// y = 31 up, then 32 opacity rows from y = 31 up, each byte the alpha of its
// pixel in the colour row of the same y.
inline std::string check_fitted_shape(const Delivery &have)
{
    std::ostringstream o;
    if (have.result != 1)
        o << "result: have " << have.result << ", want 1; ";
    if (have.calls.size() != 64) {
        o << "calls: have " << have.calls.size() << ", want 64";
        return o.str();
    }
    for (size_t i = 0; i < 32; i++) {
        const Call &row = have.calls[i], &mask = have.calls[32 + i];
        const int32_t y = int32_t(31 - i);
        const Call want_row{Call::Row, {y, 0, 31, 0}, row.data};
        if (!(row == want_row) || row.data.size() != 128) {
            o << "call " << i << ": have " << describe(row) << ", want a 128-byte row " << y;
            return o.str();
        }
        Bytes alpha;
        for (size_t x = 0; x < 32; x++)
            alpha.push_back(row.data[4 * x + 3]);
        const Call want_mask{Call::Mask, {y, 0, 31, 0, 1}, alpha};
        if (!(mask == want_mask)) {
            o << "call " << 32 + i << ": have " << describe(mask) << ", want " << describe(want_mask);
            return o.str();
        }
    }
    return o.str();
}

// "have X, want Y" at the first difference, or empty when they agree.
inline std::string compare(const Delivery &have, const Delivery &want)
{
    if (want.png && have.result == 0 && have.calls.empty())
        return "";
    if (want.fitted || want.png)
        return check_fitted_shape(have);
    std::ostringstream o;
    if (have.result != want.result)
        o << "result: have " << have.result << ", want " << want.result << "; ";
    size_t n = have.calls.size() < want.calls.size() ? have.calls.size() : want.calls.size();
    for (size_t i = 0; i < n; i++)
        if (!(have.calls[i] == want.calls[i])) {
            o << "call " << i << ": have " << describe(have.calls[i]) << ", want " << describe(want.calls[i]);
            return o.str();
        }
    if (have.calls.size() != want.calls.size())
        o << "calls: have " << have.calls.size() << ", want " << want.calls.size();
    return o.str();
}

} // namespace icotest
