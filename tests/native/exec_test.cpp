#include "native_targets.h"
#include "shared_checks.h"

#include <cstdlib>

using namespace icotest;

TEST(ImageRead, InMemory)
{
    MemoryTarget t;
    check_exec_fixtures(t);
    check_exec_shapes(t);
    check_exec_mask(t);
    check_exec_refusals(t);
}

TEST(ImageRead, RealFilesThroughTheExport)
{
    PosixTarget t;
    check_exec_fixtures(t);
    check_exec_refusals(t);
}

// Under Valgrind the sweeps take every few lengths rather than every one.
static size_t sweep_step()
{
    const char *s = std::getenv("ICOREAD_SWEEP_STEP");
    return s ? std::max(1, std::atoi(s)) : 1;
}

TEST(ImageRead, EveryTruncation)
{
    std::vector<Fixture> all = accepted_fixtures();
    for (const Fixture &f : refused_fixtures())
        all.push_back(f);
    for (const Fixture &f : all) {
        SCOPED_TRACE(f.name);
        std::vector<size_t> lengths;
        for (size_t n = 0; n <= f.file.size(); n += sweep_step())
            lengths.push_back(n);
        MemoryTarget t;
        check_truncations(t, f.file, lengths);
    }
}

TEST(ImageRead, ShortAndFailingReads)
{
    for (const Fixture &f : accepted_fixtures()) {
        SCOPED_TRACE(f.name);
        for (uint32_t piece : {1u, 3u, 62u, 100u, 1000u}) {
            MemoryTarget t;
            t.files.largest_read = piece;
            EXPECT_EQ(compare(run_exec(t, t.put("f.ico", f.file), f.file), model_exec(f.file)), "")
                << "pieces of " << piece;
            EXPECT_TRUE(t.files.all_closed());
        }
        for (int failing : {0, 1, 5}) {
            MemoryTarget t;
            t.files.largest_read = 100;
            t.files.failing_read = failing;
            Bytes seen = prefix(f.file, 100 * size_t(failing));
            EXPECT_EQ(compare(run_exec(t, t.put("f.ico", f.file), seen), model_exec(seen)), "")
                << "read " << failing << " fails";
            EXPECT_TRUE(t.files.all_closed());
        }
    }
}

// A row that exactly fills the buffer is read; one byte-word more is refused.
TEST(ImageRead, RowBufferLimit)
{
    IconImage fits = image_at_depth(32);
    fits.bit_count = 8000; // 32,000-byte rows
    Bytes file = icon_file(fits);
    MemoryTarget t;
    EXPECT_EQ(compare(run_exec(t, t.put("fits.ico", file), file), model_exec(file)), "");
    EXPECT_TRUE(t.files.all_closed());
    EXPECT_GT(t.files.reads, 32) << "an image larger than the buffer is read in steps";
}

// One read for a whole small icon, as few as reading the file whole, however
// many images it holds; an image that lies past the end costs the read that
// finds the end.
TEST(ImageRead, FileCalls)
{
    for (const Fixture &f : accepted_fixtures()) {
        SCOPED_TRACE(f.name);
        MemoryTarget t;
        run_exec(t, t.put("f.ico", f.file), f.file);
        EXPECT_EQ(t.files.opens, 1);
        EXPECT_EQ(t.files.reads, header_within(f.file) ? 1 : 2);
        EXPECT_EQ(t.files.closes, 1);
        Bytes cut = prefix(f.file, 61); // ends inside the header
        MemoryTarget short_file;
        run_exec(short_file, short_file.put("f.ico", cut), cut);
        EXPECT_EQ(short_file.files.calls(), 4) << "open, read, the read that finds the end, close";
    }
    for (const Fixture &f : refused_fixtures()) {
        MemoryTarget t;
        run_exec(t, t.put("f.ico", f.file), f.file);
        EXPECT_EQ(t.files.calls(), 3) << f.name;
    }
}

// A host may read a whole 256-entry table from the table pointer. An image
// whose table would lie within 1,024 bytes of the buffer's end is moved to its
// front first; the recording callbacks read that room, which AddressSanitizer
// checks.
TEST(ImageRead, TableRoomNearTheEndOfTheBuffer)
{
    IconImage first = image_at_depth(1), other;
    other.body = Bytes(31200 - 38, 0x33); // the first image's header then starts at 31,200
    Bytes file = icon_file({first, other}, {1, 0});
    ASSERT_EQ(model_layout(file).header, 31200u);
    MemoryTarget t;
    EXPECT_EQ(compare(run_exec(t, t.put("f.ico", file), file), model_exec(file)), "");
    EXPECT_EQ(t.files.reads, 1);
}
