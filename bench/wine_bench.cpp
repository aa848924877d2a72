// Timing of the real DLL's two reading exports under the Windows loader,
// against floors made of the same kernel calls (and, for the image read, the
// host's callbacks), with QueryPerformanceCounter; and, for a plug-in that
// fits images, of its image read of fitted bitmaps and of the files named on
// the command line: each PNG icon (png-CASE.ico) beside stb_image, compiled
// in, and zlib's inflate alone (png_peers.h), each other file alone. Prints
// one JSON object for the table printer.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "bench_files.h"
#include "png_peers.h"
#include "win32_import_counter.h"
#include "win32_plugin.h"

#include <algorithm>
#include <array>
#include <cstdio>

using namespace icotest;

namespace
{

double now_ns()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1e9 / double(freq.QuadPart);
}

// Median over rounds of the mean time a call, for each function given.
// Within a round every iteration calls all of them, each timed on its own, so
// that drift in the machine falls on them alike.
template <class... F> std::array<double, sizeof...(F)> medians_of(int rounds, int per_round, F... fns)
{
    constexpr size_t n = sizeof...(F);
    std::array<std::vector<double>, n> t;
    for (int r = 0; r < rounds; r++) {
        std::array<double, n> sum{};
        for (int i = 0; i < per_round; i++) {
            size_t k = 0;
            auto timed = [&](auto &fn) {
                double t0 = now_ns();
                fn();
                sum[k++] += now_ns() - t0;
            };
            (timed(fns), ...);
        }
        for (size_t k = 0; k < n; k++)
            t[k].push_back(sum[k] / per_round);
    }
    std::array<double, n> out;
    for (size_t k = 0; k < n; k++) {
        std::sort(t[k].begin(), t[k].end());
        out[k] = t[k][t[k].size() / 2];
    }
    return out;
}

template <class... F> std::array<double, sizeof...(F)> medians(F... fns)
{
    return medians_of(31, 100, fns...);
}

// The image read of a file the plug-in fits, timed over rounds of about 20
// ms: a large PNG image takes a millisecond.
bool time_read(const Plugin &plugin, const std::string &name, const std::string &path, bool &first)
{
    auto exec = [&] { return plugin.exec(0, path.c_str(), 0, 0, 0, &icobench::kBenchCallbacks); };
    const double t0 = now_ns();
    if (exec() != 1) {
        std::fprintf(stderr, "wine_bench: %s refused %s\n", plugin_name().c_str(), path.c_str());
        return false;
    }
    const double once = now_ns() - t0;
    const int per_round = std::clamp(int(20e6 / std::max(once, 1.0)), 1, 100);
    const double ns = medians_of(15, per_round, exec)[0];
    std::printf("%s{\"name\": \"%s\", \"ns\": %.0f}", first ? "" : ", ", name.c_str(), ns);
    first = false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Plugin plugin;
    if (!plugin.loaded()) {
        std::fprintf(stderr, "wine_bench: cannot load %s\n", dll_path().c_str());
        return 1;
    }
    ScratchDir dir;
    std::printf("{\"env\": \"wine\", \"plugin\": \"%s\", \"rows\": [", plugin_name().c_str());
    bool first = true;
    for (uint16_t d : icobench::kDepths) {
        Bytes file = icobench::icon_at(d);
        std::string path = dir.write("depth" + std::to_string(d) + ".ico", file);
        std::vector<unsigned char> buf(file.size());
        SizeRecord rec;
        const icobench::HostView host = icobench::host_view(file, buf.data());
        auto file_calls = [&] {
            HFILE f = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
            _lread(f, buf.data(), UINT(buf.size()));
            _lclose(f);
        };
        auto floor = [&] {
            file_calls();
            icobench::call_host(icobench::kBenchCallbacks, host);
        };
        auto exec = [&] { plugin.exec(0, path.c_str(), 0, 0, 0, &icobench::kBenchCallbacks); };
        auto size = [&] { plugin.get_size(0, path.c_str(), &rec); };
        for (int i = 0; i < 200; i++)
            floor(), exec(), size();
        const std::array<double, 4> t = medians(file_calls, floor, exec, size);

        patch_file_imports(plugin.module);
        g_counts = {};
        exec();
        FileCallCounts ec = g_counts;
        g_counts = {};
        size();
        FileCallCounts sc = g_counts;
        patch_file_imports(plugin.module, true);

        std::printf("%s{\"depth\": %u, \"files_ns\": %.0f, \"floor_ns\": %.0f, \"exec_ns\": %.0f, \"size_ns\": %.0f, "
                    "\"exec_calls\": [%ld, %ld, %ld], \"size_calls\": [%ld, %ld, %ld]}",
                    first ? "" : ", ", unsigned(d), t[0], t[1], t[2], t[3], ec.opens, ec.reads, ec.closes, sc.opens,
                    sc.reads, sc.closes);
        first = false;
    }
    std::printf("], \"reads\": [");
    // The first plug-in refuses what the second fits.
    bool read = true;
    if (plugin_pick() == Pick::Nearest32) {
        first = true;
        for (icobench::FittedSize f : icobench::kFittedSizes)
            read &= time_read(plugin, "fit " + std::to_string(f.side) + " " + std::to_string(f.bpp),
                              dir.write("fit.ico", icobench::fitted_icon(f)), first);
        // Each other path as GROUP-CASE.ico (tail-), in a folder the Windows
        // side can name, timed as "GROUP CASE".
        for (int i = 1; i < argc; i++) {
            const std::string path = argv[i];
            std::string name = path.substr(path.find_last_of("/\\") + 1);
            name = name.substr(0, name.size() - 4);
            if (!icobench::png_case_of(path).empty())
                continue;
            if (const size_t dash = name.find('-'); dash != std::string::npos)
                name[dash] = ' ';
            read &= time_read(plugin, name, path, first);
        }
    }
    std::printf("], \"peers\": [");
    if (plugin_pick() == Pick::Nearest32) {
        const icobench::Exec exec = [&](const std::string &path, const ExecCallbacks *cb) {
            return plugin.exec(0, path.c_str(), 0, 0, 0, cb);
        };
        const icobench::ReadWhole read_whole = [](const std::string &path, std::vector<uint8_t> &buf) -> size_t {
            const HFILE f = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
            if (f == HFILE_ERROR)
                return 0;
            const UINT n = _lread(f, buf.data(), UINT(buf.size()));
            _lclose(f);
            return n == UINT(HFILE_ERROR) ? 0 : n;
        };
        const std::vector<icobench::Peer> peers = {{"stb_image", icobench::stb_image_fit}};
        std::mt19937 random(icobench::kOrderSeed);
        first = true;
        for (int i = 1; i < argc; i++) {
            const std::string path = argv[i];
            if (const std::string name = icobench::png_case_of(path); !name.empty()) {
                std::printf("%s%s", first ? "" : ", ",
                            icobench::peer_row(name, path, exec, peers, read_whole, now_ns, random).c_str());
                first = false;
            }
        }
    }
    std::printf("]}\n");
    return read ? 0 : 1;
}
