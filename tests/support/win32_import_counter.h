// Counts the file calls the loaded DLL makes, and its blocks of the process
// heap, by pointing its import table entries for _lopen, _lread, _lclose,
// HeapAlloc and HeapFree at counting wrappers.
#pragma once

#include <windows.h>

#include <cstring>

namespace icotest
{

struct FileCallCounts {
    long opens = 0, reads = 0, closes = 0;
    long blocks = 0, frees = 0; // blocks the heap handed out, and frees of a block (not of nullptr)
    long calls() const { return opens + reads + closes; }
};

inline FileCallCounts g_counts;

constexpr int kFileHooks = 3, kHooks = 5;
// What the import table held before patching, in the order of kHooks.
inline DWORD g_real[kHooks];

inline HFILE WINAPI counting_lopen(LPCSTR path, int mode)
{
    g_counts.opens++;
    return reinterpret_cast<HFILE(WINAPI *)(LPCSTR, int)>(g_real[0])(path, mode);
}
inline UINT WINAPI counting_lread(HFILE f, LPVOID buf, UINT n)
{
    g_counts.reads++;
    return reinterpret_cast<UINT(WINAPI *)(HFILE, LPVOID, UINT)>(g_real[1])(f, buf, n);
}
inline HFILE WINAPI counting_lclose(HFILE f)
{
    g_counts.closes++;
    return reinterpret_cast<HFILE(WINAPI *)(HFILE)>(g_real[2])(f);
}

inline LPVOID WINAPI counting_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    LPVOID block = reinterpret_cast<LPVOID(WINAPI *)(HANDLE, DWORD, SIZE_T)>(g_real[3])(heap, flags, bytes);
    if (block)
        InterlockedIncrement(&g_counts.blocks);
    return block;
}
inline BOOL WINAPI counting_heap_free(HANDLE heap, DWORD flags, LPVOID block)
{
    if (block)
        InterlockedIncrement(&g_counts.frees);
    return reinterpret_cast<BOOL(WINAPI *)(HANDLE, DWORD, LPVOID)>(g_real[4])(heap, flags, block);
}

struct ImportHook {
    const char *name;
    DWORD wrapper;
};
inline const ImportHook kHookList[kHooks] = {
    {"_lopen", DWORD(reinterpret_cast<uintptr_t>(&counting_lopen))},
    {"_lread", DWORD(reinterpret_cast<uintptr_t>(&counting_lread))},
    {"_lclose", DWORD(reinterpret_cast<uintptr_t>(&counting_lclose))},
    {"HeapAlloc", DWORD(reinterpret_cast<uintptr_t>(&counting_heap_alloc))},
    {"HeapFree", DWORD(reinterpret_cast<uintptr_t>(&counting_heap_free))},
};

// Replaces (or, with restore, puts back) the module's imports, the heap's
// where it has them; false when a file call is missing.
inline bool patch_file_imports(HMODULE module, bool restore = false)
{
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched_files = 0;
    for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name; imp++) {
        auto *names = reinterpret_cast<DWORD *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<DWORD *>(base + imp->FirstThunk);
        for (; *names; names++, slots++) {
            const char *name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + *names)->Name;
            for (int k = 0; k < kHooks; k++) {
                if (std::strcmp(name, kHookList[k].name))
                    continue;
                if (!restore)
                    g_real[k] = *slots;
                DWORD old = 0;
                VirtualProtect(slots, sizeof *slots, PAGE_READWRITE, &old);
                *slots = restore ? g_real[k] : kHookList[k].wrapper;
                VirtualProtect(slots, sizeof *slots, old, &old);
                patched_files += k < kFileHooks;
            }
        }
    }
    return patched_files == kFileHooks;
}

} // namespace icotest
