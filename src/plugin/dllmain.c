/* Module entry. The plug-in builds no state, so every notification succeeds
 * and does nothing; with no C runtime linked this is the image's entry point. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
