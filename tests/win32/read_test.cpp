// The two reading exports of the real DLL on real files.
#include "shared_checks.h"
#include "win32_plugin.h"

using namespace icotest;

class Reading : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << "cannot load " << dll_path(); }
    Plugin plugin;
    DllTarget target{plugin};
};

TEST_F(Reading, SizeQuery)
{
    check_size_cases(target);
    check_size_missing(target);
}

TEST_F(Reading, ImageOfEveryFixture) { check_exec_fixtures(target); }
TEST_F(Reading, ShapesOfTheCommonDepths) { check_exec_shapes(target); }
TEST_F(Reading, MaskToOpacity) { check_exec_mask(target); }
TEST_F(Reading, Refusals) { check_exec_refusals(target); }

TEST_F(Reading, Truncations)
{
    for (const Fixture &f : accepted_fixtures()) {
        SCOPED_TRACE(f.name);
        ModelLayout l = model_layout(f.file);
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
static HostWord ICOREAD_CALL probe_mask(HostWord, HostWord, HostWord, const unsigned char *, HostWord, HostWord) { return 0; }
static HostWord ICOREAD_CALL probe_palette(const unsigned char *, HostWord) { return 0; }

TEST_F(Reading, ShareModeDeniesWritersOnly)
{
    g_shared_path = target.put("shared.ico", icon_file(image_at_depth(8)));
    ExecCallbacks cb = {probe_row, probe_mask, probe_palette};
    EXPECT_EQ(plugin.exec(0, g_shared_path.c_str(), 0, 0, 0, &cb), 1);
    EXPECT_EQ(g_reader_opens, 1) << "a second reader was refused";
    EXPECT_EQ(g_writer_opens, 0) << "a writer got in while the plug-in read";
    EXPECT_TRUE(opens_exclusively(g_shared_path));
}
