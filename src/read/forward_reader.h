// A forward-only reader over a caller's buffer. It owns the open file and is
// the only code that reads it: it fills the buffer with as few calls as it can,
// keeps asking until a request is met or the file has no more, makes every byte
// past the end of the file read as 0, and closes the file when it goes. A read
// that fails is not the end of the file: the reader reads no more and says so,
// and the operation ends before it hands the host any of the zeros behind it.
//
// How the reader is passed: the stored bitmap's path hands the host its rows
// straight from the buffer, so the window (Held) must stay in registers across
// the host's callbacks, and it does only while the reader's address never
// leaves the operation. So every step that takes the reader by reference is
// inlined into the operation ([[gnu::always_inline]]: the reader's own calls
// that hand out bytes, the choice of entry, the locating, a bitmap's decoding,
// the decode-and-deliver step); the reader's own out-of-line steps take the
// window and return it by value; and a step that stays out of line, such as
// the PNG decoder, gets a reader lent by value (lend()), after which the
// lender is not used.
#pragma once

#include "byte_view.h"
#include "file_layer.h"

#include <stdint.h>

namespace icon
{

namespace detail
{
// Why the reader reads no more.
enum class ReadStop : uint8_t { No, AtEnd, Failed };
// Where the unread bytes lie in the buffer, as offsets: the window.
struct Held {
    uint32_t next = 0; // next byte to hand out
    uint32_t end = 0;  // one past the last byte held
    // Of the bytes held, how many at their end are zeros past the end of the file.
    uint32_t zeros = 0;
    ReadStop stop = ReadStop::No;
};

} // namespace detail

template <FileLayer Files, uint32_t Capacity, bool Owns = true> class Reader
{
  public:
    // The buffer is left uninitialised: only bytes read or zero-filled are handed out.
    Reader(Files &files, const char *path, uint8_t (&buf)[Capacity]) : files_(files), file_(files.open(path)), buf_(buf)
    {
    }
    ~Reader()
    {
        if (Owns && opened())
            files_.close(file_);
    }
    // Hands the last n bytes taken out again, as if they had not been taken:
    // they are still held as long as nothing was taken or passed over since.
    void give_back(uint32_t n)
    {
        if (n > held_.next)
            __builtin_trap();
        held_.next -= n;
    }

    // A reader of the same file, buffer and window that does not close the
    // file, for an out-of-line step. This reader is not used after.
    Reader<Files, Capacity, false> lend() const { return {files_, file_, buf_, held_}; }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool opened() const { return file_ != kNoFile; }
    // A read has failed. What is handed out from then on is zeros, which the
    // operation must not take for the file's bytes.
    bool failed() const { return held_.stop == Stop::Failed; }

    // The next n bytes, valid until the next take or skip, with room bytes
    // behind their start (n <= room <= the buffer's size): the file's bytes
    // held, then zeros.
    [[gnu::always_inline]] ByteView take(uint32_t n, uint32_t room)
    {
        if (n > room || room > Capacity)
            __builtin_trap();
        if (held_.end - held_.next < n || Capacity - held_.next < room)
            held_ = refill<true>(files_, file_, buf_, held_, n);
        // The room behind what is held holds whatever the buffer's memory held
        // before, a host's bytes of an earlier call: zeros there instead, so
        // that a host reading the whole room sees the same bytes every time.
        // They are not held: a later take reads the file's bytes over them.
        if (held_.end - held_.next < room)
            __builtin_memset(buf_ + held_.end, 0, held_.next + room - held_.end);
        return hand_out(n);
    }
    // What is held always lies within the buffer, so n bytes held have room n.
    [[gnu::always_inline]] ByteView take(uint32_t n)
    {
        if (n > Capacity)
            __builtin_trap();
        if (held_.end - held_.next < n)
            held_ = refill<true>(files_, file_, buf_, held_, n);
        return hand_out(n);
    }

    // The next whole units of `unit` bytes, at least one and at most `most`:
    // as many as the buffer holds, so that rows already read are handed out
    // without a check each (unit <= the buffer's size, most > 0). Units of no
    // bytes come one at a time.
    [[gnu::always_inline]] ByteView take_units(uint32_t unit, uint32_t most)
    {
        if (unit > Capacity || most == 0)
            __builtin_trap();
        if (held_.end - held_.next < unit)
            held_ = refill<true>(files_, file_, buf_, held_, unit);
        const uint32_t units = unit == 0 ? 1 : (held_.end - held_.next) / unit;
        return hand_out((units < most ? units : most) * unit);
    }

    // Passes over the next n bytes, reading a whole buffer at a time, and stops
    // reading at the end of the file: past it there is nothing to pass over.
    [[gnu::always_inline]] void skip(uint32_t n)
    {
        if (n <= held_.end - held_.next)
            held_.next += n;
        else
            held_ = pass_over(files_, file_, buf_, held_, n);
    }

    // The next n bytes as take gives them, zeros past the end of the file,
    // without handing them out (n <= the buffer's size): a format recognised by
    // its first bytes is then read from its start. Valid until the next take or skip.
    [[gnu::always_inline]] ByteView peek(uint32_t n)
    {
        if (n > Capacity)
            __builtin_trap();
        const uint32_t held = held_.end - held_.next;
        if (held < n) {
            held_ = refill(files_, file_, buf_, held_, n);
            const uint32_t got = held_.end - held_.next;
            // The zeros lie behind what is held, so that what is held stays bytes of the file.
            if (got < n)
                __builtin_memset(buf_ + held_.end, 0, n - got);
        }
        return ByteView(buf_ + held_.next, n);
    }

    // Whether the bytes taken last all lie within the file, none of them a
    // zero past its end: those are held only behind the file's bytes.
    [[gnu::always_inline]] bool took_from_file() const { return held_.zeros <= held_.end - held_.next; }

    // For formats that refuse a file ending early, rather than read it as
    // padded with zeros: these hand out only bytes of the file, whatever
    // zeros were held, taken or given back before.

    // The next n bytes (n <= the buffer's size) when the file holds them all;
    // otherwise a view of no data (nullptr).
    ByteView take_in_file(uint32_t n)
    {
        if (n > Capacity)
            __builtin_trap();
        if (in_file() < n) {
            held_ = refill(files_, file_, buf_, held_, n);
            if (in_file() < n)
                return ByteView(nullptr, 0);
        }
        return hand_out(n);
    }

    // The next bytes of the file, at least one and at most `most` (> 0): those
    // held, or else what one read brings, so that data longer than the buffer
    // comes in pieces without being moved; a view of no data (nullptr) at the
    // end of the file.
    ByteView take_piece(uint32_t most)
    {
        if (most == 0)
            __builtin_trap();
        uint32_t held = in_file();
        if (held == 0) {
            held_ = refill(files_, file_, buf_, held_, 1);
            held = in_file();
            if (held == 0)
                return ByteView(nullptr, 0);
        }
        return hand_out(held < most ? held : most);
    }

    // Passes over the next n bytes as skip does; false when the file ends first.
    bool skip_in_file(uint32_t n)
    {
        if (n <= in_file()) {
            held_.next += n;
            return true;
        }
        held_ = pass_over(files_, file_, buf_, held_, n);
        // It stops short of n bytes only at the end of the file or a failed read, which it marks.
        return held_.stop == Stop::No;
    }

  private:
    template <FileLayer, uint32_t, bool> friend class Reader;
    using Stop = detail::ReadStop;
    using Held = detail::Held;

    Reader(Files &files, FileHandle file, uint8_t *buf, Held held) : files_(files), file_(file), buf_(buf), held_(held)
    {
    }

    // Bytes of the file held from the next on. Zeros are held only once the
    // file has no more, so they lie at the end of what is held; the count may
    // count more than are held, once some were handed out or passed over.
    uint32_t in_file() const
    {
        const uint32_t held = held_.end - held_.next;
        return held > held_.zeros ? held - held_.zeros : 0;
    }

    [[gnu::always_inline]] ByteView hand_out(uint32_t n)
    {
        const ByteView v(buf_ + held_.next, n);
        held_.next += n;
        return v;
    }

    // One read into the buffer from at, asking for all the room behind it; 0
    // once the file has given all it has or a read has failed.
    static uint32_t read_into(Files &files, FileHandle file, uint8_t *buf, Held &h, uint32_t at)
    {
        const uint32_t room = Capacity - at;
        const int32_t got = files.read(file, buf + at, room);
        if (got <= 0 || uint32_t(got) > room) {
            h.stop = got < 0 ? Stop::Failed : Stop::AtEnd;
            return 0;
        }
        return uint32_t(got);
    }

    // Moves what is held to the front, then reads until n bytes are held or
    // the file has no more: a whole small icon comes in one call. With
    // ZeroFill, zeros past the end of the file make up the n bytes; a refill
    // stops short only once the file has no more.
    template <bool ZeroFill = false>
    [[gnu::noinline]] static Held refill(Files &files, FileHandle file, uint8_t *buf, Held h, uint32_t n)
    {
        const uint32_t count = h.end - h.next;
        if (h.next != 0) {
            __builtin_memmove(buf, buf + h.next, count);
            h.next = 0;
            h.end = count;
        }
        while (h.end < n && h.stop == Stop::No)
            h.end += read_into(files, file, buf, h, h.end);
        const uint32_t held = h.end - h.next;
        if (ZeroFill && held < n) {
            __builtin_memset(buf + h.end, 0, n - held);
            h.end = h.next + n;
            h.zeros = (h.zeros < held ? h.zeros : held) + (n - held);
        }
        return h;
    }

    // Passes over n bytes, more than are held.
    [[gnu::noinline]] static Held pass_over(Files &files, FileHandle file, uint8_t *buf, Held h, uint32_t n)
    {
        n -= h.end - h.next;
        h.next = h.end = 0;
        while (n > 0 && h.stop == Stop::No) {
            const uint32_t got = read_into(files, file, buf, h, 0);
            if (got > n) {
                h.next = n;
                h.end = got;
                return h;
            }
            n -= got;
        }
        return h;
    }

    Files &files_;
    const FileHandle file_;
    uint8_t *const buf_;
    Held held_;
};

} // namespace icon
