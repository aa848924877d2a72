// A program that ends part-way, for the check that a Wine-run entry passes
// only when its executable reports every test passed: run with a filter that
// picks one of these, the entry for the ending ones must fail.
#include <windows.h>

#include <gtest/gtest.h>

TEST(Ends, Passes)
{
    EXPECT_EQ(1 + 1, 2);
}

// As a plug-in that ends the host's process would.
TEST(Ends, ExitsWithStatusZero)
{
    ExitProcess(0);
}

TEST(Ends, Crashes)
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}
