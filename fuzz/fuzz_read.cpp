// Arbitrary file contents through both reading operations, under both
// plug-ins' entry choices in memory and icoread.dll's exports on a real file,
// checked against what a host may rely on: results 0 or 1, no callback on a
// refusal, exactly the callbacks and bytes of the layout (zeros past the end)
// or the shape of a fitted image, the first 12 bytes of the size record
// untouched, and the file closed and memory given back on every path.
#include "icon_model.h"
#include "memory_files.h"
#include "native_targets.h"
#include "recorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace icotest;

static void fail(const char *what, const std::string &detail = "")
{
    std::fprintf(stderr, "fuzz_read: %s %s\n", what, detail.c_str());
    std::abort();
}

// The largest block each path of the image read takes, from its parts. A
// bitmap is held whole as stored, 256 x 256 at 32 bits with its mask, beside
// its table and one decoded row. The fitter keeps 64-bit sums for each of the
// 32 x 32 pixels, a span for each of up to 1,024 source columns and its
// output. The PNG decoder holds a palette, two of the widest scanlines (1,024
// pixels at 64 bits, behind their filter bytes) and one row of pixels; zlib its
// state and a window of at most 32 KiB, the state being the smaller.
constexpr uint32_t kBitmapBlock = 256 * 256 * 4 + 256 * 32 + 1024 + 256 * 4;
constexpr uint32_t kFitterBlock = 32 * 32 * 4 * 8 + 1024 * 4 + 32 * 32 * 4;
constexpr uint32_t kPngDecoderBlock = 1024 + 2 * (1 + 1024 * 8) + 1024 * 4;
constexpr uint32_t kInflateWindow = 1u << 15;
constexpr uint32_t most(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}
constexpr uint32_t kLargestBitmapReadBlock = most(kBitmapBlock, kFitterBlock);
constexpr uint32_t kLargestPngReadBlock = most(kFitterBlock, most(kPngDecoderBlock, kInflateWindow));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes file(data, data + size);
    // Some inputs also arrive in small pieces, to drive the refill path.
    const uint32_t largest_read = size % 5 == 0 ? 1 + uint32_t(size % 97) : ~0u;

    // Both plug-ins' entry choices, in memory.
    for (Pick pick : kPicks) {
        MemoryTarget t(pick);
        t.files.files["f.ico"] = file;
        t.files.largest_read = largest_read;
        SizeRecord rec;
        std::memset(&rec, 0xFF, sizeof rec);
        HostWord r = t.get_size("f.ico", &rec);
        if (r != model_size_result(file, pick))
            fail("size query result", std::to_string(r));
        for (int i = 0; i < 12; i++)
            if (rec.hostArea[i] != 0xFF)
                fail("size query wrote hostArea");
        SizeReport have = size_of(rec);
        if (!(have == model_size(file, pick)))
            fail(pick_name(pick).c_str(),
                 "size: have " + describe(have) + ", want " + describe(model_size(file, pick)));
        if (!t.files.all_closed())
            fail("size query left the file open");

        Delivery d = record_exec(
            file, [&](const ExecCallbacks *cb) { return t.exec("f.ico", cb); }, true, pick);
        if (d.result != 0 && d.result != 1)
            fail("image read result", std::to_string(d.result));
        if (d.result == 0 && !d.calls.empty())
            fail("callbacks on a refusal");
        std::string diff = compare(d, model_exec(file, pick));
        if (!diff.empty())
            fail(pick_name(pick).c_str(), "delivery: " + diff);
        if (!t.files.all_closed() || t.files.opens != t.files.closes)
            fail("image read left the file open or memory taken");
        // A PNG image never needs room for a whole picture, however large.
        const uint32_t bound = model_layout(file, pick).other_format() ? kLargestPngReadBlock : kLargestBitmapReadBlock;
        if (t.files.largest_block > bound)
            fail("a block larger than the image read needs", std::to_string(t.files.largest_block));
    }

    // The same bytes as a real file through the exports and the POSIX file layer.
    static const char *dir = std::getenv("ICOREAD_FUZZ_DIR");
    static const std::string path =
        std::string(dir ? dir : "/tmp") + "/icoread-fuzz-" + std::to_string(getpid()) + ".ico";
    static const int cleanup = std::atexit([] { unlink(path.c_str()); });
    (void)cleanup;
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || write(out, data, size) != ssize_t(size) || close(out) != 0)
        fail("cannot write", path);
    // A leaked descriptor would take the lowest free number.
    int lowest_free = open("/dev/null", O_RDONLY);
    close(lowest_free);
    SizeRecord rec;
    std::memset(&rec, 0xFF, sizeof rec);
    if (ReadFileGetSize(0, path.c_str(), &rec) != 1 || !(size_of(rec) == model_size(file)))
        fail("size query through the export");
    for (int i = 0; i < 12; i++)
        if (rec.hostArea[i] != 0xFF)
            fail("the export wrote hostArea");
    Delivery e = record_exec(file, [&](const ExecCallbacks *cb) { return ReadFileExec(0, path.c_str(), 0, 0, 0, cb); });
    if (!compare(e, model_exec(file)).empty())
        fail("delivery through the export", compare(e, model_exec(file)));
    int probe = open("/dev/null", O_RDONLY);
    close(probe);
    if (lowest_free < 0 || probe != lowest_free)
        fail("an export left a descriptor open");

    MemoryFiles files;
    SizeRecord untouched;
    std::memset(&untouched, 0xFF, sizeof untouched);
    if (icon::get_size(files, "missing", untouched) != icon::ReadEnd::NotOpened ||
        icon::exec(files, "missing", kRecordingCallbacks) != icon::ReadEnd::NotOpened)
        fail("a missing file read");
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&untouched);
    for (size_t i = 0; i < sizeof untouched; i++)
        if (bytes[i] != 0xFF)
            fail("a missing file wrote the size record");
    return 0;
}
