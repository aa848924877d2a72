/* The five exports. The descriptors are constants; the reading exports hand
 * the icon code the system's file calls. */
#include "icon_read.h"
#include "icoread.h"
#include "system_files.h"

/* "Korvu用のICO読み込みDLL by tesvilo" in Shift-JIS, with its NUL: 35 bytes. */
static const char description[35] = "Korvu"
                                    "\x97\x70\x82\xCC"
                                    "ICO"
                                    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD"
                                    "DLL by tesvilo";

/* Copies exactly bytes_with_nul bytes and leaves the rest of the field as the host had it. Nothing
   checks the field's room, so the caller must know that the text fits. */
static void put_text(char *field, const char *text, uint32_t bytes_with_nul)
{
    for (uint32_t i = 0; i < bytes_with_nul; i++)
        field[i] = text[i];
}

HostWord ICOREAD_CALL ReadFileDllInfo(HostWord unused, DllInfoRecord *info)
{
    (void)unused;
    info->firstWord = 0;
    /* The description is an array, so sizeof gives its 35 bytes, NUL included; through a pointer
       it would give the pointer's size. */
    put_text(info->description, description, sizeof description);
    return 1;
}

HostWord ICOREAD_CALL ReadFileInfo(HostWord unused, FormatInfoRecord *info)
{
    (void)unused;
    /* sizeof a literal counts its NUL: 4 bytes here, 13 for the format name. */
    put_text(info->extension, "ico", sizeof "ico");
    put_text(info->formatName, "Windows Icon", sizeof "Windows Icon");
    for (int i = 0; i < 4; i++)
        info->flags[i] = 1;
    return 1;
}

/* Sets nothing up, and no other export here depends on its having run. */
HostWord ICOREAD_CALL ReadFileInit(void)
{
    return 1;
}

HostWord ICOREAD_CALL ReadFileGetSize(HostWord unused, const char *path, SizeRecord *size)
{
    (void)unused;
    return icon_get_size(&system_files, path, size);
}

/* Only path and callbacks reach the icon code, whose result goes back to the host unchanged. */
HostWord ICOREAD_CALL ReadFileExec(HostWord unused, const char *path, HostWord unused3, HostWord unused4,
                                   HostWord unused5, const ExecCallbacks *callbacks)
{
    (void)unused;
    (void)unused3;
    (void)unused4;
    (void)unused5;
    return icon_exec(&system_files, path, callbacks);
}
