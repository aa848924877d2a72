/* The host header compiles as C with every warning an error, in C89 too (see
 * cmake/check-header); the C++ tests include it as C++. It leaves no macro of
 * its own defined but its guard and the calling convention. */
#include "icoread.h"

#ifdef ICOREAD_ASSERT
#error "icoread.h leaves ICOREAD_ASSERT defined"
#endif
#ifndef ICOREAD_CALL
#error "icoread.h must define ICOREAD_CALL for hosts' callbacks"
#endif

int header_c_sizes(void);

static HostWord ICOREAD_CALL ignore_palette(const unsigned char *table, HostWord zero)
{
    (void)table;
    return zero;
}

int header_c_sizes(void)
{
    ExecCallbacks callbacks = {0, 0, 0};
    callbacks.PaletteProc = ignore_palette;
    (void)callbacks;
    return (int)(sizeof(SizeRecord) + sizeof(FormatInfoRecord) + offsetof(DllInfoRecord, description));
}
