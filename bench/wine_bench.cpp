// Timing of the real DLL's two reading exports under the Windows loader,
// against the floor made of the same kernel calls, with QueryPerformanceCounter.
// Prints one JSON object for the table printer.
#include "bench_files.h"
#include "win32_import_counter.h"
#include "win32_plugin.h"

#include <algorithm>
#include <cstdio>

using namespace icotest;

namespace {

double now_ns()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1e9 / double(freq.QuadPart);
}

// Median over rounds of the mean time a call. Within a round every iteration
// calls all three, each timed on its own, so that drift in the machine falls
// on them alike.
template <class A, class B, class C> void time3(A a, B b, C c, double out[3])
{
    const int rounds = 31, per_round = 100;
    std::vector<double> t[3];
    for (int r = 0; r < rounds; r++) {
        double sum[3] = {0, 0, 0};
        for (int i = 0; i < per_round; i++) {
            double t0 = now_ns();
            a();
            double t1 = now_ns();
            b();
            double t2 = now_ns();
            c();
            double t3 = now_ns();
            sum[0] += t1 - t0, sum[1] += t2 - t1, sum[2] += t3 - t2;
        }
        for (int k = 0; k < 3; k++)
            t[k].push_back(sum[k] / per_round);
    }
    for (int k = 0; k < 3; k++) {
        std::sort(t[k].begin(), t[k].end());
        out[k] = t[k][t[k].size() / 2];
    }
}

} // namespace

int main()
{
    Plugin plugin;
    if (!plugin.loaded()) {
        std::fprintf(stderr, "wine_bench: cannot load %s\n", dll_path().c_str());
        return 1;
    }
    ScratchDir dir;
    std::printf("{\"env\": \"wine\", \"rows\": [");
    bool first = true;
    for (uint16_t d : icobench::kDepths) {
        Bytes file = icobench::icon_at(d);
        std::string path = dir.write("depth" + std::to_string(d) + ".ico", file);
        std::vector<unsigned char> buf(file.size());
        SizeRecord rec;
        auto floor = [&] {
            HFILE f = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
            _lread(f, buf.data(), UINT(buf.size()));
            _lclose(f);
        };
        auto exec = [&] { plugin.exec(0, path.c_str(), 0, 0, 0, &icobench::kBenchCallbacks); };
        auto size = [&] { plugin.get_size(0, path.c_str(), &rec); };
        for (int i = 0; i < 200; i++)
            floor(), exec(), size();
        double t[3];
        time3(floor, exec, size, t);

        patch_file_imports(plugin.module);
        g_counts = {};
        exec();
        FileCallCounts ec = g_counts;
        g_counts = {};
        size();
        FileCallCounts sc = g_counts;
        patch_file_imports(plugin.module, true);

        std::printf("%s{\"depth\": %u, \"floor_ns\": %.0f, \"exec_ns\": %.0f, \"size_ns\": %.0f, "
                    "\"exec_calls\": [%ld, %ld, %ld], \"size_calls\": [%ld, %ld, %ld]}",
                    first ? "" : ", ", unsigned(d), t[0], t[1], t[2], ec.opens, ec.reads, ec.closes, sc.opens,
                    sc.reads, sc.closes);
        first = false;
    }
    std::printf("]}\n");
    return 0;
}
