// Many threads and many calls through the real DLL: identical deliveries, no
// handle left behind, and the file calls each export makes.
#include "bmp_builder.h"
#include "shared_checks.h"
#include "win32_import_counter.h"
#include "win32_plugin.h"

#include <atomic>
#include <thread>

using namespace icotest;

namespace
{

// Repeats image reads and size queries on eight threads and in a long mixed run, and counts the
// system calls behind single ones. Set-up writes each fixture to a file and records what one read
// and one query give for it on one thread; later calls are compared with those records. The
// records come from the DLL itself, so a match shows that calls do not disturb one another, not
// that an image is right.
struct Case {
    std::string name, path;
    Bytes file;
    Delivery delivery;
    SizeReport size;
    HostWord size_result;
};

// GoogleTest builds this fixture anew for each test and placement, so the cases are recorded
// before a test body runs and stay out of its call counts.
class Load : public ::testing::TestWithParam<Placement>
{
  protected:
    void SetUp() override
    {
        expect_placement(plugin, GetParam());
        std::vector<Fixture> all = accepted_fixtures();
        for (const Fixture &f : refused_fixtures())
            all.push_back(f);
        for (const std::vector<Fixture> &more : {far_image_fixtures(), choice_fixtures()})
            all.insert(all.end(), more.begin(), more.end());
        Bytes eight = icon_file(image_at_depth(8));
        // FileCallsPerExport knows these two by the cut_ prefix. With a single image right behind
        // the 22-byte directory, 30 bytes end 8 bytes into the bitmap header.
        all.push_back({"cut_in_rows", prefix(eight, 1500)});
        all.push_back({"cut_in_header", prefix(eight, 30)});
        all.push_back({"bmp_24", bmp_file(bmp_test_picture(40, 20, 24, 0), 24).file});
        all.push_back({"bmp_32_no_alpha", bmp_file(bmp_test_picture(20, 40, 32, 0), 32, {.stored_alpha = false}).file});
        for (const Fixture &f : nearest_refused_fixtures())
            all.push_back({"refused_" + f.name, f.file});
        for (const Fixture &f : all) {
            Case c{f.name, target.put(f.name + ".ico", f.file), f.file, {}, {}, 0};
            c.delivery = run_exec(target, c.path, c.file, false);
            c.size = query_size(target, c.path, &c.size_result);
            cases.push_back(c);
        }
    }

    // True when this call delivered what the single-threaded one did.
    bool same_as_alone(const Case &c)
    {
        Delivery d = run_exec(target, c.path, c.file, false);
        // The fill gives fields that the call leaves unwritten a fixed value instead of whatever
        // the stack held.
        SizeRecord rec;
        std::memset(&rec, 0xFF, sizeof rec);
        return compare(d, c.delivery).empty() && plugin.get_size(0, c.path.c_str(), &rec) == c.size_result &&
               size_of(rec) == c.size;
    }

    Plugin plugin{GetParam()};
    DllTarget target{plugin};
    std::vector<Case> cases;
};

INSTANTIATE_TEST_SUITE_P(Placements, Load, icotest::kPlacements, icotest::placement_test_name);

TEST_P(Load, EightThreadsOnOneFileAndOnDifferentFiles)
{
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one shared file" : "different files");
        std::atomic<int> mismatches{0}, done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; i++) {
                    // Case 1 for all threads, or a walk that each thread starts one case further
                    // on: thread 2 at i = 3 takes case 5, wrapping at the end of the list.
                    const Case &c = cases[shared ? 1 : size_t(t + i) % cases.size()];
                    if (!same_as_alone(c))
                        mismatches++;
                    done++;
                }
            });
        for (std::thread &th : threads)
            th.join();
        EXPECT_EQ(done.load(), 4000);
        EXPECT_EQ(mismatches.load(), 0) << "deliveries differ from a single-threaded run";
    }
    for (const Case &c : cases)
        EXPECT_TRUE(opens_exclusively(c.path)) << c.name;
}

TEST_P(Load, TenThousandMixedCallsLeaveNoHandle)
{
    std::string missing = target.missing_path();
    // Every third call is a size query, the others image reads; every seventh names a missing
    // file. So i = 9 queries a real file, i = 7 reads a missing one, expecting 0 and no callbacks,
    // and i = 21 queries a missing one, expecting 0.
    auto round = [&](int i) {
        const Case &c = cases[size_t(i) % cases.size()];
        SizeRecord rec;
        if (i % 3 == 0)
            return plugin.get_size(0, (i % 7 ? c.path : missing).c_str(), &rec) == (i % 7 ? c.size_result : 0);
        Delivery d = run_exec(target, i % 7 ? c.path : missing, c.file, false);
        return i % 7 ? compare(d, c.delivery).empty() : d.result == 0 && d.calls.empty();
    };
    for (int i = 0; i < 200; i++) // let the process settle before counting
        ASSERT_TRUE(round(i));
    DWORD before = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    int wrong = 0;
    for (int i = 0; i < 10000; i++)
        wrong += !round(i);
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_EQ(wrong, 0);
    // A count that fell passes; one handle more than before fails.
    EXPECT_LE(after, before) << "handles: have " << after << ", had " << before;
    for (const Case &c : cases)
        EXPECT_TRUE(opens_exclusively(c.path)) << c.name;
}

// Open, one read, close for a whole small icon; one more read where a file
// ends early; a read per 32,000 bytes passed over on the way to an image far in.
TEST_P(Load, FileCallsPerExport)
{
    ASSERT_TRUE(patch_file_imports(plugin.module));
    long blocks = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = c.name.rfind("cut_", 0) == 0;
        g_counts = {};
        SizeRecord rec;
        plugin.get_size(0, c.path.c_str(), &rec);
        EXPECT_EQ(g_counts.opens, 1);
        EXPECT_EQ(g_counts.closes, 1);
        // Cut files come first, so the helpers that derive a count from the file's bytes are not
        // asked about them. With one open and one close, 4 calls leave room for two reads, and 3
        // for exactly one.
        if (cut) {
            EXPECT_LE(g_counts.calls(), 4);
        } else if (size_query_needs_one_read(c.file, target.pick)) {
            EXPECT_EQ(g_counts.calls(), 3);
        } else {
            EXPECT_LE(g_counts.reads, size_query_reads_at_most(c.file, target.pick));
        }
        g_counts = {};
        run_exec(target, c.path, c.file, false);
        EXPECT_EQ(g_counts.opens, 1);
        EXPECT_EQ(g_counts.closes, 1);
        EXPECT_LE(g_counts.reads, cut ? 2 : image_read_reads_at_most(c.file, target.pick));
        // Every block of the heap is given back before the export returns.
        EXPECT_EQ(g_counts.frees, g_counts.blocks) << "heap blocks freed of " << g_counts.blocks;
        // Adds up image reads only, as the reset above drops what the size query counted. Without
        // the check on this sum, a plug-in that should use the heap but never did would pass with
        // 0 blocks and 0 frees.
        blocks += g_counts.blocks;
    }
    EXPECT_EQ(blocks > 0, plugin_info().heap) << "have " << blocks << " heap blocks in all";
    g_counts = {};
    SizeRecord rec;
    plugin.get_size(0, target.missing_path().c_str(), &rec);
    EXPECT_EQ(g_counts.opens, 1);
    EXPECT_EQ(g_counts.calls(), 1) << "nothing to read or close after a failed open";
    ASSERT_TRUE(patch_file_imports(plugin.module, true));
}

} // namespace
