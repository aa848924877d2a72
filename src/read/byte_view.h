// What the reader hands out: a pointer and a length, passed by value, and the
// little-endian fields of the icon format, and the big-endian ones of PNG,
// read out of it a byte at a time.
#pragma once

#include <stdint.h>

namespace icon
{

class ByteView
{
  public:
    constexpr ByteView(const uint8_t *data, uint32_t size) : data_(data), size_(size) {}

    constexpr const uint8_t *data() const { return data_; }
    constexpr uint32_t size() const { return size_; }
    // Every caller reads at offsets the layout fixes inside the view; one
    // outside it is a fault of this code, never of the file.
    constexpr uint8_t operator[](uint32_t at) const
    {
        if (at >= size_)
            __builtin_trap();
        return data_[at];
    }
    // The bytes from offset from on.
    constexpr ByteView tail(uint32_t from) const
    {
        if (from > size_)
            __builtin_trap();
        return ByteView(data_ + from, size_ - from);
    }

  private:
    const uint8_t *data_;
    uint32_t size_;
};

constexpr uint32_t le16(ByteView v, uint32_t at)
{
    return uint32_t{v[at]} | uint32_t{v[at + 1]} << 8;
}

constexpr uint32_t le32(ByteView v, uint32_t at)
{
    return le16(v, at) | le16(v, at + 2) << 16;
}

constexpr uint32_t be16(ByteView v, uint32_t at)
{
    return uint32_t{v[at]} << 8 | uint32_t{v[at + 1]};
}

constexpr uint32_t be32(ByteView v, uint32_t at)
{
    return be16(v, at) << 16 | be16(v, at + 2);
}

namespace detail
{
inline constexpr uint8_t kLeSample[4] = {0x78, 0x56, 0x34, 0x12};
} // namespace detail
static_assert(le16(ByteView(detail::kLeSample, 4), 0) == 0x5678);
static_assert(le32(ByteView(detail::kLeSample, 4), 0) == 0x12345678);
static_assert(be16(ByteView(detail::kLeSample, 4), 0) == 0x7856);
static_assert(be32(ByteView(detail::kLeSample, 4), 0) == 0x78563412);

} // namespace icon
