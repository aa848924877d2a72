// Counts the file calls the loaded DLL makes, by pointing its import table
// entries for _lopen, _lread and _lclose at counting wrappers.
#pragma once

#include <windows.h>

#include <cstring>

namespace icotest
{

struct FileCallCounts {
    long opens = 0, reads = 0, closes = 0;
    long calls() const { return opens + reads + closes; }
};

inline FileCallCounts g_counts;

// What the import table held before patching, in the order of kHooks.
inline DWORD g_real[3];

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

struct ImportHook {
    const char *name;
    DWORD wrapper;
};
inline const ImportHook kHooks[3] = {
    {"_lopen", DWORD(reinterpret_cast<uintptr_t>(&counting_lopen))},
    {"_lread", DWORD(reinterpret_cast<uintptr_t>(&counting_lread))},
    {"_lclose", DWORD(reinterpret_cast<uintptr_t>(&counting_lclose))},
};

// Replaces (or, with restore, puts back) the module's imports; false when one is missing.
inline bool patch_file_imports(HMODULE module, bool restore = false)
{
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name; imp++) {
        auto *names = reinterpret_cast<DWORD *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<DWORD *>(base + imp->FirstThunk);
        for (; *names; names++, slots++) {
            const char *name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + *names)->Name;
            for (int k = 0; k < 3; k++) {
                if (std::strcmp(name, kHooks[k].name))
                    continue;
                if (!restore)
                    g_real[k] = *slots;
                DWORD old = 0;
                VirtualProtect(slots, sizeof *slots, PAGE_READWRITE, &old);
                *slots = restore ? g_real[k] : kHooks[k].wrapper;
                VirtualProtect(slots, sizeof *slots, old, &old);
                patched++;
            }
        }
    }
    return patched == 3;
}

} // namespace icotest
