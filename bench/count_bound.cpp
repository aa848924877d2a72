// The worst case of the second plug-in: every file in the folders given
// through both of its exports, one callgrind count per call (named "bound N
// size" and "bound N exec"), and beside each in OUT/calls.tsv the bytes its
// reads returned and the picture its image declares, for bench/table.py to
// hold against the stated bound. Run under
//   valgrind --tool=callgrind --callgrind-out-file=OUT/count.%p
// The exports are those of a module built from the plug-in's sources (see
// cmake/CountBound.cmake), natively or as the DLL's own code on 32-bit Linux,
// whose file calls and heap are the files in memory here.
#include "icoread.h"
#include "memory_files.h"
#include "png_bench_files.h"
#include "recorder.h"

#include "bmp_decode.h"
#include "forward_reader.h"
#include "locate.h"
#include "png_decode.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Files in memory that also count the bytes their reads hand back.
struct CountingFiles : icotest::MemoryFiles {
    uint64_t bytes_read = 0;
    int32_t read(icon::FileHandle file, uint8_t *buf, uint32_t count)
    {
        const int32_t n = MemoryFiles::read(file, buf, count);
        bytes_read += n > 0 ? uint64_t(n) : 0;
        return n;
    }
};

CountingFiles g_files;

// The picture an image declares: its width times its height, and its rows.
struct Declared {
    uint64_t pixels = 0;
    uint32_t rows = 0;
};

// Takes the size a decoder hands its sink before the first row, and refuses
// the picture, so that the decoder stops there.
struct DeclaredSink {
    Declared &declared;
    bool begin(uint32_t width, uint32_t height, icon::PixelOrder)
    {
        declared = {uint64_t(width) * height, height};
        return false;
    }
    void pixels(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t *) {}
};

// What the image read finds: for a PNG image IHDR's size and for a BMP file
// its header's, as their decoders take them from the file (a BMP file that
// ends early reads as padded with zeros), nothing where the decoder refuses
// the header; for a bitmap the directory entry's; nothing for a file that is
// no icon.
Declared declared_picture(const icotest::Bytes &file)
{
    const char *const name = "f.ico";
    icotest::MemoryFiles files;
    files.files[name] = file;
    uint8_t buf[icon::kRowBufferBytes];
    icon::Reader r(files, name, buf);
    Declared d;
    DeclaredSink sink{d}, opaque{d};
    const icon::Located image = icon::locate<icon::EntryChoice::Nearest32, icon::Purpose::ImageRead>(r);
    switch (image.image) {
    case icon::Image::PngFile:
    case icon::Image::PngEntry:
        (void)icon::decode_png(files, r, sink);
        break;
    case icon::Image::BmpFile:
        (void)icon::decode_bmp(files, r, sink, opaque);
        break;
    case icon::Image::Stored:
    case icon::Image::Fitted: {
        const uint32_t height = icon::entry_side(image.entry.height);
        d = {uint64_t(icon::entry_side(image.entry.width)) * height, height};
        break;
    }
    default:
        break;
    }
    return d;
}

} // namespace

namespace icobench
{

icon::FileHandle counted_open(const char *path)
{
    return g_files.open(path);
}
int32_t counted_read(icon::FileHandle file, uint8_t *buf, uint32_t count)
{
    return g_files.read(file, buf, count);
}
void counted_close(icon::FileHandle file)
{
    g_files.close(file);
}
void *counted_allocate(uint32_t bytes)
{
    return g_files.allocate(bytes);
}
void counted_release(void *block)
{
    g_files.release(block);
}

} // namespace icobench

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: count_bound OUT FOLDER...\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (int i = 2; i < argc; i++) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(argv[i], error))
            if (entry.is_regular_file())
                paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    FILE *table = std::fopen((std::string(argv[1]) + "/calls.tsv").c_str(), "w");
    if (!table || paths.empty())
        return 1;
    std::fprintf(table, "call\texport\tbytes read\tpixels\trows\tresult\tfile\n");
    const char *const name = "f.ico";
    // What the counting itself costs, taken off every count.
    CALLGRIND_ZERO_STATS;
    CALLGRIND_DUMP_STATS_AT("empty");
    for (size_t i = 0; i < paths.size(); i++) {
        const icotest::Bytes bytes = icobench::read_file(paths[i]);
        const Declared picture = declared_picture(bytes);
        g_files.files[name] = bytes;
        SizeRecord rec;
        // The first file warms up both exports.
        if (i == 0) {
            (void)ReadFileGetSize(0, name, &rec);
            (void)ReadFileExec(0, name, 0, 0, 0, &icotest::kIgnoringCallbacks);
        }
        for (const char *op : {"size", "exec"}) {
            const std::string trigger = "bound " + std::to_string(i) + " " + op;
            g_files.bytes_read = 0;
            HostWord result;
            CALLGRIND_ZERO_STATS;
            if (op[0] == 's')
                result = ReadFileGetSize(0, name, &rec);
            else
                result = ReadFileExec(0, name, 0, 0, 0, &icotest::kIgnoringCallbacks);
            CALLGRIND_DUMP_STATS_AT(trigger.c_str());
            std::fprintf(table, "%zu\t%s\t%llu\t%llu\t%u\t%d\t%s\n", i, op, (unsigned long long)g_files.bytes_read,
                         (unsigned long long)picture.pixels, picture.rows, int(result), paths[i].c_str());
        }
    }
    return std::fclose(table) == 0 ? 0 : 1;
}
