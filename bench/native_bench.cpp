// Native timing of the two reading operations against the floor, through the
// POSIX file layer, with Google Benchmark.
#include "bench_files.h"
#include "icon_read.h"
#include "system_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

std::map<int, std::string> paths;
std::map<int, size_t> sizes;
long opens, reads, closes;

int32_t count_open(void *, const char *path)
{
    opens++;
    return system_files.open(system_files.ctx, path);
}
int32_t count_read(void *, int32_t f, void *buf, uint32_t n)
{
    reads++;
    return system_files.read(system_files.ctx, f, buf, n);
}
void count_close(void *, int32_t f)
{
    closes++;
    system_files.close(system_files.ctx, f);
}
// Both the plug-in's operations and the floor go through the same counting layer.
const IconFileOps counted = {nullptr, count_open, count_read, count_close};

void report_calls(benchmark::State &state)
{
    double n = double(state.iterations());
    state.counters["opens"] = double(opens) / n;
    state.counters["reads"] = double(reads) / n;
    state.counters["closes"] = double(closes) / n;
    opens = reads = closes = 0;
}

void Floor(benchmark::State &state)
{
    const std::string &path = paths[int(state.range(0))];
    std::vector<unsigned char> buf(sizes[int(state.range(0))]);
    opens = reads = closes = 0;
    for (auto _ : state) {
        int32_t f = counted.open(nullptr, path.c_str());
        benchmark::DoNotOptimize(counted.read(nullptr, f, buf.data(), uint32_t(buf.size())));
        counted.close(nullptr, f);
    }
    report_calls(state);
}

void Exec(benchmark::State &state)
{
    const std::string &path = paths[int(state.range(0))];
    opens = reads = closes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(icon_exec(&counted, path.c_str(), &icobench::kBenchCallbacks));
    report_calls(state);
}

void GetSize(benchmark::State &state)
{
    const std::string &path = paths[int(state.range(0))];
    opens = reads = closes = 0;
    SizeRecord rec;
    for (auto _ : state)
        benchmark::DoNotOptimize(icon_get_size(&counted, path.c_str(), &rec));
    report_calls(state);
}

void depths(benchmark::internal::Benchmark *b)
{
    for (int d : icobench::kDepths)
        b->Arg(d);
}

BENCHMARK(Floor)->Apply(depths);
BENCHMARK(Exec)->Apply(depths);
BENCHMARK(GetSize)->Apply(depths);

} // namespace

int main(int argc, char **argv)
{
    char dir[] = "/tmp/icoread-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    for (int d : icobench::kDepths) {
        icotest::Bytes file = icobench::icon_at(uint16_t(d));
        std::string path = std::string(dir) + "/depth" + std::to_string(d) + ".ico";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        paths[d] = path;
        sizes[d] = file.size();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto &p : paths)
        std::remove(p.second.c_str());
    rmdir(dir);
    return 0;
}
