// Callbacks that record what the plug-in delivers. Callbacks carry no context,
// so the log in use is per thread. The recorder must be told how many bytes a
// row and the table hold: from the model, or from what the builder wrote, and
// a plug-in that reads the wrong amount then shows as shifted bytes.
#pragma once

#include "icon_model.h"
#include "icoread.h"

namespace icotest
{

struct Recorder {
    Delivery got;
    uint32_t row_bytes = 0;
    uint32_t table_bytes = 0;
    bool inspect = false; // branch on every byte, for memcheck
    unsigned checksum = 0;
};

inline thread_local Recorder *current_recorder = nullptr;

inline Bytes copy_bytes(const unsigned char *p, uint32_t n)
{
    Bytes out(p, p + n);
    Recorder *r = current_recorder;
    if (r->inspect)
        for (uint8_t b : out)
            if (b & 1) // a branch on each byte: memcheck reports any uninitialised one
                r->checksum++;
    return out;
}

inline HostWord ICOREAD_CALL record_row(HostWord y, HostWord first_x, HostWord last_x, const unsigned char *row,
                                        HostWord zero)
{
    Recorder *r = current_recorder;
    r->got.calls.push_back({Call::Row, {y, first_x, last_x, zero}, copy_bytes(row, r->row_bytes)});
    return 0;
}

inline HostWord ICOREAD_CALL record_mask(HostWord y, HostWord first_x, HostWord last_x, const unsigned char *opacity,
                                         HostWord zero, HostWord one)
{
    Recorder *r = current_recorder;
    r->got.calls.push_back({Call::Mask, {y, first_x, last_x, zero, one}, copy_bytes(opacity, 32)});
    return 0;
}

// Bytes a host may read from the table pointer: it is not told the table's
// length, so it may read a whole 256-entry table. Under AddressSanitizer a
// pointer without that room behind it fails here.
constexpr uint32_t kTableRoom = 1024;
inline volatile unsigned g_room_sink;

inline HostWord ICOREAD_CALL record_palette(const unsigned char *table, HostWord zero)
{
    Recorder *r = current_recorder;
    unsigned sum = 0;
    for (uint32_t i = 0; i < kTableRoom; i++)
        sum += table[i];
    g_room_sink = sum;
    r->got.room.assign(table, table + kTableRoom);
    r->got.calls.push_back({Call::Palette, {zero}, copy_bytes(table, r->table_bytes)});
    return 0;
}

inline const ExecCallbacks kRecordingCallbacks = {record_row, record_mask, record_palette};

// Callbacks that take nothing in, for calls whose deliveries do not matter.
inline HostWord ICOREAD_CALL ignore_row(HostWord, HostWord, HostWord, const unsigned char *, HostWord)
{
    return 0;
}
inline HostWord ICOREAD_CALL ignore_mask(HostWord, HostWord, HostWord, const unsigned char *, HostWord, HostWord)
{
    return 0;
}
inline HostWord ICOREAD_CALL ignore_palette(const unsigned char *, HostWord)
{
    return 0;
}
inline const ExecCallbacks kIgnoringCallbacks = {ignore_row, ignore_mask, ignore_palette};

// Runs one read with recording callbacks that copy row_bytes of each row and
// table_bytes of the table: fn(callbacks) returns the result.
template <class Fn> Delivery record_exec_sized(uint32_t row_bytes, uint32_t table_bytes, Fn fn, bool inspect = false)
{
    Recorder rec;
    rec.got.calls.reserve(65);
    rec.row_bytes = row_bytes;
    rec.table_bytes = table_bytes;
    rec.inspect = inspect;
    Recorder *saved = current_recorder;
    current_recorder = &rec;
    rec.got.result = fn(&kRecordingCallbacks);
    current_recorder = saved;
    return rec.got;
}

// The same, copying as many bytes as the model says the file's rows and table hold.
template <class Fn> Delivery record_exec(const Bytes &file, Fn fn, bool inspect = false, Pick pick = Pick::First)
{
    const ModelLayout l = model_layout(file, pick);
    if (l.fitted() || l.other_format())
        return record_exec_sized(128, 0, fn, inspect);
    return record_exec_sized(stride(l.bpp, l.width), l.table_bytes, fn, inspect);
}

} // namespace icotest
