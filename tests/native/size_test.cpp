#include "native_targets.h"
#include "shared_checks.h"

#include <cstdio>

using namespace icotest;

TEST(SizeQuery, InMemory)
{
    for (Pick pick : kPicks) {
        SCOPED_TRACE(pick_name(pick));
        MemoryTarget t(pick);
        check_size_cases(t);
        check_size_missing(t);
    }
}

TEST(SizeQuery, RealFilesThroughTheExport)
{
    PosixTarget t;
    check_size_cases(t);
    check_size_missing(t);
}

// A file handed over a byte at a time reads as a whole; one whose read fails
// part-way is no icon of any size.
TEST(SizeQuery, ShortAndFailingReads)
{
    for (Pick pick : kPicks)
        for (const SizeCase &c : size_cases()) {
            SCOPED_TRACE(pick_trace(pick, c.name));
            for (uint32_t piece : {1u, 5u, 23u}) {
                MemoryTarget t(pick);
                t.files.largest_read = piece;
                HostWord result = 0;
                SizeReport have = query_size(t, t.put("f.ico", c.file), &result);
                EXPECT_TRUE(have == c.want(pick))
                    << "pieces of " << piece << ": have " << describe(have) << ", want " << describe(c.want(pick));
                EXPECT_TRUE(t.files.all_closed());
            }
            // After the first 10 bytes; an empty file ends before that read.
            if (reads_made(pick, c.file, 10, true) > 1) {
                EXPECT_EQ(failed_size(pick, c.file, 10, 1), "");
            } else {
                MemoryTarget t(pick);
                t.files.largest_read = 10;
                t.files.failing_read = 1;
                HostWord result = 0;
                SizeReport have = query_size(t, t.put("f.ico", c.file), &result);
                EXPECT_EQ(result, c.want(pick) == kUntouched ? 0 : 1);
                EXPECT_TRUE(have == c.want(pick)) << "have " << describe(have) << ", want " << describe(c.want(pick));
            }
        }
}

// A read that fails is no end of the file: the size query returns 0 and
// leaves the record as it was, and the image read returns 0 after the
// callbacks made before it, none when the first read fails. Every read of a
// file whose image lies beyond the first buffer: 200,000 bytes in, far past
// the end, and with rows across the buffer's end, where rows have been handed
// over when the last read fails.
TEST(BothReads, AFailedReadEndsTheRead)
{
    IconImage filler;
    filler.body = Bytes(28000 - 38, 0x2C); // the 32-bit image's rows run from 28,040 to 32,136
    const Fixture long_rows{"rows across the buffer's end", icon_file({image_at_depth(32), filler}, {1, 0})};
    std::vector<Fixture> files = far_image_fixtures();
    files.push_back(long_rows);
    for (Pick pick : kPicks)
        for (const Fixture &f : files) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            const int exec_reads = reads_made(pick, f.file, ~0u, false);
            for (int failing = 0; failing < exec_reads; failing++) {
                size_t calls = 0;
                EXPECT_EQ(failed_exec(pick, f.file, ~0u, failing, &calls), "") << "read " << failing << " fails";
                if (failing == exec_reads - 1 && f.name == long_rows.name)
                    EXPECT_GT(calls, 0u) << "rows read before the last read are handed over";
            }
            const int size_reads = reads_made(pick, f.file, ~0u, true);
            for (int failing = 0; failing < size_reads; failing++)
                EXPECT_EQ(failed_size(pick, f.file, ~0u, failing), "") << "read " << failing << " fails";
        }
}

// Open, one read of the header, close: no more calls than reading the file
// whole, also for icons of several images whose first lies behind the directory.
TEST(SizeQuery, FileCalls)
{
    for (Pick pick : kPicks)
        for (const Fixture &f : accepted_fixtures()) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            MemoryTarget t(pick);
            HostWord result = 0;
            query_size(t, t.put("f.ico", f.file), &result);
            EXPECT_EQ(t.files.opens, 1);
            if (size_query_needs_one_read(f.file, pick)) {
                EXPECT_EQ(t.files.reads, 1);
            }
            EXPECT_EQ(t.files.closes, 1);
        }
    MemoryTarget t;
    HostWord result = 0;
    query_size(t, t.put("short.ico", Bytes(30, 0)), &result);
    EXPECT_LE(t.files.calls(), 4) << "a short file costs one more read, which finds the end";
    query_size(t, t.missing_path(), &result);
    EXPECT_EQ(t.files.closes, 1) << "nothing to close after a failed open";
}

// Passing over the bytes before the image takes a read per 32,000 bytes, in
// both reading operations, and stops at the end of the file.
TEST(BothReads, PassOverABufferAtATime)
{
    for (Pick pick : kPicks)
        for (const Fixture &f : far_image_fixtures()) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            MemoryTarget sized(pick);
            HostWord result = 0;
            EXPECT_TRUE(query_size(sized, sized.put("f.ico", f.file), &result) == model_size(f.file, pick));
            MemoryTarget read(pick);
            EXPECT_EQ(compare(run_exec(read, read.put("f.ico", f.file), f.file), model_exec(f.file, pick)), "");
            const bool far_in = f.file.size() > kRowBuffer;
            // 200,000 bytes: the first 32,000, six more buffers passed over, and
            // at most two for a header or rows that straddle a buffer's end and
            // the end of the file. A small file: one read, and one that finds the end.
            EXPECT_LE(sized.files.reads, far_in ? 9 : 2);
            EXPECT_LE(read.files.reads, far_in ? 9 : 2);
            std::printf("[ reads    ] %s: size query %d, image read %d\n", f.name.c_str(), sized.files.reads,
                        read.files.reads);
        }
}
