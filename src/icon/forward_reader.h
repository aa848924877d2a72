// A forward-only reader over a caller's buffer. It owns the open file and is
// the only code that reads it: it fills the buffer with as few calls as it can,
// keeps asking until a request is met or the file has no more, makes every byte
// past the end of the file read as 0, and closes the file when it goes. A read
// that fails is not the end of the file: the reader reads no more and says so,
// and the operation ends before it hands the host any of the zeros behind it.
#pragma once

#include "byte_view.h"
#include "file_layer.h"

#include <stdint.h>

namespace icon
{

template <class Files, uint32_t Capacity> class Reader
{
  public:
    // The buffer is left uninitialised: only bytes read or zero-filled are handed out.
    Reader(Files &files, const char *path, uint8_t (&buf)[Capacity]) : files_(files), file_(files.open(path)), buf_(buf)
    {
    }
    ~Reader()
    {
        if (opened())
            files_.close(file_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool opened() const { return file_ != kNoFile; }
    // A read has failed. What is handed out from then on is zeros, which the
    // operation must not take for the file's bytes.
    bool failed() const { return held_.stop == Stop::Failed; }

    // The next n bytes, valid until the next take or skip, with at least room
    // bytes of the buffer behind their start (n <= room <= the buffer's size).
    ByteView take(uint32_t n, uint32_t room)
    {
        if (n > room || room > Capacity)
            __builtin_trap();
        if (held_.end - held_.next < n || Capacity - held_.next < room)
            held_ = refill(files_, file_, buf_, held_, n);
        return hand_out(n);
    }
    // What is held always lies within the buffer, so n bytes held have room n.
    ByteView take(uint32_t n)
    {
        if (n > Capacity)
            __builtin_trap();
        if (held_.end - held_.next < n)
            held_ = refill(files_, file_, buf_, held_, n);
        return hand_out(n);
    }

    // The next whole units of `unit` bytes, at least one and at most `most`:
    // as many as the buffer holds, so that rows already read are handed out
    // without a check each (unit <= the buffer's size, most > 0). Units of no
    // bytes come one at a time.
    ByteView take_units(uint32_t unit, uint32_t most)
    {
        if (unit > Capacity || most == 0)
            __builtin_trap();
        if (held_.end - held_.next < unit)
            held_ = refill(files_, file_, buf_, held_, unit);
        const uint32_t units = unit == 0 ? 1 : (held_.end - held_.next) / unit;
        return hand_out((units < most ? units : most) * unit);
    }

    // Passes over the next n bytes, reading a whole buffer at a time, and stops
    // reading at the end of the file: past it there is nothing to pass over.
    void skip(uint32_t n)
    {
        if (n <= held_.end - held_.next)
            held_.next += n;
        else
            held_ = pass_over(files_, file_, buf_, held_, n);
    }

  private:
    // Why the reader reads no more: one byte, as two flags cost the DLL more
    // code wherever the window goes in and out of the out-of-line steps.
    enum class Stop : uint8_t { No, AtEnd, Failed };
    // Where the unread bytes lie in the buffer, as offsets. The reader keeps
    // it by value, and its out-of-line steps take it and return it in
    // registers, so that the reader's address never leaves the caller and the
    // window stays in registers across the host's callbacks.
    struct Held {
        uint32_t next = 0; // next byte to hand out
        uint32_t end = 0;  // one past the last byte held
        Stop stop = Stop::No;
    };

    ByteView hand_out(uint32_t n)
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

    // Moves what is held to the front, then reads until n bytes are held: a
    // whole small icon comes in one call.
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
        if (h.end < n) {
            __builtin_memset(buf + h.end, 0, n - h.end);
            h.end = n;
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
