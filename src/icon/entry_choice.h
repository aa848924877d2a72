// Which directory entry the reading operations take: a choice made when the
// DLL is built, so that both plug-ins come from the same reader.
//
//   First      the first entry, whatever it holds (icoread.dll).
//   Nearest32  the image Windows would show at 32 x 32 (icoread-any32.dll):
//              of the 32 x 32 entries the deepest; else of those at least 32
//              wide and high the smallest, then the deepest; else the largest,
//              then the deepest; the earliest on every tie. The file must
//              have an icon's directory, or a cursor's, read as an icon's.
#pragma once

#include "byte_view.h"
#include "icon_layout.h"

#include <stdint.h>

namespace icon
{

enum class EntryChoice { First, Nearest32 };

struct Chosen {
    Entry entry;
    uint32_t skip; // bytes between the directory as read and the entry's image
    bool icon;     // the directory is an icon's (always, for the first entry's choice)
};

constexpr bool is_32x32(const Entry &e)
{
    return e.width == kOutputSide && e.height == kOutputSide;
}

constexpr uint32_t area_of(const Entry &e)
{
    return entry_side(e.width) * entry_side(e.height);
}

// How far an entry is from 32 x 32, from the directory alone, as one number
// to compare: the 32 x 32 ones first, then the larger ones from the smallest
// up, then the smaller ones from the largest down; within each, the deeper
// first. Areas reach 65,536 and depths 65,535, so each has 17 bits.
constexpr uint64_t distance(const Entry &e)
{
    const uint64_t depth = uint64_t{0xFFFF} - (claimed_depth(e) & 0xFFFF), area = area_of(e);
    if (is_32x32(e))
        return depth;
    if (entry_side(e.width) >= kOutputSide && entry_side(e.height) >= kOutputSide)
        return uint64_t{1} << 40 | area << 17 | depth;
    return uint64_t{2} << 40 | (kLargestSide * kLargestSide - area) << 17 | depth;
}

// True when e is to be taken over the entry chosen so far, which came before it.
[[gnu::always_inline]] constexpr bool nearer(const Entry &e, const Entry &chosen)
{
    return distance(e) < distance(chosen);
}
static_assert(nearer({32, 32, 0, 4, 0}, {16, 16, 0, 32, 0}) && !nearer({16, 16, 0, 32, 0}, {32, 32, 0, 4, 0}));
static_assert(nearer({32, 32, 0, 32, 0}, {32, 32, 0, 8, 0}) && !nearer({32, 32, 0, 8, 0}, {32, 32, 0, 8, 0}));
static_assert(nearer({48, 48, 0, 4, 0}, {0, 0, 0, 32, 0}) && nearer({48, 48, 0, 4, 0}, {24, 24, 0, 32, 0}));
static_assert(nearer({0, 0, 0, 32, 0}, {16, 16, 0, 32, 0}) && nearer({24, 24, 0, 4, 0}, {16, 16, 0, 32, 0}));
static_assert(nearer({24, 24, 0, 32, 0}, {24, 24, 0, 8, 0}) && !nearer({16, 16, 0, 4, 0}, {30, 32, 0, 4, 0}));
static_assert(nearer({64, 32, 0, 4, 0}, {48, 48, 0, 32, 0}) && !nearer({30, 32, 0, 32, 0}, {32, 32, 0, 1, 0}));
static_assert(nearer({32, 32, 0, 0x108, 0}, {32, 32, 0, 32, 0}) && nearer({1, 1, 0, 1, 0}, {1, 1, 0, 0, 0}) == false);

// Reads the directory header and as many entries as the choice needs, in one
// pass, and says how far the image lies behind them.
template <EntryChoice Choice, class R> [[gnu::always_inline]] inline Chosen choose_entry(R &r)
{
    const ByteView head = r.take(kDirAndEntryBytes);
    Entry chosen = read_entry(head.tail(kDirBytes));
    uint32_t read_to = kDirAndEntryBytes;
    if constexpr (Choice == EntryChoice::Nearest32) {
        if (!is_icon_directory(head))
            return {chosen, 0, false};
        // A cursor's wBitCount is its hotspot's y: its entries claim the
        // colour count's depth alone.
        const bool cursor = le16(head, kDirType) == kCursorType;
        if (cursor)
            chosen.bit_count = 0;
        const uint32_t count = le16(head, kDirCount);
        // No directory reaches into image data: an entry is read only if it
        // ends at or before every image offset seen so far, which also keeps
        // a bogus idCount from taking pixels for entries.
        uint32_t lowest = chosen.image_offset;
        for (uint32_t i = 1; i < count && read_to + kEntryBytes <= lowest; i++) {
            Entry e = read_entry(r.take(kEntryBytes));
            if (cursor)
                e.bit_count = 0;
            read_to += kEntryBytes;
            lowest = e.image_offset < lowest ? e.image_offset : lowest;
            if (nearer(e, chosen))
                chosen = e;
        }
    }
    return {chosen, image_offset(chosen.image_offset, read_to) - read_to, true};
}

} // namespace icon
