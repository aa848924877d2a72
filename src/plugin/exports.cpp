// The five exports. The descriptors are constants; the reading exports hand
// the icon code the system's file calls and this plug-in's entry choice, and
// turn why it stopped into 1 or 0.
#include "host_result.h"
#include "icoread.h"
#include "image_read.h"
#include "plugin_variant.h"
#include "size_query.h"
#include "system_files.h"

namespace
{

// "Korvu用のICO読み込みDLL by tesvilo" in Shift-JIS, with its NUL: 35 bytes.
constexpr char kDescription[35] = "Korvu"
                                  "\x97\x70\x82\xCC"
                                  "ICO"
                                  "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD"
                                  "DLL by tesvilo";
static_assert(sizeof kDescription == sizeof DllInfoRecord::description);

// Writes the text and its NUL, and nothing of the field behind them.
template <unsigned N> void put_text(char *field, const char (&text)[N])
{
    __builtin_memcpy(field, text, N);
}

} // namespace

extern "C" {

HostWord ICOREAD_CALL ReadFileDllInfo(HostWord, DllInfoRecord *info)
{
    info->firstWord = 0;
    put_text(info->description, kDescription);
    return 1;
}

HostWord ICOREAD_CALL ReadFileInfo(HostWord, FormatInfoRecord *info)
{
    put_text(info->extension, "ico");
    put_text(info->formatName, "Windows Icon");
    for (HostWord &flag : info->flags)
        flag = 1;
    return 1;
}

HostWord ICOREAD_CALL ReadFileInit(void)
{
    return 1;
}

HostWord ICOREAD_CALL ReadFileGetSize(HostWord, const char *path, SizeRecord *size)
{
    icon::SystemFiles files;
    return icon::host_result(icon::get_size<kEntryChoice>(files, path, *size));
}

HostWord ICOREAD_CALL ReadFileExec(HostWord, const char *path, HostWord, HostWord, HostWord,
                                   const ExecCallbacks *callbacks)
{
    icon::SystemFiles files;
    return icon::host_result(icon::exec<kEntryChoice>(files, path, *callbacks));
}

} // extern "C"
