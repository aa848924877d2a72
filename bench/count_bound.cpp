// The worst case of the second plug-in: every file in the folders given
// through both of its operations in memory, one callgrind count per call
// (named "bound N size" and "bound N exec"), and beside each in OUT/calls.tsv
// the bytes its reads returned and the pixels of the picture, for
// bench/table.py to hold against the stated bound. Run under
//   valgrind --tool=callgrind --callgrind-out-file=OUT/count.%p
// The pixels are the width times the height the image declares: IHDR's for
// a PNG image (0 where the decoder refuses its header), the entry's for a
// bitmap, 0 for a file with no icon directory and no PNG image.
#include "icon_model.h"
#include "memory_files.h"
#include "png_bench_files.h"
#include "recorder.h"

#include "bmp_layout.h"
#include "host_result.h"
#include "image_read.h"
#include "png_layout.h"
#include "size_query.h"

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

uint64_t picture_pixels(const icotest::Bytes &file)
{
    using icotest::Pick;
    const icotest::ModelLayout l = icotest::model_layout(file, Pick::Nearest32);
    if (l.image == icotest::ModelImage::BmpFile) {
        if (file.size() < icon::bmp::kHeadBytes)
            return 0;
        const icon::bmp::Header h = icon::bmp::read_header(icon::ByteView(file.data(), icon::bmp::kHeadBytes));
        return icon::bmp::header_acceptable(h) ? uint64_t(h.width) * h.height : 0;
    }
    if (l.image == icotest::ModelImage::PngFile || l.image == icotest::ModelImage::PngEntry) {
        // IHDR comes first, right behind the signature and its chunk head.
        const uint64_t at = (l.image == icotest::ModelImage::PngEntry ? l.header : 0) + icon::png::kSignatureBytes;
        const uint64_t data = at + icon::png::kChunkHeadBytes;
        if (data + icon::png::kIhdrBytes > file.size() || icobench::be32_at(file, at) != icon::png::kIhdrBytes ||
            icobench::be32_at(file, at + 4) != icon::png::kIhdr)
            return 0;
        const icon::png::Header h = icon::png::read_header(icon::ByteView(file.data() + data, icon::png::kIhdrBytes));
        return icon::png::header_acceptable(h) ? uint64_t(h.width) * h.height : 0;
    }
    if (l.image == icotest::ModelImage::NotAnIcon)
        return 0;
    return uint64_t(l.width ? l.width : 256) * (l.height ? l.height : 256);
}

} // namespace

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
    std::fprintf(table, "call\texport\tbytes read\tpixels\tresult\tfile\n");
    const char *const name = "f.ico";
    // What the counting itself costs, taken off every count.
    CALLGRIND_ZERO_STATS;
    CALLGRIND_DUMP_STATS_AT("empty");
    for (size_t i = 0; i < paths.size(); i++) {
        const icotest::Bytes bytes = icobench::read_file(paths[i]);
        const uint64_t pixels = picture_pixels(bytes);
        CountingFiles files;
        files.files[name] = bytes;
        SizeRecord rec;
        // The first file warms up both operations.
        if (i == 0) {
            (void)icon::get_size<icon::EntryChoice::Nearest32>(files, name, rec);
            (void)icon::exec<icon::EntryChoice::Nearest32>(files, name, icotest::kIgnoringCallbacks);
        }
        for (const char *op : {"size", "exec"}) {
            const std::string trigger = "bound " + std::to_string(i) + " " + op;
            files.bytes_read = 0;
            icon::ReadEnd end;
            CALLGRIND_ZERO_STATS;
            if (op[0] == 's')
                end = icon::get_size<icon::EntryChoice::Nearest32>(files, name, rec);
            else
                end = icon::exec<icon::EntryChoice::Nearest32>(files, name, icotest::kIgnoringCallbacks);
            CALLGRIND_DUMP_STATS_AT(trigger.c_str());
            std::fprintf(table, "%zu\t%s\t%llu\t%llu\t%d\t%s\n", i, op, (unsigned long long)files.bytes_read,
                         (unsigned long long)pixels, int(icon::host_result(end)), paths[i].c_str());
        }
    }
    return std::fclose(table) == 0 ? 0 : 1;
}
