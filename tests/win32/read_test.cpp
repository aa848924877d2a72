// The two reading exports of the real DLL on real files, loaded at its
// preferred base and away from it.
#include "bmp_checks.h"
#include "png_checks.h"
#include "shared_checks.h"
#include "win32_plugin.h"

using namespace icotest;

class Reading : public ::testing::TestWithParam<Placement>
{
  protected:
    void SetUp() override { expect_placement(plugin, GetParam()); }
    Plugin plugin{GetParam()};
    DllTarget target{plugin};
};

INSTANTIATE_TEST_SUITE_P(Placements, Reading, icotest::kPlacements, icotest::placement_test_name);

TEST_P(Reading, SizeQuery)
{
    check_size_cases(target);
    check_size_missing(target);
}

TEST_P(Reading, ImageOfEveryFixture)
{
    check_exec_fixtures(target);
}
TEST_P(Reading, MaskToOpacity)
{
    check_exec_mask(target);
}
TEST_P(Reading, Refusals)
{
    check_exec_refusals(target);
}
TEST_P(Reading, TablesAndImagesWhereTheBuilderPutThem)
{
    check_placed_deliveries(target);
}
TEST_P(Reading, TheEntryThisPluginChooses)
{
    check_choice_cases(target);
}
TEST_P(Reading, TheRoomBehindTheTable)
{
    check_table_room(target);
}
TEST_P(Reading, BmpFilesNamedIco)
{
    check_bmp_files(target);
}
TEST_P(Reading, PngChunkRulesAndCrcs)
{
    check_png_chunk_files(target);
}
TEST_P(Reading, FittedBitmapHeaders)
{
    check_fitted_bitmap_headers(target);
}

// The files that each plug-in reads, each by its own entry choice.
static std::vector<Fixture> read_fixtures()
{
    std::vector<Fixture> all = accepted_fixtures(), choices = choice_fixtures();
    all.insert(all.end(), choices.begin(), choices.end());
    return all;
}

TEST_P(Reading, Truncations)
{
    for (const Fixture &f : read_fixtures()) {
        SCOPED_TRACE(f.name);
        ModelLayout l = model_layout(f.file, target.pick);
        uint64_t table = l.header + 40, rows = table + l.table_bytes, masks = rows + 32 * stride(l.bpp, 32);
        // In the directory, in the header, in the table, inside a colour row, inside the mask, one byte short.
        std::vector<size_t> lengths;
        for (uint64_t n : {uint64_t{0}, uint64_t{5}, uint64_t{21}, uint64_t{40}, l.header + 20, table - 1, table,
                           table + l.table_bytes / 2, rows + 1, rows + 200, masks + 3, masks + 65})
            lengths.push_back(size_t(n < f.file.size() ? n : f.file.size()));
        lengths.push_back(f.file.size() - 1);
        check_truncations(target, f.file, lengths);
    }
}

// While the plug-in holds the file, other readers get in and writers do not.
static std::string g_shared_path;
static int g_reader_opens = 0, g_writer_opens = 0;

static HostWord ICOREAD_CALL probe_row(HostWord y, HostWord, HostWord, const unsigned char *, HostWord)
{
    if (y != 15)
        return 0;
    HANDLE r = CreateFileA(g_shared_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (r != INVALID_HANDLE_VALUE) {
        g_reader_opens++;
        CloseHandle(r);
    }
    HANDLE w = CreateFileA(g_shared_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (w != INVALID_HANDLE_VALUE) {
        g_writer_opens++;
        CloseHandle(w);
    }
    return 0;
}
static HostWord ICOREAD_CALL probe_mask(HostWord, HostWord, HostWord, const unsigned char *, HostWord, HostWord)
{
    return 0;
}
static HostWord ICOREAD_CALL probe_palette(const unsigned char *, HostWord)
{
    return 0;
}

TEST_P(Reading, ShareModeDeniesWritersOnly)
{
    g_reader_opens = g_writer_opens = 0;
    g_shared_path = target.put("shared.ico", icon_file(image_at_depth(8)));
    ExecCallbacks cb = {probe_row, probe_mask, probe_palette};
    EXPECT_EQ(plugin.exec(0, g_shared_path.c_str(), 0, 0, 0, &cb), 1);
    EXPECT_EQ(g_reader_opens, 1) << "a second reader was refused";
    EXPECT_EQ(g_writer_opens, 0) << "a writer got in while the plug-in read";
    EXPECT_TRUE(opens_exclusively(g_shared_path));
}

// Hosts read files on worker threads: both reading exports keep a 32,000-byte
// buffer on the stack and walks the guard page down with the stack probe.
// Wine gives every thread at least 1 MiB of stack, all of it committed, so a
// thread asked for less is also held to it here: the stack above what it may
// use is taken up first, and what it then uses is measured by a fill pattern.

// The bottom of a Windows thread's stack that stays the system's, for handling
// an overflow.
constexpr size_t kSystemStackBytes = 12 * 1024;
constexpr unsigned char kStackFill = 0xCD;

inline void stack_limits(ULONG_PTR *low, ULONG_PTR *high)
{
    using LimitsFn = void(WINAPI *)(ULONG_PTR *, ULONG_PTR *);
    auto limits = reinterpret_cast<LimitsFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
    *low = *high = 0;
    if (limits)
        limits(low, high);
}

// Runs fn with the stack below this frame filled for left bytes; returns how
// many of them fn used.
template <class Fn> [[gnu::noinline]] size_t measure_stack(size_t left, Fn &fn)
{
    volatile unsigned char here = 0;
    // Addresses below this frame, which no object of the program's owns.
    auto *top = reinterpret_cast<volatile unsigned char *>(reinterpret_cast<uintptr_t>(&here) - 512);
    volatile unsigned char *bottom = top - left;
    for (volatile unsigned char *p = top; p > bottom; p--) // downwards, as the guard page walks
        *p = kStackFill;
    fn();
    volatile unsigned char *lowest = top;
    for (volatile unsigned char *p = bottom + 1; p < top; p++)
        if (*p != kStackFill) {
            lowest = p;
            break;
        }
    return size_t(top - lowest) + 512;
}

// Runs fn as if the thread's stack had only `reserved` bytes in all; sets
// left to the bytes fn may use, returns those it used.
template <class Fn> [[gnu::noinline]] size_t with_stack_of(size_t reserved, Fn fn, size_t *left_out)
{
    ULONG_PTR low = 0, high = 0;
    stack_limits(&low, &high);
    volatile unsigned char here = 0;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    const size_t used = high - sp, left = reserved - used - kSystemStackBytes;
    const size_t spare = sp - low - kSystemStackBytes;
    if (low == 0 || reserved <= used + kSystemStackBytes || spare < left) {
        *left_out = spare < 65536 ? spare / 2 : 65536;
        return measure_stack(*left_out, fn);
    }
    // Take up what lies beyond the reservation asked for, touching it page by page from the top.
    volatile unsigned char *taken = static_cast<unsigned char *>(__builtin_alloca(spare - left));
    for (size_t i = spare - left; i >= 4096; i -= 4096)
        taken[i - 1] = 0;
    *left_out = left - 1024;
    return measure_stack(*left_out, fn);
}

struct ThreadRead {
    DllTarget *target;
    std::string path;
    const Bytes *file;
    size_t held_to; // stack bytes the thread may use in all, 0 for no limit
    Delivery delivery;
    SizeReport size{};
    size_t left = 0, used = 0; // stack bytes the read could use below its caller, and used
};

static DWORD WINAPI read_on_thread(void *arg)
{
    auto *job = static_cast<ThreadRead *>(arg);
    auto read = [job] {
        job->delivery = run_exec(*job->target, job->path, *job->file, false);
        HostWord result = 0;
        job->size = query_size(*job->target, job->path, &result);
    };
    job->used = with_stack_of(job->held_to ? job->held_to : 1024 * 1024, read, &job->left);
    return 0;
}

TEST_P(Reading, OnSmallStacks)
{
    struct Stack {
        const char *name;
        SIZE_T size;
        DWORD flags;
        size_t held_to;
    } stacks[] = {
        {"64 KiB reserved", 64 * 1024, STACK_SIZE_PARAM_IS_A_RESERVATION, 64 * 1024},
        {"4 KiB committed of 1 MiB reserved", 4 * 1024, 0, 0}, // the executable reserves 1 MiB
    };
    for (const Stack &st : stacks) {
        size_t deepest = 0;
        for (const Fixture &f : read_fixtures()) {
            SCOPED_TRACE(std::string(st.name) + ", " + f.name);
            ThreadRead job{&target, target.put("stack.ico", f.file), &f.file, st.held_to, {}};
            HANDLE h = CreateThread(nullptr, st.size, read_on_thread, &job, st.flags, nullptr);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
            DWORD code = 1;
            GetExitCodeThread(h, &code);
            CloseHandle(h);
            ASSERT_EQ(code, 0u) << "the thread died";
            EXPECT_EQ(compare(job.delivery, model_exec(f.file, target.pick)), "");
            EXPECT_TRUE(job.size == model_size(f.file, target.pick)) << "size: have " << describe(job.size);
            EXPECT_LT(job.used, job.left) << "the read needs more stack than the thread has";
            deepest = job.used > deepest ? job.used : deepest;
        }
        std::printf(
            "[ stack    ] %s: an image read and a size query used at most %lu bytes of stack below its caller\n",
            st.name, static_cast<unsigned long>(deepest));
    }
}

// A copy of the DLL loaded beside the original must go elsewhere, and deliver
// the same bytes for every file.
TEST(Rebasing, SameDeliveriesAsAtThePreferredBase)
{
    Plugin original;
    ASSERT_TRUE(original.loaded());
    ScratchDir dir;
    std::string copy_path = dir.path("icoread-copy.dll");
    ASSERT_TRUE(CopyFileA(dll_path().c_str(), copy_path.c_str(), FALSE));
    {
        Plugin copy(Placement::Preferred, copy_path);
        ASSERT_TRUE(copy.loaded());
        ASSERT_NE(copy.base(), original.base());
        DllTarget at_preferred(original), moved(copy);
        std::vector<Fixture> all = accepted_fixtures();
        for (const Fixture &f : refused_fixtures())
            all.push_back(f);
        for (const Fixture &f : all) {
            SCOPED_TRACE(f.name);
            for (size_t n : {f.file.size(), f.file.size() / 2, size_t(30)}) {
                Bytes cut = prefix(f.file, n);
                std::string a = at_preferred.put("a.ico", cut), b = moved.put("b.ico", cut);
                EXPECT_EQ(compare(run_exec(moved, b, cut, false), run_exec(at_preferred, a, cut, false)), "");
                HostWord ra = 0, rb = 0;
                SizeReport sa = query_size(at_preferred, a, &ra), sb = query_size(moved, b, &rb);
                EXPECT_TRUE(ra == rb && sa == sb) << "have " << describe(sb) << ", want " << describe(sa);
            }
        }
    }
    DeleteFileA(copy_path.c_str());
}
