// A forward-only reader over a caller's buffer. It owns the open file and is
// the only code that reads it: it fills the buffer with as few calls as it can,
// keeps asking until a request is met or the file has no more, makes every byte
// past the end of the file read as 0, and closes the file when it goes.
#pragma once

#include "byte_view.h"
#include "icon_file.h"

#include <stdint.h>

namespace icon
{

template <class Files> class Reader
{
  public:
    // The buffer is left uninitialised: only bytes read or zero-filled are handed out.
    template <uint32_t Capacity>
    Reader(Files &files, const char *path, uint8_t (&buf)[Capacity])
        : files_(files), file_(files.open(path)), buf_(buf), capacity_(Capacity)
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

    // The next n bytes, valid until the next take or skip, with at least room
    // bytes of the buffer behind their start (n <= room <= the buffer's size).
    ByteView take(uint32_t n, uint32_t room)
    {
        if (n > room || room > capacity_)
            __builtin_trap();
        if (end_ - pos_ < n || capacity_ - pos_ < room)
            refill(n);
        const ByteView v(buf_ + pos_, n);
        pos_ += n;
        return v;
    }
    ByteView take(uint32_t n) { return take(n, n); }

    // Passes over the next n bytes; past the end there is nothing to read.
    [[gnu::noinline]] void skip(uint32_t n)
    {
        const uint32_t held = end_ - pos_;
        if (n <= held) {
            pos_ += n;
            return;
        }
        n -= held;
        pos_ = end_ = 0;
        while (n > 0 && !at_end_) {
            const uint32_t got = read_into(0);
            if (got > n) {
                pos_ = n;
                end_ = got;
                return;
            }
            n -= got;
        }
    }

  private:
    // Moves what is held to the front, then reads until n bytes are held,
    // asking each time for all the room there is: a whole small icon comes
    // in one call.
    [[gnu::noinline]] void refill(uint32_t n)
    {
        const uint32_t held = end_ - pos_;
        if (pos_ != 0) {
            __builtin_memmove(buf_, buf_ + pos_, held);
            pos_ = 0;
            end_ = held;
        }
        while (end_ < n && !at_end_)
            end_ += read_into(end_);
        if (end_ < n) {
            __builtin_memset(buf_ + end_, 0, n - end_);
            end_ = n;
        }
    }

    // One read into the buffer from at; 0 once the file has given all it has.
    uint32_t read_into(uint32_t at)
    {
        const uint32_t room = capacity_ - at;
        const int32_t got = files_.read(file_, buf_ + at, room);
        if (got <= 0 || uint32_t(got) > room) {
            at_end_ = true;
            return 0;
        }
        return uint32_t(got);
    }

    Files &files_;
    const FileHandle file_;
    uint8_t *const buf_;
    const uint32_t capacity_;
    uint32_t pos_ = 0; // next byte to hand out
    uint32_t end_ = 0; // one past the last byte held
    bool at_end_ = false;
};

} // namespace icon
