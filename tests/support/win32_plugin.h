// The plug-in DLL loaded as a host loads it, and files on disk for it.
#pragma once

#include "icoread.h"
#include "target.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace icotest {

// Directory of the running executable, with a trailing backslash; the DLL is built beside it.
inline std::string exe_dir()
{
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string s(buf, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

inline std::string dll_path() { return exe_dir() + "icoread.dll"; }

struct Plugin {
    HMODULE module = nullptr;
    ReadFileInfoFn info = nullptr;
    ReadFileGetSizeFn get_size = nullptr;
    ReadFileExecFn exec = nullptr;
    ReadFileInitFn init = nullptr;
    ReadFileDllInfoFn dll_info = nullptr;

    Plugin()
    {
        module = LoadLibraryA(dll_path().c_str());
        if (!module)
            return;
        info = reinterpret_cast<ReadFileInfoFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileInfo")));
        get_size = reinterpret_cast<ReadFileGetSizeFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileGetSize")));
        exec = reinterpret_cast<ReadFileExecFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileExec")));
        init = reinterpret_cast<ReadFileInitFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileInit")));
        dll_info = reinterpret_cast<ReadFileDllInfoFn>(reinterpret_cast<void *>(GetProcAddress(module, "ReadFileDllInfo")));
    }
    ~Plugin()
    {
        if (module)
            FreeLibrary(module);
    }
    bool loaded() const { return module && info && get_size && exec && init && dll_info; }
};

// True when nobody holds the file open: an open that shares nothing succeeds.
inline bool opens_exclusively(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// A scratch directory beside the executable, removed with its files.
class ScratchDir {
public:
    ScratchDir()
    {
        dir_ = exe_dir() + "scratch-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~ScratchDir()
    {
        for (const std::string &p : paths_)
            DeleteFileA(p.c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    std::string write(const std::string &name, const Bytes &data)
    {
        std::string path = dir_ + name;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "cannot write " << path;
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
    std::vector<std::string> paths_;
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

inline int32_t word(const void *p) { return int32_t(reinterpret_cast<intptr_t>(p)); }

// Real files through the loaded DLL, every call through the stack probe;
// "closed" means an exclusive open succeeds.
class DllTarget : public Target {
public:
    explicit DllTarget(Plugin &p) : plugin_(p) {}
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
