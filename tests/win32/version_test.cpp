// The DLL's version resource as Explorer's Properties reads it, in Japanese
// and in English, against the project's version and the plug-in's own name
// and description; then one size query and one image read through the same
// file. ICOREAD_DLL names another copy of the DLL to check, such as the one
// unpacked from the release archive, and ICOREAD_PLUGIN which plug-in it is.
#include "shared_checks.h"
#include "win32_plugin.h"

#include <cstdlib>

using namespace icotest;

namespace
{

// Checks the version resource of one DLL file, taken from the environment or, when the variable is
// unset or empty, from dll_path(). Set-up copies the resource into a buffer, and the version
// queries return pointers into it, so the buffer must stay unchanged while they are in use. The
// last test loads that same file and reads an icon through it.
std::string dll_under_test()
{
    const char *p = std::getenv("ICOREAD_DLL");
    return p && *p ? p : dll_path();
}

class VersionResource : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        path = dll_under_test();
        DWORD ignored = 0, size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        // A size of 0 means failure; the fatal assertion ends set-up here, and GoogleTest then
        // skips the test body.
        ASSERT_GT(size, 0u) << path << " has no version resource: error " << GetLastError();
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    }
    std::wstring value(const char *block, const char *name)
    {
        // Block is the language and code page in hex, giving keys such as
        // \StringFileInfo\041104B0\FileVersion. A missing key yields "(none)", which fails the
        // comparison instead of reading through a null pointer.
        std::string key = std::string("\\StringFileInfo\\") + block + "\\" + name;
        std::wstring wkey(key.begin(), key.end());
        void *p = nullptr;
        UINT n = 0;
        if (!VerQueryValueW(info.data(), wkey.c_str(), &p, &n) || !p)
            return L"(none)";
        return std::wstring(static_cast<const wchar_t *>(p));
    }
    std::string path;
    std::vector<unsigned char> info;
};

// Widens byte by byte, which is right for ASCII only; Japanese text has to be written as a wide
// literal.
std::wstring widen(const std::string &s)
{
    return std::wstring(s.begin(), s.end());
}

TEST_F(VersionResource, FixedPartCarriesTheVersion)
{
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &n));
    ASSERT_GE(n, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major and minor share one DWORD, and patch fills the high half of the next, with the low
    // half 0: version 1.2.3 gives 0x00010002 and 0x00030000.
    const DWORD ms = DWORD(ICOREAD_VERSION_MAJOR) << 16 | ICOREAD_VERSION_MINOR, ls = DWORD(ICOREAD_VERSION_PATCH)
                                                                                      << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
}

TEST_F(VersionResource, JapaneseAndEnglishUnicodeBlocks)
{
    WORD *translations = nullptr;
    UINT n = 0;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &n));
    std::vector<std::pair<WORD, WORD>> have;
    // VerQueryValueW gives n in bytes, so n / 2 is the number of WORDs: 8 bytes make 4 WORDs, read
    // as pairs at 0 and 2. The i + 1 bound keeps an incomplete last pair from being read.
    for (UINT i = 0; i + 1 < n / 2; i += 2)
        have.push_back({translations[i], translations[i + 1]});
    // The order counts too. 1200 is 0x04B0, the second half of the block names below.
    EXPECT_EQ(have, (std::vector<std::pair<WORD, WORD>>{{0x0411, 1200}, {0x0409, 1200}}));
    // "Korvu用 Windows アイコン読み込みプラグイン", and for the second plug-in
    // " (どのアイコンも 32x32 で表示する版)" behind it.
    const std::wstring ja = L"Korvu\u7528 Windows \u30A2\u30A4\u30B3\u30F3\u8AAD\u307F\u8FBC\u307F"
                            L"\u30D7\u30E9\u30B0\u30A4\u30F3";
    const std::wstring en = L"Windows Icon reader plug-in for Korvu";
    const bool any32 = plugin_name() == "icoread-any32";
    struct Block {
        const char *name;
        std::wstring description;
    } blocks[] = {
        {"041104B0", any32 ? ja + L" (\u3069\u306E\u30A2\u30A4\u30B3\u30F3\u3082 32x32 \u3067\u8868\u793A\u3059"
                                  L"\u308B\u7248)"
                           : ja},
        {"040904B0", any32 ? en + L", showing every icon at 32 x 32" : en},
    };
    const std::wstring name = widen(plugin_name());
    const std::wstring version = widen(ICOREAD_VERSION_TEXT);
    for (const Block &b : blocks) {
        SCOPED_TRACE(b.name);
        EXPECT_TRUE(value(b.name, "FileDescription") == b.description);
        EXPECT_TRUE(value(b.name, "FileVersion") == version);
        EXPECT_TRUE(value(b.name, "ProductVersion") == version);
        EXPECT_TRUE(value(b.name, "ProductName") == L"icoread");
        EXPECT_TRUE(value(b.name, "InternalName") == name);
        // Expected from the plug-in's name, not from the path, so a renamed copy still passes.
        EXPECT_TRUE(value(b.name, "OriginalFilename") == name + L".dll");
        EXPECT_TRUE(value(b.name, "LegalCopyright") == L"Copyright (c) 2026 the icoread authors");
    }
}

TEST_F(VersionResource, SameDllReads)
{
    // Loads path rather than the default, so the file whose resource was read is also the one that
    // runs.
    Plugin plugin(Placement::Preferred, path);
    ASSERT_TRUE(plugin.loaded()) << "cannot load " << path;
    DllTarget target(plugin);
    Bytes file = icon_file(image_at_depth(8));
    check_against_model(target, target.put("release.ico", file), file);
}

} // namespace
