// Counts the file calls the loaded DLL makes, by pointing its import table
// entries for _lopen, _lread and _lclose at counting wrappers.
#pragma once

#include <windows.h>

#include <cstring>

namespace icotest {

struct FileCallCounts {
    long opens = 0, reads = 0, closes = 0;
    long calls() const { return opens + reads + closes; }
};

inline FileCallCounts g_counts;
inline HFILE(WINAPI *g_real_lopen)(LPCSTR, int);
inline UINT(WINAPI *g_real_lread)(HFILE, LPVOID, UINT);
inline HFILE(WINAPI *g_real_lclose)(HFILE);

inline HFILE WINAPI counting_lopen(LPCSTR path, int mode)
{
    g_counts.opens++;
    return g_real_lopen(path, mode);
}
inline UINT WINAPI counting_lread(HFILE f, LPVOID buf, UINT n)
{
    g_counts.reads++;
    return g_real_lread(f, buf, n);
}
inline HFILE WINAPI counting_lclose(HFILE f)
{
    g_counts.closes++;
    return g_real_lclose(f);
}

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
            DWORD replacement = 0;
            if (!std::strcmp(name, "_lopen")) {
                if (!restore)
                    g_real_lopen = reinterpret_cast<decltype(g_real_lopen)>(*slots);
                replacement = restore ? DWORD(reinterpret_cast<uintptr_t>(g_real_lopen)) : DWORD(reinterpret_cast<uintptr_t>(&counting_lopen));
            } else if (!std::strcmp(name, "_lread")) {
                if (!restore)
                    g_real_lread = reinterpret_cast<decltype(g_real_lread)>(*slots);
                replacement = restore ? DWORD(reinterpret_cast<uintptr_t>(g_real_lread)) : DWORD(reinterpret_cast<uintptr_t>(&counting_lread));
            } else if (!std::strcmp(name, "_lclose")) {
                if (!restore)
                    g_real_lclose = reinterpret_cast<decltype(g_real_lclose)>(*slots);
                replacement = restore ? DWORD(reinterpret_cast<uintptr_t>(g_real_lclose)) : DWORD(reinterpret_cast<uintptr_t>(&counting_lclose));
            } else
                continue;
            DWORD old = 0;
            VirtualProtect(slots, sizeof *slots, PAGE_READWRITE, &old);
            *slots = replacement;
            VirtualProtect(slots, sizeof *slots, old, &old);
            patched++;
        }
    }
    return patched == 3;
}

} // namespace icotest
