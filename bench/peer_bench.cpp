// Natively, the second plug-in's image read of each PNG icon given, as a host
// loads the plug-in (libicoread-any32.so through dlopen, no-op callbacks),
// beside stb_image, libspng and libpng (Debian's packages, each with its
// defaults) and zlib's inflate alone, as png_peers.h sets them side by side.
// Prints {"env": "native", "rows": [...]} for bench/table.py.
//
//   peer_bench LIBICOREAD-ANY32.so ICON...
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "png_peers.h"

#include <png.h>
#include <spng.h>

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace
{

double now_ns()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t read_whole(const std::string &path, std::vector<uint8_t> &buf)
{
    const int f = open(path.c_str(), O_RDONLY);
    if (f < 0)
        return 0;
    const ssize_t n = read(f, buf.data(), buf.size());
    close(f);
    return n > 0 ? size_t(n) : 0;
}

bool spng_fit(const icobench::ImageBytes &png, icobench::PlainFit &fit, icobench::Fitted &out)
{
    std::unique_ptr<spng_ctx, void (*)(spng_ctx *)> ctx(spng_ctx_new(0), spng_ctx_free);
    size_t bytes = 0;
    spng_ihdr ihdr;
    if (!ctx || spng_set_png_buffer(ctx.get(), png.data, png.size) || spng_get_ihdr(ctx.get(), &ihdr) ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes))
        return false;
    std::unique_ptr<uint8_t, void (*)(void *)> rgba(static_cast<uint8_t *>(std::malloc(bytes)), std::free);
    if (!rgba || spng_decode_image(ctx.get(), rgba.get(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return false;
    fit(rgba.get(), ihdr.width, ihdr.height, out);
    return true;
}

// libpng reads through a callback; a failure long-jumps back to the setjmp.
struct PngSource {
    const uint8_t *at, *end;
};

void png_source_read(png_structp png, png_bytep to, size_t n)
{
    PngSource *s = static_cast<PngSource *>(png_get_io_ptr(png));
    if (size_t(s->end - s->at) < n)
        png_error(png, "the image ends early");
    std::copy(s->at, s->at + n, to);
    s->at += n;
}

// libpng's own transformations to 8-bit RGBA: palette and low depths
// expanded, tRNS to alpha, 16-bit samples to their high byte, grey to RGB and
// an opaque alpha where the image has none; decoded into rows of the
// caller's, as libpng is used.
bool libpng_decode(const icobench::ImageBytes &image, uint8_t *volatile &rgba, uint32_t &w, uint32_t &h)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_bytep *volatile rows = nullptr;
    PngSource source = {image.data, image.data + image.size};
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, png_source_read);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    rgba = static_cast<uint8_t *>(std::malloc(size_t(w) * h * icobench::kFitChannels));
    rows = static_cast<png_bytep *>(std::malloc(h * sizeof(png_bytep)));
    if (!rgba || !rows)
        png_error(png, "no memory");
    for (uint32_t y = 0; y < h; y++)
        rows[y] = rgba + size_t(y) * w * icobench::kFitChannels;
    png_read_image(png, rows);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool libpng_fit(const icobench::ImageBytes &png, icobench::PlainFit &fit, icobench::Fitted &out)
{
    uint8_t *volatile rgba = nullptr;
    uint32_t w = 0, h = 0;
    const bool decoded = libpng_decode(png, rgba, w, h);
    if (decoded)
        fit(rgba, w, h, out);
    std::free(rgba);
    return decoded;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: peer_bench LIBICOREAD-ANY32.so ICON...\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto exec_fn = lib ? reinterpret_cast<ReadFileExecFn>(dlsym(lib, "ReadFileExec")) : nullptr;
    if (!exec_fn) {
        std::fprintf(stderr, "peer_bench: %s\n", lib ? "no ReadFileExec" : dlerror());
        return 1;
    }
    const icobench::Exec exec = [&](const std::string &path, const ExecCallbacks *cb) {
        return exec_fn(0, path.c_str(), 0, 0, 0, cb);
    };
    const std::vector<icobench::Peer> peers = {
        {"stb_image", icobench::stb_image_fit}, {"libspng", spng_fit}, {"libpng", libpng_fit}};
    // glibc's malloc maps blocks above 128 KiB afresh, and faults their pages
    // in, until a freed one raises that threshold: each read's time would then
    // hang on which rows came before, the peers' whole pictures most. Served
    // from the heap throughout, as in a host that has run a while.
    constexpr int kHeapBlocks = 32 << 20; // above the largest picture, 1,024 x 1,024 x 4 x 2 bytes
    mallopt(M_MMAP_THRESHOLD, kHeapBlocks);
    mallopt(M_TRIM_THRESHOLD, 2 * kHeapBlocks);
    std::mt19937 random(icobench::kOrderSeed);
    std::printf("{\"env\": \"native\", \"rows\": [");
    for (int i = 2; i < argc; i++)
        std::printf("%s%s", i > 2 ? ", " : "",
                    icobench::peer_row(icobench::png_case_of(argv[i]), argv[i], exec, peers, read_whole, now_ns, random)
                        .c_str());
    std::printf("]}\n");
    return 0;
}
