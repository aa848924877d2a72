// The descriptor exports write exactly their bytes into records prefilled
// with FF, and nothing else.
#pragma once

#include "icoread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace icotest
{

// "Korvu用のICO読み込みDLL by tesvilo" in Shift-JIS and its NUL.
inline const std::vector<uint8_t> kDescription = {'K',  'o',  'r',  'v',  'u',  0x97, 0x70, 0x82, 0xCC, 'I', 'C', 'O',
                                                  0x93, 0xC7, 0x82, 0xDD, 0x8D, 0x9E, 0x82, 0xDD, 'D',  'L', 'L', ' ',
                                                  'b',  'y',  ' ',  't',  'e',  's',  'v',  'i',  'l',  'o', 0x00};

// Expected bytes of a record: the given runs at their offsets, FF elsewhere.
inline void expect_record(const std::vector<uint8_t> &have,
                          const std::vector<std::pair<size_t, std::vector<uint8_t>>> &runs)
{
    std::vector<uint8_t> want(have.size(), 0xFF);
    for (const auto &run : runs)
        std::copy(run.second.begin(), run.second.end(), want.begin() + long(run.first));
    for (size_t i = 0; i < have.size(); i++)
        EXPECT_EQ(int(have[i]), int(want[i])) << "byte " << i << ": have " << int(have[i]) << ", want " << int(want[i]);
}

inline std::vector<uint8_t> text_bytes(const char *s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s) + 1);
}

inline void check_dll_info(ReadFileDllInfoFn fn)
{
    ASSERT_EQ(kDescription.size(), 35u);
    std::vector<uint8_t> rec(64, 0xFF);
    EXPECT_EQ(fn(0x1234, reinterpret_cast<DllInfoRecord *>(rec.data())), 1);
    expect_record(rec, {{0, {0, 0, 0, 0}}, {4, kDescription}});
}

inline void check_format_info(ReadFileInfoFn fn)
{
    std::vector<uint8_t> rec(600, 0xFF);
    EXPECT_EQ(fn(0x1234, reinterpret_cast<FormatInfoRecord *>(rec.data())), 1);
    expect_record(rec, {{0, text_bytes("ico")},
                        {256, text_bytes("Windows Icon")},
                        {512, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}});
}

// Init changes nothing: the descriptors read the same before, between and after many calls.
inline void check_init(ReadFileInitFn init, ReadFileDllInfoFn dll_info, ReadFileInfoFn info)
{
    check_dll_info(dll_info);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(init(), 1);
    check_dll_info(dll_info);
    check_format_info(info);
}

} // namespace icotest
