// Which directory entry the reading operations take: a choice made when the
// DLL is built, so that both plug-ins come from the same reader.
//
//   First      the first entry, whatever it holds (icoread.dll).
//   Nearest32  the image Windows would show at 32 x 32 (icoread-any32.dll):
//              of the 32 x 32 entries the deepest; else of those at least 32
//              wide and high the smallest, then the deepest; else the largest,
//              then the deepest; the earliest on every tie. The file must
//              have an icon's directory.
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
    return e.width == kExecSide && e.height == kExecSide;
}

// How near an entry comes to 32 x 32, from the directory alone: the lower the
// rank the nearer, and within a rank the size and then the depth decide.
enum class Rank { Exact, Larger, Smaller };

constexpr Rank rank(const Entry &e)
{
    if (is_32x32(e))
        return Rank::Exact;
    return entry_side(e.width) >= kExecSide && entry_side(e.height) >= kExecSide ? Rank::Larger : Rank::Smaller;
}

constexpr uint32_t area(const Entry &e)
{
    return entry_side(e.width) * entry_side(e.height);
}

// True when e is to be taken over the entry chosen so far, which came before it.
constexpr bool nearer(const Entry &e, const Entry &chosen)
{
    const Rank r = rank(e), c = rank(chosen);
    if (r != c)
        return r < c;
    if (r != Rank::Exact && area(e) != area(chosen))
        return r == Rank::Larger ? area(e) < area(chosen) : area(e) > area(chosen);
    return claimed_depth(e) > claimed_depth(chosen);
}
static_assert(nearer({32, 32, 0, 4, 0}, {16, 16, 0, 32, 0}) && !nearer({16, 16, 0, 32, 0}, {32, 32, 0, 4, 0}));
static_assert(nearer({32, 32, 0, 32, 0}, {32, 32, 0, 8, 0}) && !nearer({32, 32, 0, 8, 0}, {32, 32, 0, 8, 0}));
static_assert(nearer({48, 48, 0, 4, 0}, {0, 0, 0, 32, 0}) && nearer({48, 48, 0, 4, 0}, {24, 24, 0, 32, 0}));
static_assert(nearer({0, 0, 0, 32, 0}, {16, 16, 0, 32, 0}) && nearer({24, 24, 0, 4, 0}, {16, 16, 0, 32, 0}));
static_assert(nearer({24, 24, 0, 32, 0}, {24, 24, 0, 8, 0}) && nearer({16, 16, 0, 4, 0}, {30, 32, 0, 4, 0}) == false);
static_assert(nearer({64, 32, 0, 4, 0}, {48, 48, 0, 32, 0}) && !nearer({30, 32, 0, 32, 0}, {32, 32, 0, 1, 0}));

// Reads the directory header and as many entries as the choice needs, in one
// pass, and says how far the image lies behind them. Always inlined: out of
// line it would take the reader's address, and the reader's window would no
// longer stay in registers across the host's callbacks.
template <EntryChoice Choice, class R> [[gnu::always_inline]] inline Chosen choose_entry(R &r)
{
    const ByteView head = r.take(kDirAndEntryBytes);
    Entry chosen = read_entry(head.tail(kDirBytes));
    uint32_t read_to = kDirAndEntryBytes;
    if constexpr (Choice == EntryChoice::Nearest32) {
        if (!is_icon_directory(head))
            return {chosen, 0, false};
        const uint32_t count = le16(head, kDirCount);
        // No directory reaches into image data: an entry is read only if it
        // ends at or before every image offset seen so far, which also keeps
        // a bogus idCount from taking pixels for entries.
        uint32_t lowest = chosen.image_offset;
        for (uint32_t i = 1; i < count && read_to + kEntryBytes <= lowest; i++) {
            const Entry e = read_entry(r.take(kEntryBytes));
            read_to += kEntryBytes;
            lowest = e.image_offset < lowest ? e.image_offset : lowest;
            if (nearer(e, chosen))
                chosen = e;
        }
    }
    return {chosen, image_offset(chosen.image_offset, read_to) - read_to, true};
}

} // namespace icon
