// The second plug-in's PNG reads beside other PNG decoders, natively
// (bench/peer_bench.cpp) and under Wine (bench/wine_bench.cpp), in one run.
//
// Equal work: each peer reads the same icon file with the same file calls as
// a host would hand it, takes the PNG image where the icon's one directory
// entry puts it, decodes it to 8-bit RGBA with its own defaults (checks
// included) and fits it to 32 x 32 with the one plain fit below. Each row
// checks that every peer's fitted bytes equal the plug-in's, which the
// plug-in hands over through ReadFileExec, before anything is timed. Beside
// them: zlib's inflate alone of the image's stream from memory, its Adler-32
// not computed, and zlib's CRC-32 of it, what any read that checks the
// chunks' CRCs costs at the least (png_bench_files.h).
//
// Timing: rounds in which every contestant runs in a fresh random order, each
// for as many calls as take about a slice; per contestant the median over the
// rounds of its mean time a call. Drift in the machine's load then falls on
// all alike, and the ratios come from one run.
#pragma once

#include "png_bench_files.h"
#include "recorder.h"

// Debian's libstb-dev; the program that includes this compiles its
// implementation (STB_IMAGE_IMPLEMENTATION) with the same flags.
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace icobench
{

inline constexpr uint32_t kFitSide = 32;
inline constexpr uint32_t kFitChannels = 4;
// B, G, R, A for each of the 32 x 32 pixels, top row first.
using Fitted = std::array<uint8_t, kFitSide * kFitSide * kFitChannels>;

// round(n / d), halves up.
inline uint64_t rounded(uint64_t n, uint64_t d)
{
    return (2 * n + d) / (2 * d);
}

// An exact-area fit of straight 8-bit RGBA to 32 x 32, written plainly. On a
// line of 32 * n units source pixel i of n spans [32 i, 32 i + 32) and output
// pixel X spans [X n, X n + n); a source pixel weighs, for an output pixel,
// the product of its overlaps across and down. The alpha out is the weighted
// alpha over the weight of the whole output pixel (W * H); each colour is
// weighted by weight * alpha and taken over the weighted alpha; both rounded
// halves up; a pixel with no alpha is 0.
class PlainFit
{
  public:
    void operator()(const uint8_t *rgba, uint32_t w, uint32_t h, Fitted &out)
    {
        sums_.assign(kFitSide * kFitSide * kFitChannels, 0);
        for (uint32_t y = 0; y < h; y++, rgba += size_t(w) * kFitChannels) {
            // This row's share of each output column, in 32 bits: one row's
            // overlaps with a column add up to w, so a share is at most
            // w * 255 * 255.
            uint32_t row[kFitSide * kFitChannels];
            for (uint32_t o = 0; o < kFitSide; o++) {
                uint32_t b = 0, g = 0, r = 0, a = 0;
                for (uint32_t i = o * w / kFitSide; i * kFitSide < (o + 1) * w; i++) {
                    const uint8_t *p = rgba + size_t(i) * kFitChannels;
                    const uint32_t wa = overlap(i, o, w) * p[3];
                    b += wa * p[2];
                    g += wa * p[1];
                    r += wa * p[0];
                    a += wa;
                }
                uint32_t *s = &row[o * kFitChannels];
                s[0] = b; // blue first, as the plug-in hands it over
                s[1] = g;
                s[2] = r;
                s[3] = a;
            }
            // The output rows this source row overlaps.
            for (uint32_t o = y * kFitSide / h; o < kFitSide && o * h < (y + 1) * kFitSide; o++) {
                const uint64_t units = overlap(y, o, h);
                uint64_t *s = &sums_[o * kFitSide * kFitChannels];
                for (uint32_t k = 0; k < kFitSide * kFitChannels; k++)
                    s[k] += units * row[k];
            }
        }
        const uint64_t whole = uint64_t{w} * h;
        for (uint32_t i = 0; i < kFitSide * kFitSide; i++) {
            const uint64_t *s = &sums_[i * kFitChannels];
            uint8_t *o = &out[i * kFitChannels];
            const uint64_t a = s[3];
            for (uint32_t c = 0; c < 3; c++)
                o[c] = a ? uint8_t(rounded(s[c], a)) : 0;
            o[3] = uint8_t(rounded(a, whole));
        }
    }

  private:
    // The units source pixel i of n and output pixel o share.
    static uint32_t overlap(uint32_t i, uint32_t o, uint32_t n)
    {
        return std::min((i + 1) * kFitSide, (o + 1) * n) - std::max(i * kFitSide, o * n);
    }

    std::vector<uint64_t> sums_;
};

// The PNG image a host hands a PNG library: the file itself when it is one,
// else where the icon's first directory entry puts it, cut to the file.
struct ImageBytes {
    const uint8_t *data = nullptr;
    size_t size = 0;
};

inline uint32_t le32_at(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline ImageBytes png_in_icon(const uint8_t *file, size_t n)
{
    constexpr size_t kEntryBytes = 14, kEntryOffset = 18, kDirectoryEnd = 22; // of the first entry
    if (n >= icotest::kPngSignature.size() &&
        std::equal(icotest::kPngSignature.begin(), icotest::kPngSignature.end(), file))
        return {file, n};
    if (n < kDirectoryEnd)
        return {};
    const size_t at = le32_at(file + kEntryOffset), bytes = le32_at(file + kEntryBytes);
    if (at >= n)
        return {};
    return {file + at, std::min(bytes, n - at)};
}

// A peer: decodes a PNG image to straight 8-bit RGBA in its own memory and
// fits it; false when it refuses the image.
struct Peer {
    const char *name;
    std::function<bool(const ImageBytes &, PlainFit &, Fitted &)> fit;
};

inline bool stb_image_fit(const ImageBytes &png, PlainFit &fit, Fitted &out)
{
    int w = 0, h = 0, channels = 0;
    uint8_t *rgba = stbi_load_from_memory(png.data, int(png.size), &w, &h, &channels, int(kFitChannels));
    if (!rgba)
        return false;
    fit(rgba, uint32_t(w), uint32_t(h), out);
    stbi_image_free(rgba);
    return true;
}

// The fitted picture the plug-in handed over, from its recorded rows.
inline bool fitted_of(const icotest::Delivery &d, Fitted &out)
{
    uint32_t rows = 0;
    for (const icotest::Call &c : d.calls)
        if (c.kind == icotest::Call::Row && c.args[0] >= 0 && uint32_t(c.args[0]) < kFitSide &&
            c.data.size() == kFitSide * kFitChannels) {
            std::copy(c.data.begin(), c.data.end(), out.begin() + long(uint32_t(c.args[0]) * c.data.size()));
            rows++;
        }
    return d.result == 1 && rows == kFitSide;
}

// Where the first of two fitted pictures differs, "have ... want ...".
inline std::string first_difference(const Fitted &have, const Fitted &want)
{
    for (uint32_t i = 0; i < have.size(); i += kFitChannels)
        if (!std::equal(have.begin() + i, have.begin() + i + kFitChannels, want.begin() + i)) {
            char text[128];
            std::snprintf(text, sizeof text, "pixel (%u, %u): have B G R A %u %u %u %u, want %u %u %u %u",
                          i / kFitChannels % kFitSide, i / kFitChannels / kFitSide, have[i], have[i + 1], have[i + 2],
                          have[i + 3], want[i], want[i + 1], want[i + 2], want[i + 3]);
            return text;
        }
    return "";
}

struct Contestant {
    std::string name;
    std::function<bool()> call; // one whole read; false when it failed
};

// The median over rounds of each contestant's mean nanoseconds a call, or 0
// for one that failed. now_ns() reads the clock.
template <class Now>
std::vector<double> interleaved_medians(const std::vector<Contestant> &contestants, int rounds, double slice_ns,
                                        Now now_ns, std::mt19937 &random)
{
    const size_t n = contestants.size();
    std::vector<int> calls(n);
    std::vector<bool> failed(n);
    for (size_t k = 0; k < n; k++) {
        const double t0 = now_ns();
        failed[k] = !contestants[k].call();
        calls[k] = std::clamp(int(slice_ns / std::max(now_ns() - t0, 1.0)), 1, 10000);
    }
    std::vector<std::vector<double>> means(n);
    std::vector<size_t> order(n);
    for (int r = 0; r < rounds; r++) {
        for (size_t k = 0; k < n; k++)
            order[k] = k;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k : order) {
            bool ok = true;
            const double t0 = now_ns();
            for (int i = 0; i < calls[k]; i++)
                ok &= contestants[k].call();
            means[k].push_back((now_ns() - t0) / calls[k]);
            failed[k] = failed[k] || !ok;
        }
    }
    std::vector<double> out(n);
    for (size_t k = 0; k < n; k++) {
        std::sort(means[k].begin(), means[k].end());
        out[k] = failed[k] ? 0 : means[k][means[k].size() / 2];
    }
    return out;
}

inline constexpr int kRounds = 25;
inline constexpr double kSliceNs = 10e6;
// The orders are random, and the same in every run.
inline constexpr uint32_t kOrderSeed = 2024;

// What a host does with the platform's file calls to hand a PNG library the
// file: open, one read of the whole file into memory it holds, close; the
// bytes read.
using ReadWhole = std::function<size_t(const std::string &path, std::vector<uint8_t> &buf)>;
// The plug-in's ReadFileExec of a path with the callbacks given.
using Exec = std::function<int(const std::string &path, const ExecCallbacks *cb)>;

// One row: the plug-in, each peer, the file calls alone, the plain fit alone
// and inflate alone on one PNG icon, checked and timed. Printed as one JSON
// object: {"name", "ns": {contestant: median ns, 0 when it failed},
// "unequal": [peer: where its fitted picture first differs from the
// plug-in's]}.
template <class Now>
std::string peer_row(const std::string &name, const std::string &path, const Exec &exec, const std::vector<Peer> &peers,
                     const ReadWhole &read_whole, Now now_ns, std::mt19937 &random)
{
    const icotest::Bytes file = read_file(path);
    std::vector<uint8_t> buf(file.size() + 1);
    PlainFit fit;
    Fitted ours{}, theirs{};
    const bool ours_read = fitted_of(
        icotest::record_exec_sized(kFitSide * kFitChannels, 0, [&](const ExecCallbacks *cb) { return exec(path, cb); }),
        ours);
    std::vector<Contestant> contestants = {
        {"ours", [&] { return ours_read && exec(path, &icotest::kIgnoringCallbacks) == 1; }}};
    std::vector<std::string> unequal;
    for (const Peer &peer : peers) {
        auto read = [&, peer] {
            const size_t n = read_whole(path, buf);
            return peer.fit(png_in_icon(buf.data(), n), fit, theirs);
        };
        if (!read())
            unequal.push_back(std::string(peer.name) + ": refused the image");
        else if (ours_read && theirs != ours)
            unequal.push_back(std::string(peer.name) + ": " + first_difference(theirs, ours));
        contestants.push_back({peer.name, read});
    }
    // The file calls alone, which every contestant but inflate makes, and
    // the plain fit alone, of the picture decoded once: the parts of each
    // peer's time that are not its decoding.
    contestants.push_back({"files", [&] { return read_whole(path, buf) == file.size(); }});
    const ImageBytes png = png_in_icon(file.data(), file.size());
    int w = 0, h = 0, channels = 0;
    const std::unique_ptr<uint8_t, void (*)(void *)> decoded(
        stbi_load_from_memory(png.data, int(png.size), &w, &h, &channels, int(kFitChannels)), stbi_image_free);
    contestants.push_back({"fit", [&] {
                               if (decoded)
                                   fit(decoded.get(), uint32_t(w), uint32_t(h), theirs);
                               return bool(decoded);
                           }});
    PngParts parts;
    const bool parsed = png_parts(file, parts);
    icotest::Bytes inflated(parsed ? inflated_bytes(parts) : 0);
    contestants.push_back({"inflate", [&] { return parsed && inflate_and_crc(parts.stream, inflated); }});
    const std::vector<double> ns = interleaved_medians(contestants, kRounds, kSliceNs, now_ns, random);
    std::string out = "{\"name\": \"" + name + "\", \"ns\": {";
    for (size_t k = 0; k < contestants.size(); k++)
        out += (k ? ", \"" : "\"") + contestants[k].name + "\": " + std::to_string(ns[k]);
    out += "}, \"unequal\": [";
    for (size_t k = 0; k < unequal.size(); k++)
        out += (k ? ", \"" : "\"") + unequal[k] + "\"";
    return out + "]}";
}

// The case a PNG icon's path names, DIR/png-CASE.ico; "" for any other path.
inline std::string png_case_of(const std::string &path)
{
    const std::string name = path.substr(path.find_last_of("/\\") + 1), prefix = "png-", suffix = ".ico";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0)
        return "";
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

} // namespace icobench
