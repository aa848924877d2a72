// What the plug-in must deliver for a file's bytes, written out plainly from
// the icon layout: fields at fixed offsets, zeros past the end of the file.
#pragma once

#include "icon_builder.h"
#include "icoread.h"

#include <cstdint>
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
// icoread-any32.dll the deepest 32 x 32 one, the earliest on a tie, or the
// first when there is none.
enum class Pick { First, Deepest32 };

inline const char *pick_name(Pick p)
{
    return p == Pick::First ? "icoread.dll" : "icoread-any32.dll";
}

// A case's name as a trace that says which plug-in's choice it ran under.
inline std::string pick_trace(Pick p, const std::string &name)
{
    return std::string(pick_name(p)) + ": " + name;
}

struct ModelLayout {
    uint32_t width, height, count, bpp, table_bytes;
    uint64_t entry;         // where the chosen directory entry lies
    uint64_t header;        // where the bitmap header is read: dwImageOffset, at least the directory read
    bool depth_from_header; // the colour count is not 2, 8 or 16
};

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
    auto is_32x32 = [&](uint64_t e) { return v.u8(e) == 32 && v.u8(e + 1) == 32; };
    auto depth = [&](uint64_t e) {
        uint32_t bits = v.u16(e + 6), count = v.u8(e + 2);
        return bits ? bits : count == 2 ? 1u : count == 8 || count == 16 ? 4u : 8u;
    };
    uint64_t lowest = v.u32(18);
    for (uint32_t i = 1; i < v.u16(4); i++) {
        uint64_t e = 6 + 16 * uint64_t(i);
        if (e + 16 > lowest)
            break;
        *directory_end = e + 16;
        if (v.u32(e + 12) < lowest)
            lowest = v.u32(e + 12);
        if (is_32x32(e) && (!is_32x32(chosen) || depth(e) > depth(chosen)))
            chosen = e;
    }
    return chosen;
}

inline ModelLayout model_layout(const Bytes &file, Pick pick = Pick::First)
{
    FileView v(file);
    uint64_t directory_end = 0;
    const uint64_t e = model_entry(file, pick, &directory_end);
    uint64_t offset = v.u32(e + 12);
    ModelLayout l{v.u8(e), v.u8(e + 1), v.u8(e + 2), 0, 0, e, offset < directory_end ? directory_end : offset, false};
    if (l.count == 2) {
        l.bpp = 1;
        l.table_bytes = 8;
    } else if (l.count == 8 || l.count == 16) {
        l.bpp = 4;
        l.table_bytes = 64;
    } else {
        l.depth_from_header = true;
        l.bpp = v.u16(l.header + 14);
        uint32_t used = v.u32(l.header + 32);
        uint32_t entries = used ? (used > 256 ? 256 : used) : (l.bpp >= 1 && l.bpp <= 8 ? 1u << l.bpp : 0);
        l.table_bytes = entries * 4;
    }
    return l;
}

// True when the file holds the first image's bitmap header where the entry
// puts it; otherwise one more read is needed to find the end of the file.
inline bool header_within(const Bytes &file, Pick pick = Pick::First)
{
    return model_layout(file, pick).header + 40 <= file.size();
}

// Bytes of a row that the buffer cannot hold: the read is refused. Both
// reading operations read ahead through a buffer of this size.
constexpr uint32_t kRowBuffer = 32000;

// The size query's first read takes up to a buffer's worth; it reads the
// bitmap header only when the colour count leaves the depth open.
inline bool size_query_needs_one_read(const Bytes &file, Pick pick = Pick::First)
{
    ModelLayout l = model_layout(file, pick);
    return file.size() >= 22 && (!l.depth_from_header || (l.header + 40 <= kRowBuffer && header_within(file, pick)));
}

// Reads of a file larger than the buffer at the most: one per buffer passed
// over, one for a header or run of rows that straddles a buffer's end, and
// the one that finds the end.
inline int reads_past_the_buffer(const Bytes &file)
{
    return int(file.size() / kRowBuffer) + 2;
}

// Reads the image read makes of a whole file at the most. A small icon, or
// one refused on its directory, takes one read, and a small icon whose image
// lies past the end one more that finds the end.
inline int image_read_reads_at_most(const Bytes &file, Pick pick = Pick::First)
{
    const ModelLayout l = model_layout(file, pick);
    const bool refused_on_the_directory = l.width != 32 || l.height != 32;
    if (file.size() <= kRowBuffer)
        return refused_on_the_directory || header_within(file, pick) ? 1 : 2;
    return reads_past_the_buffer(file);
}

// The same for the size query, which reads the header only when the colour
// count leaves the depth open.
inline int size_query_reads_at_most(const Bytes &file, Pick pick = Pick::First)
{
    return size_query_needs_one_read(file, pick) ? 1 : reads_past_the_buffer(file);
}

inline SizeReport model_size(const Bytes &file, Pick pick = Pick::First)
{
    ModelLayout l = model_layout(file, pick);
    return {1, int32_t(l.width), int32_t(l.height), int32_t(l.bpp)};
}

inline Delivery model_exec(const Bytes &file, Pick pick = Pick::First)
{
    FileView v(file);
    ModelLayout l = model_layout(file, pick);
    Delivery d;
    const uint32_t sc = stride(l.bpp, l.width), sm = stride(1, l.width);
    if (l.width != 32 || l.height != 32 || sc > kRowBuffer)
        return d;
    d.calls.reserve(65);
    uint64_t at = l.header + 40;
    if (l.table_bytes) {
        d.calls.push_back({Call::Palette, {0}, v.slice(at, l.table_bytes)});
        at += l.table_bytes;
    }
    for (uint32_t i = 0; i < 32; i++, at += sc)
        d.calls.push_back({Call::Row, {int32_t(31 - i), 0, 31, 0}, v.slice(at, sc)});
    for (uint32_t i = 0; i < 32; i++, at += sm) {
        Bytes opacity(32);
        for (uint32_t x = 0; x < 32; x++)
            opacity[x] = (v.u8(at + x / 8) & (0x80 >> (x % 8))) ? 0 : 255;
        d.calls.push_back({Call::Mask, {int32_t(31 - i), 0, 31, 0, 1}, opacity});
    }
    d.result = 1;
    return d;
}

// "have X, want Y" at the first difference, or empty when they agree.
inline std::string compare(const Delivery &have, const Delivery &want)
{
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
