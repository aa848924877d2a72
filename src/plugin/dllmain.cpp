// Module entry. The plug-in builds no state, so every notification succeeds
// and does nothing; with no C runtime linked this is the image's entry point,
// which the linker finds under its C name.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
