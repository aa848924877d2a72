// The DLL file as users drop it next to the host: format, exports, imports,
// entry point and header flags, read from the built file itself.
#include "win32_plugin.h"

#include <imagehlp.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

using namespace icotest;

class DllFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::ifstream in(dll_path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(bytes.size(), 0x200u) << "cannot read " << dll_path();
        nt = at<IMAGE_NT_HEADERS32>(at<IMAGE_DOS_HEADER>(0)->e_lfanew);
        sections = at<IMAGE_SECTION_HEADER>(uint32_t(at<IMAGE_DOS_HEADER>(0)->e_lfanew) +
                                            offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                            nt->FileHeader.SizeOfOptionalHeader);
    }
    template <class T> const T *at(uint32_t offset) const { return reinterpret_cast<const T *>(bytes.data() + offset); }
    // File offset of a virtual address.
    uint32_t file_offset(uint32_t rva) const
    {
        for (int i = 0; i < nt->FileHeader.NumberOfSections; i++) {
            const IMAGE_SECTION_HEADER &s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        ADD_FAILURE() << "address " << rva << " in no section";
        return 0;
    }
    const char *text(uint32_t rva) const { return at<char>(file_offset(rva)); }
    const IMAGE_DATA_DIRECTORY &dir(int i) const { return nt->OptionalHeader.DataDirectory[i]; }

    std::vector<unsigned char> bytes;
    const IMAGE_NT_HEADERS32 *nt = nullptr;
    const IMAGE_SECTION_HEADER *sections = nullptr;
};

TEST_F(DllFile, SmallStrippedPe32ForI386)
{
    // Headers, code, read-only data with the 2 KiB opacity table, the export,
    // import and relocation tables and the version resource, each section
    // padded to the 512-byte file alignment. The second plug-in also holds
    // the bitmap and PNG decoders, the fitting and zlib's inflate.
    EXPECT_LE(bytes.size(), plugin_info().max_kib * 1024);
    EXPECT_EQ(nt->Signature, DWORD(IMAGE_NT_SIGNATURE));
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_32BIT_MACHINE);
    EXPECT_EQ(nt->FileHeader.PointerToSymbolTable, 0u) << "not stripped";
    EXPECT_EQ(nt->FileHeader.NumberOfSymbols, 0u) << "not stripped";
    EXPECT_EQ(dir(IMAGE_DIRECTORY_ENTRY_DEBUG).Size, 0u);
}

TEST_F(DllFile, DeclaresWindows40WithLoaderFlags)
{
    const IMAGE_OPTIONAL_HEADER32 &o = nt->OptionalHeader;
    EXPECT_EQ(o.MajorOperatingSystemVersion, 4);
    EXPECT_EQ(o.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(o.MajorSubsystemVersion, 4);
    EXPECT_EQ(o.MinorSubsystemVersion, 0);
    EXPECT_TRUE(o.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(o.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_GT(dir(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u) << "no relocations";
    EXPECT_EQ(dir(IMAGE_DIRECTORY_ENTRY_TLS).Size, 0u) << "a TLS directory";
}

// What the binary analyzers run on x86 DLLs ask for. That the relocations
// cover every absolute address shows in the rebased runs of the reading tests.
TEST_F(DllFile, Hardened)
{
    const WORD flags = nt->OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NO_SEH) << "neither SafeSEH nor NO_SEH";
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_EQ(dir(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size, 0u) << "a load configuration (SafeSEH table) beside NO_SEH";
    for (int i = 0; i < nt->FileHeader.NumberOfSections; i++) {
        const IMAGE_SECTION_HEADER &sec = sections[i];
        const std::string name(reinterpret_cast<const char *>(sec.Name),
                               strnlen(reinterpret_cast<const char *>(sec.Name), 8));
        const DWORD c = sec.Characteristics;
        EXPECT_FALSE((c & IMAGE_SCN_MEM_WRITE) && (c & IMAGE_SCN_MEM_EXECUTE)) << name << " is writable and executable";
        EXPECT_FALSE((c & IMAGE_SCN_MEM_WRITE) && (c & IMAGE_SCN_MEM_SHARED)) << name << " is shared and writable";
    }
}

// The checksum in the header is the one the system computes for the file.
TEST_F(DllFile, ChecksumIsCorrect)
{
    DWORD in_header = 0, computed = 0;
    std::string path = dll_path();
    ASSERT_EQ(MapFileAndCheckSumA(const_cast<char *>(path.c_str()), &in_header, &computed), DWORD(CHECKSUM_SUCCESS));
    EXPECT_NE(computed, 0u);
    EXPECT_EQ(in_header, computed) << "have " << std::hex << in_header << ", want " << computed;
    EXPECT_EQ(nt->OptionalHeader.CheckSum, computed);
}

TEST_F(DllFile, ExportsFiveUndecoratedNamesAtTheirOrdinals)
{
    auto *exp = at<IMAGE_EXPORT_DIRECTORY>(file_offset(dir(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress));
    auto *names = at<DWORD>(file_offset(exp->AddressOfNames));
    auto *ordinals = at<WORD>(file_offset(exp->AddressOfNameOrdinals));
    std::map<std::string, DWORD> have;
    for (DWORD i = 0; i < exp->NumberOfNames; i++)
        have[text(names[i])] = exp->Base + ordinals[i];
    std::map<std::string, DWORD> want = {
        {"ReadFileInfo", 1}, {"ReadFileGetSize", 2}, {"ReadFileExec", 3}, {"ReadFileInit", 4}, {"ReadFileDllInfo", 5}};
    EXPECT_EQ(have, want);
    EXPECT_EQ(exp->NumberOfFunctions, 5u);
}

// The file calls, and for the second plug-in's decoding the process heap.
TEST_F(DllFile, ImportsOnlyTheFileCallsAndTheHeap)
{
    std::map<std::string, std::set<std::string>> have;
    auto *imp = at<IMAGE_IMPORT_DESCRIPTOR>(file_offset(dir(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress));
    for (; imp->Name; imp++) {
        std::string dll = text(imp->Name);
        for (char &c : dll)
            c = char(toupper(c));
        auto *thunk = at<DWORD>(file_offset(imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        for (; *thunk; thunk++) {
            ASSERT_FALSE(*thunk & IMAGE_ORDINAL_FLAG32) << "import by ordinal from " << dll;
            have[dll].insert(at<IMAGE_IMPORT_BY_NAME>(file_offset(*thunk))->Name);
        }
    }
    std::map<std::string, std::set<std::string>> want = {{"KERNEL32.DLL", {"_lopen", "_lread", "_lclose"}}};
    if (plugin_info().heap)
        want["KERNEL32.DLL"].insert({"GetProcessHeap", "HeapAlloc", "HeapFree"});
    EXPECT_EQ(have, want);
}

// The entry point, called where the header puts it with each notification a
// loader sends: TRUE every time, so that no load fails, and its three stdcall
// arguments taken off the stack, as the loader's call expects.
TEST_F(DllFile, EntryPointReturnsTrueForEachNotification)
{
    Plugin plugin;
    ASSERT_TRUE(plugin.loaded()) << "cannot load " << dll_path() << ": error " << GetLastError();
    const void *entry = reinterpret_cast<const void *>(plugin.base() + nt->OptionalHeader.AddressOfEntryPoint);
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        SCOPED_TRACE("reason " + std::to_string(reason));
        const int32_t args[] = {word(plugin.module), int32_t(reason), 0};
        int32_t popped = -1;
        EXPECT_EQ(icotest_call_words(entry, args, 3, &popped), TRUE);
        EXPECT_EQ(popped, 12) << "have " << popped << " bytes of arguments taken off, want 12";
    }
}
