/* The host header compiles as C with every warning an error; the C++ tests
 * include it as C++. */
#include "icoread.h"

int header_c_sizes(void);

int header_c_sizes(void)
{
    ExecCallbacks callbacks = {0, 0, 0};
    (void)callbacks;
    return (int)(sizeof(SizeRecord) + sizeof(FormatInfoRecord) + offsetof(DllInfoRecord, description));
}
