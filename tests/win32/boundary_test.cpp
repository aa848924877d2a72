// The DLL as the host sees it through the loader: exports, calling
// convention, descriptors.
#include "descriptor_checks.h"
#include "recorder.h"
#include "win32_plugin.h"

#include <cstdlib>
#include <map>
#include <set>

using namespace icotest;

// The fixture loads the DLL afresh for each of its tests through the Plugin member and unloads it
// when the test ends. The tests look at that module from three sides: the export table, both
// through GetProcAddress and in the mapped headers; the stack after a raw call to each export; and
// the descriptors, through shared check functions. The Module tests do without the fixture,
// because they count loads themselves or only ask the system for its version.
class Boundary : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests use the export
        // pointers without null checks.
        ASSERT_TRUE(plugin.loaded()) << "cannot load " << dll_path() << ": error " << GetLastError();
    }
    Plugin plugin;
};

struct Export {
    const char *name;
    WORD ordinal;
};
static const Export kExports[] = {
    {"ReadFileInfo", 1}, {"ReadFileGetSize", 2}, {"ReadFileExec", 3}, {"ReadFileInit", 4}, {"ReadFileDllInfo", 5}};

TEST_F(Boundary, EachExportByNameAndOrdinal)
{
    for (const Export &e : kExports) {
        FARPROC by_name = GetProcAddress(plugin.module, e.name);
        // MAKEINTRESOURCEA leaves the high word zero, which is how GetProcAddress tells an ordinal
        // from a name pointer.
        FARPROC by_ordinal = GetProcAddress(plugin.module, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(by_name, nullptr) << e.name;
        EXPECT_EQ(by_name, by_ordinal) << e.name << " @" << e.ordinal;
    }
    EXPECT_EQ(GetProcAddress(plugin.module, MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_EQ(GetProcAddress(plugin.module, "_ReadFileInfo"), nullptr);
}

TEST_F(Boundary, NoOtherExport)
{
    auto *base = reinterpret_cast<const unsigned char *>(plugin.module);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // The loader has mapped the image, so an RVA is simply added to the base, with no translation
    // through the section table.
    auto *exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    EXPECT_EQ(exp->Base, 1u);
    // This count includes exports without a name, which the comparison of names below would miss.
    EXPECT_EQ(exp->NumberOfFunctions, 5u);
    // With exactly five names, equality with the five wanted ones also rules out duplicates, which
    // a set would hide.
    ASSERT_EQ(exp->NumberOfNames, 5u);
    auto *names = reinterpret_cast<const DWORD *>(base + exp->AddressOfNames);
    std::set<std::string> have;
    for (DWORD i = 0; i < exp->NumberOfNames; i++)
        have.insert(reinterpret_cast<const char *>(base + names[i]));
    std::set<std::string> want;
    for (const Export &e : kExports)
        want.insert(e.name);
    EXPECT_EQ(have, want);
}

// A stdcall build would pop its arguments and leave the host's stack off by their size.
TEST_F(Boundary, CallerCleansUp)
{
    ScratchDir dir;
    std::string path = dir.write("icon.ico", icon_file(image_at_depth(4)));
    std::vector<unsigned char> record(600, 0);
    struct Call {
        const char *name;
        // Words in declaration order; icotest_call_words pushes them from last to first. Pointers
        // among them are borrowed, so path and record must outlive the loop.
        std::vector<int32_t> args;
    } calls[] = {
        {"ReadFileInfo", {0, word(record.data())}},
        {"ReadFileGetSize", {0, word(path.c_str()), word(record.data())}},
        {"ReadFileExec", {0, word(path.c_str()), 0, 0, 0, word(&kIgnoringCallbacks)}},
        {"ReadFileInit", {0, 0}},
        {"ReadFileDllInfo", {0, word(record.data())}},
    };
    for (const Call &c : calls) {
        int32_t popped = -1;
        const void *fn = reinterpret_cast<const void *>(GetProcAddress(plugin.module, c.name));
        int32_t result = icotest_call_words(fn, c.args.data(), int32_t(c.args.size()), &popped);
        EXPECT_EQ(result, 1) << c.name;
        // The probe subtracts the stack pointer before the call from the one after it: a callee
        // that popped the three words of ReadFileGetSize would give 12.
        EXPECT_EQ(popped, 0) << c.name << " removed " << popped << " bytes of arguments";
    }
}

TEST_F(Boundary, DllInfo)
{
    check_dll_info(plugin.dll_info);
}
TEST_F(Boundary, FormatInfo)
{
    check_format_info(plugin.info);
}
TEST_F(Boundary, InitChangesNothing)
{
    check_init(plugin.init, plugin.dll_info, plugin.info);
}

// Loading and unloading many times builds nothing and keeps nothing.
TEST(Module, LoadsAndUnloadsRepeatedly)
{
    for (int i = 0; i < 50; i++) {
        HMODULE m = LoadLibraryA(dll_path().c_str());
        ASSERT_NE(m, nullptr);
        // Each load needs its own free, or later rounds would only raise the reference count of a
        // module already mapped.
        ASSERT_TRUE(FreeLibrary(m));
    }
}

// Each prefix says which Windows it is; the loader under test is that one's.
TEST(Module, RunsOnTheWindowsOfItsPrefix)
{
    const char *name = std::getenv("ICOREAD_WINDOWS");
    if (!name)
        GTEST_SKIP() << "no Windows version named";
    const std::map<std::string, std::pair<DWORD, DWORD>> versions = {
        {"winxp", {5, 1}}, {"win7", {6, 1}}, {"win10", {10, 0}}};
    auto want = versions.find(name);
    ASSERT_NE(want, versions.end()) << name;
    using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
    // Asked of ntdll at run time, because GetVersionEx can report an older version to a program
    // whose manifest does not declare support for the newer one.
    auto get_version = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(get_version, nullptr);
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    get_version(&v);
    EXPECT_EQ(std::make_pair(v.dwMajorVersion, v.dwMinorVersion), want->second)
        << "have Windows " << v.dwMajorVersion << "." << v.dwMinorVersion << ", want " << name;
}
