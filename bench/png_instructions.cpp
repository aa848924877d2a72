// Instructions of the PNG decoder against zlib's inflate alone, counted by
// callgrind: two 256 x 256 RGBA icons, a shaded disc with a soft edge on a
// transparent ground, smooth (the hard case: its scanlines compress some 50
// times, so inflating them is cheap beside the decoder's own work) and with
// the grain of rendered artwork (some 5 times), each stored once with no
// filter on any scanline and once with Paeth on every one. Each is decoded
// from a file through the POSIX file layer, as the exports read it, into a
// sink that does nothing, and its zlib stream inflated alone from memory into
// one buffer, after a warm-up of each. Run as
//   valgrind --tool=callgrind --callgrind-out-file=DIR/png.%p png_instructions DIR
// it reads back its own dumps and prints each count and the ratio.
#include "forward_reader.h"
#include "icon_layout.h"
#include "png_builder.h"
#include "png_decode.h"
#include "system_files.h"

#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

constexpr uint32_t kSide = 256;

// Straight RGBA, as an icon editor would export it; grain adds up to that
// much to each colour sample.
std::vector<uint32_t> icon_picture(uint32_t grain)
{
    std::vector<uint32_t> out;
    const double centre = (kSide - 1) / 2.0, radius = kSide * 0.42;
    for (uint32_t y = 0; y < kSide; y++)
        for (uint32_t x = 0; x < kSide; x++) {
            const double dx = x - centre, dy = y - centre, d = std::sqrt(dx * dx + dy * dy);
            const double edge = std::clamp(radius - d + 0.5, 0.0, 1.0); // a one-pixel soft edge
            const double light = std::clamp(1.0 - (dx + dy) / (2.5 * radius), 0.0, 1.0);
            const bool band = std::abs(dx - dy) < 18; // a highlight across the disc
            const uint32_t a = uint32_t(std::lround(edge * 255));
            if (a == 0) {
                out.insert(out.end(), {0, 0, 0, 0});
                continue;
            }
            const uint32_t noise = grain ? (x * 0x9E3779B1u ^ y * 0x85EBCA77u) >> 13 : 0;
            out.push_back(uint32_t(std::lround(40 + 150 * light + (band ? 50 : 0))) + (grain ? noise % grain : 0));
            out.push_back(uint32_t(std::lround(90 + 120 * light + (band ? 30 : 0))) + (grain ? noise / 7 % grain : 0));
            out.push_back(uint32_t(std::lround(170 + 80 * light)) + (grain ? noise / 49 % grain : 0));
            out.push_back(a);
        }
    return out;
}

struct Discard {
    bool begin(uint32_t, uint32_t) { return true; }
    void pixels(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t *) {}
};

struct ReadBuffer {
    uint8_t bytes[icon::kRowBufferBytes];
};

icon::ReadEnd decode(const std::string &path, ReadBuffer &buf)
{
    icon::SystemFiles files;
    icon::Reader r(files, path.c_str(), buf.bytes);
    Discard sink;
    return icon::decode_png(files, r, sink);
}

bool inflate_alone(const icotest::Bytes &stream, icotest::Bytes &out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int ret = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

// Each dump's trigger and its instruction count.
std::map<std::string, long long> read_counts(const std::string &dir)
{
    std::map<std::string, long long> counts;
    const std::string stem = dir + "/png." + std::to_string(getpid()) + ".";
    for (int n = 1;; n++) {
        std::ifstream in(stem + std::to_string(n));
        if (!in)
            break;
        std::stringstream text;
        text << in.rdbuf();
        std::smatch trigger, summary;
        const std::string s = text.str();
        if (std::regex_search(s, trigger, std::regex("desc: Trigger: Client Request: (.+)")) &&
            std::regex_search(s, summary, std::regex("summary: (\\d+)")))
            counts[trigger[1]] = std::stoll(summary[1]);
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_instructions DIR (under callgrind)\n");
        return 2;
    }
    icotest::PngSpec spec;
    spec.width = spec.height = kSide;
    spec.color_type = icotest::kPngRgba;
    spec.depth = 8;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_DUMP_STATS_AT("empty");
    struct Case {
        const char *name;
        uint32_t grain;
        uint8_t filter;
    };
    const Case cases[] = {{"smooth,none", 0, 0}, {"smooth,paeth", 0, 4}, {"grain,none", 3, 0}, {"grain,paeth", 3, 4}};
    for (const auto &[name, grain, filter] : cases) {
        spec.samples = icon_picture(grain);
        spec.filters = {filter};
        const icotest::BuiltPng png = icotest::build_png(spec);
        const icotest::Bytes file = png.file();
        const std::string path = std::string(argv[1]) + "/icon.png";
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0)
            return 1;
        auto buf = std::make_unique<ReadBuffer>();
        icotest::Bytes out(size_t(kSide) * (1 + 4 * kSide));
        if (!inflate_alone(png.stream, out) || decode(path, *buf) != icon::ReadEnd::Read)
            return 1;
        std::printf("%-12s file of %zu bytes\n", name, file.size());
        // Named before the request: a temporary would be gone when it runs.
        const std::string inflate_name = std::string("inflate ") + name, decode_name = std::string("decode ") + name;
        CALLGRIND_ZERO_STATS;
        const bool inflated = inflate_alone(png.stream, out);
        CALLGRIND_DUMP_STATS_AT(inflate_name.c_str());
        CALLGRIND_ZERO_STATS;
        const icon::ReadEnd end = decode(path, *buf);
        CALLGRIND_DUMP_STATS_AT(decode_name.c_str());
        std::remove(path.c_str());
        if (!inflated || end != icon::ReadEnd::Read)
            return 1;
    }
    if (!RUNNING_ON_VALGRIND)
        return 0;
    std::map<std::string, long long> c = read_counts(argv[1]);
    const long long empty = c["empty"];
    for (const auto &[name, grain, filter] : cases) {
        const long long inflate = c[std::string("inflate ") + name] - empty;
        const long long decode = c[std::string("decode ") + name] - empty;
        std::printf("%-12s inflate alone %10lld, decode_png %10lld, ratio %.3f\n", name, inflate, decode,
                    inflate > 0 ? double(decode) / double(inflate) : 0.0);
    }
    return 0;
}
