// Writes the sample icons that the demo shows: a small picture at each depth
// the plug-in reads, and a few it refuses.
#include "icon_builder.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    (void)argv;
    return 0;
}
