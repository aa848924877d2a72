/*
 * icoread.h - host interface of the Windows Icon reader plug-in.
 *
 * The plug-in is a 32-bit Windows DLL with five exports, all plain C functions
 * with the caller-cleans-up convention (__cdecl) and undecorated names:
 *
 *   ordinal 1  ReadFileInfo     fills a FormatInfoRecord           -> 1
 *   ordinal 2  ReadFileGetSize  fills a SizeRecord for a file      -> 1, or 0 (not opened / read failed)
 *   ordinal 3  ReadFileExec     reads a 32 x 32 icon into callbacks -> 1, or 0 (not opened / refused / read failed)
 *   ordinal 4  ReadFileInit     does nothing                       -> 1
 *   ordinal 5  ReadFileDllInfo  fills a DllInfoRecord              -> 1
 *
 * Every argument and result is one 32-bit word on i386. Records and the
 * callback table belong to the host; the plug-in writes into them during the
 * call only, keeps no pointer and no state, and may be called from several
 * threads at once. The first argument of every export is ignored.
 *
 * ReadFileExec calls, on the caller's thread and before it returns:
 *   PaletteProc(table, 0)                   once, if the image has a colour table
 *   RowProc(y, 0, 31, row, 0)               32 times, y = 31 down to 0
 *   MaskRowProc(y, 0, 31, opacity, 0, 1)    32 times, y = 31 down to 0
 * A row is handed over exactly as stored (a whole number of 32-bit words); an
 * opacity row is 32 bytes, 255 opaque and 0 transparent. Pointers handed to a
 * callback are valid only until that callback returns. Callback results are
 * ignored. A read of the file that fails ends the call with 0, after the
 * callbacks already made; ReadFileGetSize then leaves the record as it was.
 *
 * Callbacks must return normally: one that throws a C++ exception or
 * longjmps out of the plug-in skips the close, and the file stays open and
 * locked against writing until the process ends.
 *
 * Usable from C89 on and from C++. On a 64-bit native build pointers are 64
 * bits wide; the DLL's ABI is the 32-bit one that the checks below pin. The
 * only macros left defined are ICOREAD_H and ICOREAD_CALL.
 */
#ifndef ICOREAD_H
#define ICOREAD_H

#include <stddef.h>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define ICOREAD_CALL __cdecl
#else
#define ICOREAD_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One host word: every integer argument and result. C compilers older than
 * Visual C++ 2010 have no <stdint.h>. */
#if defined(_MSC_VER) && _MSC_VER < 1600
typedef __int32 HostWord;
#else
#include <stdint.h>
typedef int32_t HostWord;
#endif

/* Filled by ReadFileDllInfo: 39 bytes written, nothing beyond. */
typedef struct DllInfoRecord {
    HostWord firstWord;   /* 0 */
    char description[35]; /* Shift-JIS text and its NUL */
} DllInfoRecord;

/* Filled by ReadFileInfo. Only each text and its NUL are written. */
typedef struct FormatInfoRecord {
    char extension[256];  /* "ico", no dot */
    char formatName[256]; /* "Windows Icon" */
    HostWord flags[4];    /* each 1 */
} FormatInfoRecord;

/* Filled by ReadFileGetSize; hostArea is never written. */
typedef struct SizeRecord {
    unsigned char hostArea[12];
    HostWord sizeFlag; /* 1 */
    HostWord width;    /* icon directory width byte, 0 stays 0 */
    HostWord height;   /* icon directory height byte */
    HostWord bitsPerPixel;
} SizeRecord;

typedef HostWord(ICOREAD_CALL *RowProcFn)(HostWord y, HostWord firstX, HostWord lastX, const unsigned char *row,
                                          HostWord zero);
typedef HostWord(ICOREAD_CALL *MaskRowProcFn)(HostWord y, HostWord firstX, HostWord lastX, const unsigned char *opacity,
                                              HostWord zero, HostWord one);
typedef HostWord(ICOREAD_CALL *PaletteProcFn)(const unsigned char *table, HostWord zero);

/* Owned by the host; all three entries must be callable. */
typedef struct ExecCallbacks {
    RowProcFn RowProc;
    MaskRowProcFn MaskRowProc;
    PaletteProcFn PaletteProc;
} ExecCallbacks;

/* Layout checks that C89 and every C++ accept: an array of -1 bytes does not
 * compile. */
#define ICOREAD_ASSERT(name, cond) typedef char icoread_layout_##name[(cond) ? 1 : -1]
ICOREAD_ASSERT(dll_info_description, offsetof(DllInfoRecord, description) == 4);
ICOREAD_ASSERT(format_info_name, offsetof(FormatInfoRecord, formatName) == 256);
ICOREAD_ASSERT(format_info_flags, offsetof(FormatInfoRecord, flags) == 512);
ICOREAD_ASSERT(size_flag, offsetof(SizeRecord, sizeFlag) == 12);
ICOREAD_ASSERT(size_width, offsetof(SizeRecord, width) == 16);
ICOREAD_ASSERT(size_height, offsetof(SizeRecord, height) == 20);
ICOREAD_ASSERT(size_bits, offsetof(SizeRecord, bitsPerPixel) == 24);
ICOREAD_ASSERT(host_word, sizeof(HostWord) == 4);
ICOREAD_ASSERT(mask_row_slot, offsetof(ExecCallbacks, MaskRowProc) == sizeof(RowProcFn));
ICOREAD_ASSERT(palette_slot, offsetof(ExecCallbacks, PaletteProc) == 2 * sizeof(RowProcFn));
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
ICOREAD_ASSERT(i386_pointer, sizeof(void *) == 4);
ICOREAD_ASSERT(i386_callbacks, offsetof(ExecCallbacks, PaletteProc) == 8 && sizeof(ExecCallbacks) == 12);
ICOREAD_ASSERT(i386_records, sizeof(SizeRecord) == 28 && sizeof(FormatInfoRecord) == 528);
#endif
#undef ICOREAD_ASSERT

HostWord ICOREAD_CALL ReadFileInfo(HostWord unused, FormatInfoRecord *info);
HostWord ICOREAD_CALL ReadFileGetSize(HostWord unused, const char *path, SizeRecord *size);
HostWord ICOREAD_CALL ReadFileExec(HostWord unused, const char *path, HostWord unused3, HostWord unused4,
                                   HostWord unused5, const ExecCallbacks *callbacks);
HostWord ICOREAD_CALL ReadFileInit(void);
HostWord ICOREAD_CALL ReadFileDllInfo(HostWord unused, DllInfoRecord *info);

/* The same exports as a host resolves them with GetProcAddress. */
typedef HostWord(ICOREAD_CALL *ReadFileInfoFn)(HostWord, FormatInfoRecord *);
typedef HostWord(ICOREAD_CALL *ReadFileGetSizeFn)(HostWord, const char *, SizeRecord *);
typedef HostWord(ICOREAD_CALL *ReadFileExecFn)(HostWord, const char *, HostWord, HostWord, HostWord,
                                               const ExecCallbacks *);
typedef HostWord(ICOREAD_CALL *ReadFileInitFn)(void);
typedef HostWord(ICOREAD_CALL *ReadFileDllInfoFn)(HostWord, DllInfoRecord *);

#ifdef __cplusplus
}
#endif

#endif /* ICOREAD_H */
