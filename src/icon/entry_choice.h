// Which directory entry the reading operations take: a choice made when the
// DLL is built, so that both plug-ins come from the same reader.
//
//   First      the first entry, whatever it holds (icoread.dll).
//   Deepest32  of the 32 x 32 entries the deepest, the earliest on a tie, as
//              Windows picks a 32 x 32 icon on a true-colour display; the first
//              entry when there is none (icoread-any32.dll).
#pragma once

#include "byte_view.h"
#include "icon_layout.h"

#include <stdint.h>

namespace icon
{

enum class EntryChoice { First, Deepest32 };

struct Chosen {
    Entry entry;
    uint32_t skip; // bytes between the directory as read and the entry's image
};

constexpr bool is_32x32(const Entry &e)
{
    return e.width == kExecSide && e.height == kExecSide;
}

// Reads the directory header and as many entries as the choice needs, in one
// pass, and says how far the image lies behind them. Always inlined: out of
// line it would take the reader's address, and the reader's window would no
// longer stay in registers across the host's callbacks.
template <EntryChoice Choice, class R> [[gnu::always_inline]] inline Chosen choose_entry(R &r)
{
    const ByteView head = r.take(kDirAndEntryBytes);
    Entry chosen = read_entry(head.tail(kDirBytes));
    uint32_t read_to = kDirAndEntryBytes;
    if constexpr (Choice == EntryChoice::Deepest32) {
        const uint32_t count = le16(head, kDirCount);
        // No directory reaches into image data: an entry is read only if it
        // ends at or before every image offset seen so far, which also keeps
        // a bogus idCount from taking pixels for entries.
        uint32_t lowest = chosen.image_offset;
        for (uint32_t i = 1; i < count && read_to + kEntryBytes <= lowest; i++) {
            const Entry e = read_entry(r.take(kEntryBytes));
            read_to += kEntryBytes;
            lowest = e.image_offset < lowest ? e.image_offset : lowest;
            if (is_32x32(e) && (!is_32x32(chosen) || claimed_depth(e) > claimed_depth(chosen)))
                chosen = e;
        }
    }
    return {chosen, image_offset(chosen.image_offset, read_to) - read_to};
}

} // namespace icon
