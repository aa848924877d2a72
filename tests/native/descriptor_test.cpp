/*
 * Passes the addresses of three plug-in functions to checks in icotest, and compares record layout
 * between C and C++.
 */
#include "descriptor_checks.h"

extern "C" int header_c_sizes(void);

TEST(Header, SameLayoutInCAndCxx)
{
    // The layout figures are summed, so one int carries them across the C boundary.
    EXPECT_EQ(header_c_sizes(),
              int(sizeof(SizeRecord) + sizeof(FormatInfoRecord) + offsetof(DllInfoRecord, description)));
}

TEST(Descriptors, DllInfoWritesExactly39Bytes)
{
    icotest::check_dll_info(&ReadFileDllInfo);
}

TEST(Descriptors, FormatInfoWritesTextsAndFlagsOnly)
{
    icotest::check_format_info(&ReadFileInfo);
}

TEST(Descriptors, InitChangesNothing)
{
    icotest::check_init(&ReadFileInit, &ReadFileDllInfo, &ReadFileInfo);
}
