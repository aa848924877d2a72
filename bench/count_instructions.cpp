// Instructions per call of both reading exports, counted by callgrind on the
// native shared library as a host loads it: each count runs from just before
// one call to just after it, after a warm-up call, and so takes in the file
// calls and the host's callbacks (here doing nothing). Run under
//   valgrind --tool=callgrind --callgrind-out-file=DIR/count.%p
// it leaves one dump per count, named by its trigger; bench/table.py reads them.
// Where the plug-in reads PNG images, it counts the image read of each PNG
// icon in FILES (png-*.ico, see bench_inputs.cpp) beside zlib's inflate and
// CRC-32 of the same stream alone, and the image read of the PNG file whose stream goes
// on after its image beside the same picture whose stream ends there.
#include "bench_files.h"
#include "png_bench_files.h"
#include "recorder.h"

#include <valgrind/callgrind.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: count_instructions LIBICOREAD.so DIR FILES\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "count_instructions: %s\n", dlerror());
        return 1;
    }
    auto exec = reinterpret_cast<ReadFileExecFn>(dlsym(lib, "ReadFileExec"));
    auto get_size = reinterpret_cast<ReadFileGetSizeFn>(dlsym(lib, "ReadFileGetSize"));
    if (!exec || !get_size)
        return 1;
    // What the counting itself costs, taken off every count.
    CALLGRIND_ZERO_STATS;
    CALLGRIND_DUMP_STATS_AT("empty");
    for (uint16_t d : icobench::kDepths) {
        const std::string path = icobench::put(argv[2], "depth" + std::to_string(d) + ".ico", icobench::icon_at(d));
        SizeRecord rec;
        int ok = exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks) + get_size(0, path.c_str(), &rec);
        const std::string exec_name = "exec " + std::to_string(d), size_name = "size " + std::to_string(d);
        CALLGRIND_ZERO_STATS;
        ok += exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks);
        CALLGRIND_DUMP_STATS_AT(exec_name.c_str());
        CALLGRIND_ZERO_STATS;
        ok += get_size(0, path.c_str(), &rec);
        CALLGRIND_DUMP_STATS_AT(size_name.c_str());
        std::remove(path.c_str());
        if (ok != 4)
            return 1;
    }
    // The fitted image reads of the second plug-in; the first refuses them.
    for (icobench::FittedSize f : icobench::kFittedSizes) {
        const std::string name = "fit " + std::to_string(f.side) + " " + std::to_string(f.bpp);
        const std::string path = icobench::put(argv[2], "fit.ico", icobench::fitted_icon(f));
        exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks);
        CALLGRIND_ZERO_STATS;
        exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks);
        CALLGRIND_DUMP_STATS_AT(name.c_str());
        std::remove(path.c_str());
    }
    for (const std::string &png_case : icobench::png_cases_in(argv[3])) {
        const std::string path = icobench::png_case_path(argv[3], png_case);
        icobench::PngParts png;
        if (!icobench::png_parts(icobench::read_file(path), png))
            return 1;
        icotest::Bytes out(icobench::inflated_bytes(png));
        // The first plug-in refuses a 256 x 256 image, and has nothing to count.
        if (exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks) != 1)
            continue;
        if (!icobench::inflate_and_crc(png.stream, out))
            return 1;
        const std::string exec_name = "png exec " + png_case, inflate_name = "png inflate " + png_case;
        CALLGRIND_ZERO_STATS;
        const int read = exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks);
        CALLGRIND_DUMP_STATS_AT(exec_name.c_str());
        CALLGRIND_ZERO_STATS;
        const bool inflated = icobench::inflate_and_crc(png.stream, out);
        CALLGRIND_DUMP_STATS_AT(inflate_name.c_str());
        if (read != 1 || !inflated)
            return 1;
    }
    // The short file warms up both: the long one's stream may take seconds.
    const std::string tail_short = std::string(argv[3]) + "/tail-short.ico";
    if (exec(0, tail_short.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks) == 1)
        for (const char *length : {"short", "alone", "long"}) {
            const std::string path = std::string(argv[3]) + "/tail-" + length + ".ico";
            const std::string name = std::string("tail exec ") + length;
            CALLGRIND_ZERO_STATS;
            const int read = exec(0, path.c_str(), 0, 0, 0, &icotest::kIgnoringCallbacks);
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            if (read != 1)
                return 1;
        }
    return 0;
}
