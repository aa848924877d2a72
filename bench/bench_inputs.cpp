// Writes the files the benchmark reads into DIR, natively, before anything
// runs under callgrind or Wine (deflating the long stream takes seconds):
//   png-CASE.ico         the builder's 256 x 256 PNG icons
//   raw/NAME-SIDE.rgba   side x side pictures as straight RGBA, and
//   raw/NAME-SIDE.rgba16 as 16-bit RGBA, which bench/pillow_icons.py stores
//                        as the other png-CASE.ico through Pillow and
//                        ImageMagick
//   tail-long.ico        a PNG file whose stream goes on for 1 GiB of zeros
//                        after its 1 x 1 image, in IDAT chunks of 8 KiB;
//                        tail-short.ico, the same file cut behind the IDAT
//                        the image completes in; tail-alone.ico, the
//                        scanline deflated on its own
//   bound/               icons and PNG files at the format's extremes, which
//                        the worst-case count reads beside the fuzz corpus
#include "bench_files.h"
#include "hostile_files.h"
#include "png_bench_files.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_inputs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir + "/raw");
    std::filesystem::create_directories(dir + "/bound");
    for (const icobench::PngCase &c : icobench::kPngCases)
        icobench::put(dir, std::string("png-") + c.name + ".ico", icobench::png_icon(icobench::disc_png(c)));
    icobench::put(dir, "png-noise-paeth.ico",
                  icobench::png_icon(icobench::builder_png(icobench::noise_picture(), icobench::kPaethFilter)));
    for (uint32_t side : {256u, 512u, 785u})
        icobench::put(dir + "/raw", "smooth-" + std::to_string(side) + ".rgba",
                      icobench::raw_rgba(icobench::disc_picture(0, side)));
    icobench::put(dir + "/raw", "noise-256.rgba", icobench::raw_rgba(icobench::noise_picture()));
    icobench::put(dir + "/raw", "smooth-256.rgba16", icobench::raw_rgba16(icobench::disc_picture(0, 256, 65535)));
    const icotest::Bytes tail = icobench::tail_stream(1024);
    icobench::put(dir, "tail-long.ico", icobench::png_file_of(1, 1, tail, icobench::kLibpngIdatBytes));
    // The image completes in the first IDAT, which is read to its CRC.
    if (icobench::cut_at_image(tail).size() > icobench::kLibpngIdatBytes)
        return 1;
    const icotest::Bytes first_idat(tail.begin(), tail.begin() + long(icobench::kLibpngIdatBytes));
    icobench::put(dir, "tail-short.ico", icobench::png_file_of(1, 1, first_idat));
    icobench::put(dir, "tail-alone.ico", icobench::tail_png(0));
    for (const icobench::HostileFile &h : icobench::hostile_pictures())
        icobench::put(dir + "/bound", h.name, h.file);
    for (icobench::FittedSize f : icobench::kFittedSizes)
        icobench::put(dir + "/bound", "fit-" + std::to_string(f.side) + "-" + std::to_string(f.bpp) + ".ico",
                      icobench::fitted_icon(f));
    return 0;
}
