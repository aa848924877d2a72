// The DLL's own memcpy, memmove and memset (src/plugin/crt.h), built here as
// in the DLL without the compiler's mem* calls: every size up to 300 and a
// few large ones, at every alignment of either end, moves both ways at small
// and large distances, each against what a byte-at-a-time copy of the
// buffer's old bytes leaves, the bytes around the destination included.
#include "crt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

typedef std::vector<unsigned char> Buffer;

// Room on either side of every destination, where nothing may change.
constexpr size_t kMargin = 48;

Buffer pattern(size_t n, uint32_t seed)
{
    Buffer b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>((uint32_t(i) * 0x9E3779B1u + seed * 0x85EBCA77u) >> 24);
    return b;
}

// "" when have equals want, else where and how they first differ.
std::string first_difference(const Buffer &have, const Buffer &want, const std::string &what)
{
    for (size_t i = 0; i < want.size(); i++)
        if (have[i] != want[i])
            return what + ": byte " + std::to_string(i) + " have " + std::to_string(have[i]) + ", want " +
                   std::to_string(want[i]);
    return "";
}

std::vector<size_t> sizes()
{
    std::vector<size_t> s;
    for (size_t n = 0; n <= 300; n++)
        s.push_back(n);
    for (size_t n : {1023u, 4096u, 4099u, 65536u + 7})
        s.push_back(n);
    return s;
}

std::string case_name(const char *what, size_t n, size_t d_align)
{
    return std::string(what) + " of " + std::to_string(n) + " bytes to a word boundary + " + std::to_string(d_align);
}

} // namespace

TEST(DllCrt, CopyEverySizeAndAlignment)
{
    for (size_t n : sizes())
        for (size_t d_align = 0; d_align < 4; d_align++)
            for (size_t s_align = 0; s_align < 4; s_align++) {
                const Buffer source = pattern(n + 2 * kMargin, uint32_t(n)), old = pattern(n + 2 * kMargin, 7);
                Buffer to = old, want = old;
                for (size_t i = 0; i < n; i++)
                    want[kMargin + d_align + i] = source[kMargin + s_align + i];
                icon::crt::copy_up(to.data() + kMargin + d_align, source.data() + kMargin + s_align, n);
                const std::string f = first_difference(
                    to, want, case_name("copy", n, d_align) + " from one + " + std::to_string(s_align));
                ASSERT_EQ(f, "");
            }
}

// memmove's choice of direction: a source below the destination by 1 to 8
// bytes overlaps within a word, by 33 across words, and by n or more not at all.
TEST(DllCrt, MoveBothWaysAtEveryDistance)
{
    for (size_t n : sizes()) {
        std::vector<long> shifts = {1, 2, 3, 4, 5, 6, 7, 8, 33, long(n), long(n) + 1};
        for (size_t k = 0, count = shifts.size(); k < count; k++)
            shifts.push_back(-shifts[k]);
        for (long shift : shifts)
            for (size_t d_align = 0; d_align < 4; d_align++) {
                // The source's reach from the destination, in whole words.
                const size_t reach = (size_t(shift < 0 ? -shift : shift) + 3) / 4 * 4;
                const size_t d_at = reach + kMargin + d_align;
                const Buffer old = pattern(n + 2 * (reach + kMargin) + 4, uint32_t(n + reach));
                Buffer buf = old, want = old;
                for (size_t i = 0; i < n; i++)
                    want[d_at + i] = old[size_t(long(d_at) + shift) + i];
                icon::crt::move(buf.data() + d_at, buf.data() + long(d_at) + shift, n);
                const std::string f = first_difference(
                    buf, want, case_name("move", n, d_align) + " from " + std::to_string(shift) + " bytes off");
                ASSERT_EQ(f, "");
            }
    }
}

TEST(DllCrt, FillEverySizeAndAlignment)
{
    for (size_t n : sizes())
        for (size_t d_align = 0; d_align < 4; d_align++)
            for (unsigned char value : {0x00, 0xA5, 0xFF}) {
                const Buffer old = pattern(n + 2 * kMargin, uint32_t(n));
                Buffer to = old, want = old;
                for (size_t i = 0; i < n; i++)
                    want[kMargin + d_align + i] = value;
                icon::crt::fill(to.data() + kMargin + d_align, value, n);
                const std::string f =
                    first_difference(to, want, case_name("fill", n, d_align) + ", value " + std::to_string(value));
                ASSERT_EQ(f, "");
            }
}
