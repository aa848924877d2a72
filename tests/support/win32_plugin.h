// The plug-in DLL loaded as a host loads it, and files on disk for it.
#pragma once

#include "icoread.h"
#include "target.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace icotest
{

// Directory of the running executable, with a trailing backslash; the DLL is built beside it.
inline std::string exe_dir()
{
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string s(buf, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// The plug-in under test, built beside the tests: icoread.dll, or the one
// that ICOREAD_PLUGIN names (icoread-any32), which CTest sets for the second
// plug-in's runs of the same suites.
inline std::string plugin_name()
{
    const char *p = std::getenv("ICOREAD_PLUGIN");
    return p && *p ? p : "icoread";
}

inline const PluginInfo &plugin_info()
{
    for (const PluginInfo &info : kPluginList)
        if (plugin_name() == info.name)
            return info;
    std::abort();
}

inline Pick plugin_pick()
{
    return plugin_info().pick;
}

inline std::string dll_path()
{
    return exe_dir() + plugin_name() + ".dll";
}

// Where the DLL asks to be loaded and how much room it takes, from its headers.
struct ImageSpan {
    uintptr_t base = 0;
    SIZE_T size = 0;
};

inline ImageSpan preferred_span(const std::string &path)
{
    ImageSpan span;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return span;
    unsigned char head[1024];
    DWORD got = 0;
    ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(head);
    if (got < sizeof head || dos->e_lfanew < 0 || size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > got)
        return span;
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(head + dos->e_lfanew);
    span.base = nt->OptionalHeader.ImageBase;
    span.size = nt->OptionalHeader.SizeOfImage;
    return span;
}

// At its preferred base, as Wine loads it, or away from it, as ASLR loads a
// DYNAMIC_BASE DLL on a real machine: then the preferred range is reserved
// first, so the loader must apply the relocations.
enum class Placement { Preferred, Rebased };

inline const char *placement_name(Placement p)
{
    return p == Placement::Rebased ? "Rebased" : "PreferredBase";
}

// For suites run at both placements.
inline const auto kPlacements = ::testing::Values(Placement::Preferred, Placement::Rebased);
inline std::string placement_test_name(const ::testing::TestParamInfo<Placement> &i)
{
    return placement_name(i.param);
}

struct Plugin {
    HMODULE module = nullptr;
    ReadFileInfoFn info = nullptr;
    ReadFileGetSizeFn get_size = nullptr;
    ReadFileExecFn exec = nullptr;
    ReadFileInitFn init = nullptr;
    ReadFileDllInfoFn dll_info = nullptr;
    ImageSpan preferred;
    void *reservation = nullptr;

    explicit Plugin(Placement placement = Placement::Preferred, const std::string &path = dll_path())
        : preferred(preferred_span(path))
    {
        if (placement == Placement::Rebased)
            reservation =
                VirtualAlloc(reinterpret_cast<void *>(preferred.base), preferred.size, MEM_RESERVE, PAGE_NOACCESS);
        module = LoadLibraryA(path.c_str());
        if (!module)
            return;
        info = reinterpret_cast<ReadFileInfoFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileInfo")));
        get_size =
            reinterpret_cast<ReadFileGetSizeFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileGetSize")));
        exec = reinterpret_cast<ReadFileExecFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileExec")));
        init = reinterpret_cast<ReadFileInitFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileInit")));
        dll_info =
            reinterpret_cast<ReadFileDllInfoFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileDllInfo")));
    }
    ~Plugin()
    {
        if (module)
            FreeLibrary(module);
        if (reservation)
            VirtualFree(reservation, 0, MEM_RELEASE);
    }
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;
    bool loaded() const { return module && info && get_size && exec && init && dll_info; }
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(module); }
};

// For fixtures run at both placements: the DLL loaded as the placement asks,
// with the base checked and reported.
inline void expect_placement(const Plugin &p, Placement placement)
{
    ASSERT_TRUE(p.loaded()) << "cannot load " << dll_path() << ": error " << GetLastError();
    ASSERT_NE(p.preferred.base, 0u) << "cannot read the DLL's headers";
    if (placement == Placement::Rebased) {
        ASSERT_NE(p.reservation, nullptr) << "cannot reserve the preferred range";
        ASSERT_NE(p.base(), p.preferred.base) << "loaded at its preferred base although that was taken";
    }
    static bool reported[2];
    if (!reported[int(placement)]) {
        reported[int(placement)] = true;
        std::printf("[ placement] %s: preferred base 0x%08lx, loaded at 0x%08lx\n", placement_name(placement),
                    static_cast<unsigned long>(p.preferred.base), static_cast<unsigned long>(p.base()));
    }
}

// True when nobody holds the file open: an open that shares nothing succeeds.
inline bool opens_exclusively(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// A scratch directory in the prefix's own temporary folder, removed with its
// files: process ids repeat between prefixes whose tests run at once.
class ScratchDir
{
  public:
    ScratchDir()
    {
        char temp[MAX_PATH];
        DWORD n = GetTempPathA(MAX_PATH, temp);
        static long serial = 0;
        dir_ = std::string(temp, n) + "icoread-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount()) + "-" + std::to_string(InterlockedIncrement(&serial)) + "\\";
        EXPECT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << "cannot make " << dir_;
    }
    ~ScratchDir()
    {
        for (const std::string &p : paths_)
            DeleteFileA(p.c_str());
        for (auto d = dirs_.rbegin(); d != dirs_.rend(); ++d)
            RemoveDirectoryA(d->c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    // A folder inside, for names that hold one; removed after the files.
    bool make_dir(const std::string &name)
    {
        const std::string path = dir_ + name;
        if (!CreateDirectoryA(path.c_str(), nullptr))
            return false;
        dirs_.push_back(path);
        return true;
    }
    std::string write(const std::string &name, const Bytes &data)
    {
        std::string path = dir_ + name;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << path << ": error " << GetLastError();
        DWORD done = 0;
        if (!data.empty())
            WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
        CloseHandle(h);
        paths_.push_back(path);
        return path;
    }
    std::string path(const std::string &name) const { return dir_ + name; }

  private:
    std::string dir_;
    std::vector<std::string> paths_, dirs_;
};

// Calls a cdecl function with the given words and reports how many bytes of
// arguments the callee removed from the stack: 0 for caller-cleans-up.
extern "C" int32_t icotest_call_words(const void *fn, const int32_t *args, int32_t count, int32_t *popped);

__asm__(".text\n"
        ".globl _icotest_call_words\n"
        "_icotest_call_words:\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  pushl %ebx\n"
        "  movl 12(%ebp), %esi\n"
        "  movl 16(%ebp), %ecx\n"
        "1:\n"
        "  testl %ecx, %ecx\n"
        "  jz 2f\n"
        "  decl %ecx\n"
        "  pushl (%esi,%ecx,4)\n"
        "  jmp 1b\n"
        "2:\n"
        "  movl %esp, %edi\n"
        "  call *8(%ebp)\n"
        "  movl %esp, %ecx\n"
        "  subl %edi, %ecx\n"
        "  movl 20(%ebp), %edx\n"
        "  movl %ecx, (%edx)\n"
        "  leal -12(%ebp), %esp\n"
        "  popl %ebx\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebp\n"
        "  ret\n");

inline int32_t word(const void *p)
{
    return int32_t(reinterpret_cast<intptr_t>(p));
}

// Real files through the loaded DLL, every call through the stack probe;
// "closed" means an exclusive open succeeds.
class DllTarget : public Target
{
  public:
    explicit DllTarget(Plugin &p) : plugin_(p) { pick = plugin_pick(); }
    std::string put(const std::string &name, const Bytes &data) override { return dir_.write(name, data); }
    std::string missing_path() override { return dir_.path("missing.ico"); }
    HostWord get_size(const std::string &path, SizeRecord *size) override
    {
        return call(reinterpret_cast<const void *>(plugin_.get_size), {3, word(path.c_str()), word(size)});
    }
    HostWord exec(const std::string &path, const ExecCallbacks *cb) override
    {
        return call(reinterpret_cast<const void *>(plugin_.exec), {3, word(path.c_str()), 4, 5, 6, word(cb)});
    }
    bool closed(const std::string &path) override { return opens_exclusively(path); }

  private:
    static HostWord call(const void *fn, std::vector<int32_t> args)
    {
        int32_t popped = -1;
        HostWord result = icotest_call_words(fn, args.data(), int32_t(args.size()), &popped);
        EXPECT_EQ(popped, 0) << "the export removed " << popped << " bytes of arguments";
        return result;
    }

    Plugin &plugin_;
    ScratchDir dir_;
};

} // namespace icotest
