// The system's file calls as the icon code takes them: the kernel's on
// Windows, a POSIX twin natively.
#pragma once

#if defined(_WIN32)
#include "system_files_win32.h"
#else
#include "system_files_posix.h"
#endif
