// Native timing of the two reading operations against the floor, through the
// POSIX file layer, with Google Benchmark; and of the second plug-in's image
// reads of the files bench_inputs wrote into the folder given after the
// benchmark's own flags: its fitted bitmaps, which bench.sh sets beside the
// same reads under Wine, and the PNG file whose stream goes on after its
// image beside the one whose stream ends there. Its PNG icons are timed beside
// other decoders by peer_bench.
#include "bench_files.h"
#include "image_read.h"
#include "size_query.h"
#include "system_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace
{

std::map<int, std::string> paths;
std::map<int, icotest::Bytes> files;
long opens, reads, closes;

// Both the plug-in's operations and the floor go through the same counting layer.
struct CountedFiles {
    icon::SystemFiles system;
    icon::FileHandle open(const char *path)
    {
        opens++;
        return system.open(path);
    }
    int32_t read(icon::FileHandle f, uint8_t *buf, uint32_t n)
    {
        reads++;
        return system.read(f, buf, n);
    }
    void close(icon::FileHandle f)
    {
        closes++;
        system.close(f);
    }
    void *allocate(uint32_t bytes) { return system.allocate(bytes); }
    void release(void *block) { system.release(block); }
} counted;

using Clock = std::chrono::steady_clock;

// One iteration calls the file calls alone, the image read's floor (the same
// file calls, then the host's callbacks), the image read and the size query,
// each timed on its own: machine drift then falls on all four alike, and the
// ratios hold far steadier than between separately timed benchmarks.
// For both plug-ins' entry choices, which differ only past the first entry.
template <icon::EntryChoice Choice> void Paired(benchmark::State &state)
{
    const int depth = int(state.range(0));
    const std::string &path = paths[depth];
    std::vector<unsigned char> buf(files[depth].size());
    const icobench::HostView host = icobench::host_view(files[depth], buf.data());
    SizeRecord rec;
    auto file_calls = [&] {
        icon::FileHandle f = counted.open(path.c_str());
        benchmark::DoNotOptimize(counted.read(f, buf.data(), uint32_t(buf.size())));
        counted.close(f);
    };
    auto floor = [&] {
        file_calls();
        icobench::call_host(icobench::kBenchCallbacks, host);
    };
    auto exec = [&] { benchmark::DoNotOptimize(icon::exec<Choice>(counted, path.c_str(), icobench::kBenchCallbacks)); };
    auto size = [&] { benchmark::DoNotOptimize(icon::get_size<Choice>(counted, path.c_str(), rec)); };
    constexpr int kTimed = 4;
    double ns[kTimed] = {};
    long calls[kTimed][3] = {};
    for (auto _ : state) {
        int k = 0;
        auto timed = [&](auto &fn) {
            long before[3] = {opens, reads, closes};
            auto t0 = Clock::now();
            fn();
            ns[k] += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            calls[k][0] += opens - before[0];
            calls[k][1] += reads - before[1];
            calls[k][2] += closes - before[2];
            k++;
        };
        timed(file_calls);
        timed(floor);
        timed(exec);
        timed(size);
    }
    double n = double(state.iterations());
    const char *names[kTimed] = {"files", "floor", "exec", "size"};
    for (int k = 0; k < kTimed; k++) {
        state.counters[std::string(names[k]) + "_ns"] = ns[k] / n;
        state.counters[std::string(names[k]) + "_opens"] = double(calls[k][0]) / n;
        state.counters[std::string(names[k]) + "_reads"] = double(calls[k][1]) / n;
        state.counters[std::string(names[k]) + "_closes"] = double(calls[k][2]) / n;
    }
}

void depths(benchmark::internal::Benchmark *b)
{
    for (int d : icobench::kDepths)
        b->Arg(d);
}

// The whole image read of one file: decoded, fitted and handed over.
void WholeRead(benchmark::State &state, const std::string &path)
{
    icon::SystemFiles system;
    for (auto _ : state)
        if (icon::exec<icon::EntryChoice::Nearest32>(system, path.c_str(), icobench::kBenchCallbacks) !=
            icon::ReadEnd::Read)
            state.SkipWithError("the image was refused");
}

// Named GROUP/CASE, which bench/table.py looks for.
void register_read(const std::string &group, const std::string &name, const std::string &path)
{
    benchmark::RegisterBenchmark((group + "/" + name).c_str(), WholeRead, path)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(Paired, icon::EntryChoice::First)->Name("icoread")->Apply(depths);
BENCHMARK_TEMPLATE(Paired, icon::EntryChoice::Nearest32)->Name("icoread-any32")->Apply(depths);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: native_bench [benchmark flags] FILES\n");
        return 2;
    }
    const std::string files_dir = argv[1];
    char dir[] = "/tmp/icoread-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    for (int d : icobench::kDepths) {
        icotest::Bytes file = icobench::icon_at(uint16_t(d));
        paths[d] = icobench::put(dir, "depth" + std::to_string(d) + ".ico", file);
        files[d] = file;
    }
    for (icobench::FittedSize f : icobench::kFittedSizes) {
        const std::string name = std::to_string(f.side) + "-" + std::to_string(f.bpp);
        register_read("fit-read", name, files_dir + "/bound/fit-" + name + ".ico");
    }
    for (const char *length : {"short", "alone", "long"})
        register_read("tail-read", length, files_dir + "/tail-" + length + ".ico");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto &p : paths)
        std::remove(p.second.c_str());
    rmdir(dir);
    return 0;
}
