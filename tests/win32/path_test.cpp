// Paths in the Japanese code page, handed to the reading exports as a host
// on a Japanese Windows hands them: many Shift-JIS characters carry 0x5C, the
// byte of '\', as their second byte, so code that walks a path byte by byte
// breaks on them. Run with Wine's ANSI code page set to 932.
#include "shared_checks.h"
#include "win32_plugin.h"

using namespace icotest;

namespace
{

// 表 and ソ in Shift-JIS: both end in 0x5C.
const std::string kHyou = "\x95\x5C", kSo = "\x83\x5C";
const std::string kFolder = kHyou + kSo + "folder" + kSo;

class JapanesePaths : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is not Japanese";
        ASSERT_TRUE(plugin.loaded());
        ASSERT_TRUE(scratch.make_dir(kFolder)) << "error " << GetLastError();
    }
    Plugin plugin;
    DllTarget target{plugin};
    ScratchDir scratch;
};

TEST_F(JapanesePaths, FolderAndFileNamesEndingIn5C)
{
    Bytes file = icon_file(image_at_depth(8));
    check_against_model(target, scratch.write(kFolder + "\\" + kHyou + kSo + ".ico", file), file);
}

// The longest path the ANSI calls take: 259 bytes and the NUL.
TEST_F(JapanesePaths, PathOf259Bytes)
{
    std::string dir = kFolder + "\\" + kSo;
    while (scratch.path(dir).size() < 200)
        dir += kHyou;
    ASSERT_TRUE(scratch.make_dir(dir)) << "error " << GetLastError();
    std::string name = dir + "\\" + kSo;
    name.append(259 - 4 - scratch.path(name).size(), 'a');
    name += ".ico";
    ASSERT_EQ(scratch.path(name).size(), 259u);
    Bytes file = icon_file(image_at_depth(4));
    check_against_model(target, scratch.write(name, file), file);
}

TEST_F(JapanesePaths, MissingNameStillRefused)
{
    std::string path = scratch.path(kFolder + "\\" + kSo + kHyou + ".ico");
    SizeRecord rec;
    std::memset(&rec, 0xFF, sizeof rec);
    EXPECT_EQ(target.get_size(path, &rec), 0);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&rec);
    for (size_t i = 0; i < sizeof rec; i++)
        EXPECT_EQ(bytes[i], 0xFF) << "byte " << i << " written";
    Delivery d = run_exec(target, path, Bytes());
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.calls.empty());
}

} // namespace
