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

class JapanesePaths : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is not Japanese";
        ASSERT_TRUE(plugin.loaded());
        folder = scratch.path(kHyou + kSo + "folder" + kSo);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << "error " << GetLastError();
    }
    void TearDown() override
    {
        for (const std::string &p : files)
            DeleteFileA(p.c_str());
        for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
            RemoveDirectoryA(d->c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string write(const std::string &path, const Bytes &data)
    {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << path << ": error " << GetLastError();
        DWORD done = 0;
        WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
        CloseHandle(h);
        files.push_back(path);
        return path;
    }
    Plugin plugin;
    DllTarget target{plugin};
    ScratchDir scratch;
    std::string folder;
    std::vector<std::string> files, dirs;
};

TEST_F(JapanesePaths, FolderAndFileNamesEndingIn5C)
{
    Bytes file = icon_file(image_at_depth(8));
    check_against_model(target, write(folder + "\\" + kHyou + kSo + ".ico", file), file);
}

// The longest path the ANSI calls take: 259 bytes and the NUL.
TEST_F(JapanesePaths, PathOf259Bytes)
{
    std::string dir = folder + "\\" + kSo;
    while (dir.size() < 200)
        dir += kHyou;
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << "error " << GetLastError();
    dirs.push_back(dir);
    std::string path = dir + "\\" + kSo;
    path.append(259 - 4 - path.size(), 'a');
    path += ".ico";
    ASSERT_EQ(path.size(), 259u);
    Bytes file = icon_file(image_at_depth(4));
    check_against_model(target, write(path, file), file);
}

TEST_F(JapanesePaths, MissingNameStillRefused)
{
    std::string path = folder + "\\" + kSo + kHyou + ".ico";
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
