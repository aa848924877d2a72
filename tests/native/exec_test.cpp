#include "forward_reader.h"
#include "memory_files.h"
#include "native_targets.h"
#include "png_checks.h"
#include "shared_checks.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace icotest;

// Every check in memory for both entry choices, each in the build of its plug-in.
TEST(ImageRead, InMemory)
{
    for (Pick pick : kPicks) {
        SCOPED_TRACE(pick_name(pick));
        MemoryTarget t(pick);
        check_exec_fixtures(t);
        check_exec_mask(t);
        check_exec_refusals(t);
        check_placed_deliveries(t);
        check_choice_cases(t);
        check_png_chunk_files(t);
        check_table_room(t);
    }
}

// Why each refusal ends, which the host sees only as 0: the size, a row too
// long for the buffer, no icon directory, no bitmap depth, a header of
// another size, a failed read and no memory are each told apart.
TEST(ImageRead, WhyEachRefusalEnds)
{
    using icon::ReadEnd;
    struct Case {
        Pick pick;
        std::string fixture;
        ReadEnd want;
    };
    const Case cases[] = {
        {Pick::First, "16x16", ReadEnd::RefusedSize},
        {Pick::First, "width0", ReadEnd::RefusedSize},
        {Pick::First, "overlong_row", ReadEnd::RefusedDepth},
        {Pick::First, "png", ReadEnd::RefusedPng},
        {Pick::First, "png count 2", ReadEnd::RefusedPng},
        {Pick::First, "png count 16", ReadEnd::RefusedPng},
        {Pick::First, "7 bits", ReadEnd::RefusedDepth},
        {Pick::First, "only a directory entry", ReadEnd::RefusedDepth},
        {Pick::Nearest32, "idType 3", ReadEnd::NotAnIcon},
        {Pick::Nearest32, "idCount 0", ReadEnd::NotAnIcon},
        {Pick::Nearest32, "an animated cursor", ReadEnd::NotAnIcon},
        {Pick::Nearest32, "32 x 32 at 2 bits", ReadEnd::RefusedDepth},
        {Pick::Nearest32, "48 x 48 at 2 bits", ReadEnd::RefusedDepth},
        {Pick::Nearest32, "16 x 16 whose header says 24 wide", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "16 x 16 whose header says 24 high", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "32 x 32 whose header says 48 high", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "a 12-byte header", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "a 64-byte header", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "32 x 32 cut inside its header", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "a 124-byte header cut by the file's end", ReadEnd::RefusedBitmap},
        {Pick::Nearest32, "32 x 32 with biCompression 65536", ReadEnd::RefusedCompression},
        {Pick::Nearest32, "16 x 16 with biCompression 2147483648", ReadEnd::RefusedCompression},
        {Pick::Nearest32, "16 x 16 with biCompression 3", ReadEnd::RefusedCompression},
        {Pick::Nearest32, "32 x 32 with biCompression 3", ReadEnd::RefusedCompression},
        {Pick::Nearest32, "48 x 48 with biCompression 1", ReadEnd::RefusedCompression},
    };
    std::vector<Fixture> all = refused_fixtures(), nearest = nearest_refused_fixtures();
    all.insert(all.end(), nearest.begin(), nearest.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(pick_trace(c.pick, c.fixture));
        const auto f = std::find_if(all.begin(), all.end(), [&](const Fixture &x) { return x.name == c.fixture; });
        ASSERT_NE(f, all.end());
        MemoryTarget t(c.pick);
        run_exec(t, t.put("f.ico", f->file), f->file);
        EXPECT_EQ(end_name(t.exec_end), end_name(c.want));
    }
    const Bytes icon = icon_file(image_at_depth(8)), fitted = icon_file(image_at_depth(8, 48));
    for (Pick pick : kPicks) {
        SCOPED_TRACE(pick_name(pick));
        MemoryTarget failing(pick); // in the table, behind a whole directory and header
        failing.files.largest_read = 100;
        failing.files.failing_read = 1;
        run_exec(failing, failing.put("f.ico", icon), icon);
        EXPECT_EQ(end_name(failing.exec_end), end_name(ReadEnd::ReadFailed));
        MemoryTarget missing(pick);
        run_exec(missing, missing.missing_path(), icon);
        EXPECT_EQ(end_name(missing.exec_end), end_name(ReadEnd::NotOpened));
    }
    // icoread-any32.dll also tells a failed first read from a file that is no icon.
    MemoryTarget first_read(Pick::Nearest32);
    first_read.files.failing_read = 0;
    run_exec(first_read, first_read.put("f.ico", icon), icon);
    EXPECT_EQ(end_name(first_read.exec_end), end_name(ReadEnd::ReadFailed));
    MemoryTarget no_memory(Pick::Nearest32);
    no_memory.files.failing_allocation = 0;
    run_exec(no_memory, no_memory.put("f.ico", fitted), fitted);
    EXPECT_EQ(end_name(no_memory.exec_end), end_name(ReadEnd::NoMemory));
}

// The size query's reasons likewise: a read that fails while the directory
// is read is no file without an icon directory.
TEST(SizeQuery, WhyEachEnds)
{
    using icon::ReadEnd;
    const Bytes icon = icon_file(image_at_depth(8)), other_type = [&] {
        Bytes f = icon;
        f[2] = 3; // idType: neither an icon's nor a cursor's
        return f;
    }();
    struct Case {
        Pick pick;
        std::string name;
        const Bytes *file;
        int failing_read;
        ReadEnd want;
    };
    const Case cases[] = {
        {Pick::First, "an icon", &icon, -1, ReadEnd::Read},
        {Pick::First, "the first read fails", &icon, 0, ReadEnd::ReadFailed},
        {Pick::Nearest32, "an icon", &icon, -1, ReadEnd::Read},
        {Pick::Nearest32, "idType 3", &other_type, -1, ReadEnd::NotAnIcon},
        {Pick::Nearest32, "the first read fails", &icon, 0, ReadEnd::ReadFailed},
        {Pick::Nearest32, "a read in the directory fails", &icon, 1, ReadEnd::ReadFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(pick_trace(c.pick, c.name));
        MemoryTarget t(c.pick);
        t.files.largest_read = 10; // the directory takes three reads
        t.files.failing_read = c.failing_read;
        SizeRecord rec;
        (void)t.get_size(t.put("f.ico", *c.file), &rec);
        EXPECT_EQ(end_name(t.size_end), end_name(c.want));
    }
    MemoryTarget missing(Pick::Nearest32);
    SizeRecord rec;
    (void)missing.get_size(missing.missing_path(), &rec);
    EXPECT_EQ(end_name(missing.size_end), end_name(ReadEnd::NotOpened));
}

TEST(ImageRead, RealFilesThroughTheExport)
{
    PosixTarget t;
    check_exec_fixtures(t);
    check_exec_refusals(t);
    check_placed_deliveries(t);
    check_choice_cases(t);
    check_png_chunk_files(t);
    check_table_room(t);
}

// Under Valgrind the sweeps take every few lengths rather than every one.
static size_t sweep_step()
{
    const char *s = std::getenv("ICOREAD_SWEEP_STEP");
    return s ? std::max(1, std::atoi(s)) : 1;
}

// Every length of a small file; of a large one, every length near its start,
// its image and its end, and a sample of the bytes passed over between.
static std::vector<size_t> sweep_lengths(const Bytes &file, Pick pick)
{
    constexpr size_t kNear = 4096;
    const size_t image = size_t(model_layout(file, pick).header);
    auto near = [&](size_t n) {
        return n < kNear || (n + kNear > image && n < image + kNear) || n + kNear > file.size();
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= file.size(); n += sweep_step())
        if (file.size() <= 4 * kNear || near(n) || n % 997 == 0)
            lengths.push_back(n);
    return lengths;
}

TEST(ImageRead, EveryTruncation)
{
    std::vector<Fixture> all = accepted_fixtures();
    for (const std::vector<Fixture> &more : {refused_fixtures(), choice_fixtures()})
        all.insert(all.end(), more.begin(), more.end());
    for (const std::vector<Fixture> &more : {nearest_refused_fixtures()})
        all.insert(all.end(), more.begin(), more.end());
    for (Pick pick : kPicks)
        for (const Fixture &f : all) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            MemoryTarget t(pick);
            check_truncations(t, f.file, sweep_lengths(f.file, pick));
        }
}

TEST(ImageRead, ShortAndFailingReads)
{
    std::vector<Fixture> all = accepted_fixtures(), choices = choice_fixtures();
    all.insert(all.end(), choices.begin(), choices.end());
    for (Pick pick : kPicks)
        for (const Fixture &f : all) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            for (uint32_t piece : {1u, 3u, 62u, 100u, 1000u}) {
                MemoryTarget t(pick);
                t.files.largest_read = piece;
                EXPECT_EQ(compare(run_exec(t, t.put("f.ico", f.file), f.file), model_exec(f.file, pick)), "")
                    << "pieces of " << piece;
                EXPECT_TRUE(t.files.all_closed());
            }
            // A failed read ends the read; one the read does not make changes nothing.
            const int reads = reads_made(pick, f.file, 100, false);
            for (int failing : {0, 1, 5}) {
                if (failing < reads) {
                    EXPECT_EQ(failed_exec(pick, f.file, 100, failing), "") << "read " << failing << " fails";
                    continue;
                }
                MemoryTarget t(pick);
                t.files.largest_read = 100;
                t.files.failing_read = failing;
                EXPECT_EQ(compare(run_exec(t, t.put("f.ico", f.file), f.file), model_exec(f.file, pick)), "")
                    << "read " << failing << " is not made";
                EXPECT_TRUE(t.files.all_closed());
            }
        }
}

// A depth no bitmap has is refused on the header, however long its rows: at
// 8,000 bits they would exactly fill the buffer. None of them is read.
TEST(ImageRead, NoRowsOfADepthNoBitmapHas)
{
    IconImage fits = image_at_depth(32);
    fits.bit_count = 8000; // 32,000-byte rows
    Bytes file = icon_file(fits);
    for (Pick pick : kPicks) {
        SCOPED_TRACE(pick_name(pick));
        MemoryTarget t(pick);
        const Delivery d = run_exec(t, t.put("f.ico", file), file);
        EXPECT_EQ(d.result, 0);
        EXPECT_TRUE(d.calls.empty()) << "have " << d.calls.size() << " callbacks, want none";
        EXPECT_EQ(end_name(t.exec_end), end_name(icon::ReadEnd::RefusedDepth));
        EXPECT_EQ(t.files.calls(), 3) << "open, the first read, close";
    }
}

// One read for a whole small icon, as few as reading the file whole, however
// many images it holds; an image that lies past the end costs the read that
// finds the end, and one further in costs a read per buffer passed over.
TEST(ImageRead, FileCalls)
{
    std::vector<Fixture> all = accepted_fixtures(), choices = choice_fixtures();
    all.insert(all.end(), choices.begin(), choices.end());
    for (Pick pick : kPicks) {
        for (const Fixture &f : all) {
            SCOPED_TRACE(pick_trace(pick, f.name));
            MemoryTarget t(pick);
            run_exec(t, t.put("f.ico", f.file), f.file);
            EXPECT_EQ(t.files.opens, 1);
            // A PNG image's reads end where its decoder stops, which the model does not know.
            if (f.file.size() <= kRowBuffer && !model_layout(f.file, pick).other_format())
                EXPECT_EQ(t.files.reads, image_read_reads_at_most(f.file, pick));
            else
                EXPECT_LE(t.files.reads, image_read_reads_at_most(f.file, pick));
            EXPECT_EQ(t.files.closes, 1);
            Bytes cut = prefix(f.file, 61); // ends inside the header
            MemoryTarget short_file(pick);
            run_exec(short_file, short_file.put("f.ico", cut), cut);
            if (!refused_on_the_directory(cut, pick))
                EXPECT_EQ(short_file.files.calls(), 4) << "open, read, the read that finds the end, close";
            else
                EXPECT_EQ(short_file.files.calls(), 3) << "refused on the directory alone";
        }
        for (const Fixture &f : refused_fixtures()) {
            MemoryTarget t(pick);
            run_exec(t, t.put("f.ico", f.file), f.file);
            // A file that ends before the header costs the read that finds its end.
            EXPECT_EQ(t.files.calls(), header_within(f.file, pick) ? 3 : 4) << f.name;
        }
    }
}

// The directory is read through the read-ahead buffer, not a call per entry:
// an icon of 100 entries whose chosen image lies in the buffer costs open,
// read and close, in both reading operations.
TEST(ImageRead, HundredEntriesInOneRead)
{
    std::vector<IconImage> images(99, image_at_depth(1, 16));
    images.push_back(image_at_depth(4));
    const Bytes file = icon_file(images);
    ASSERT_LT(file.size(), kRowBuffer);
    for (Pick pick : kPicks) {
        SCOPED_TRACE(pick_name(pick));
        MemoryTarget t(pick);
        const std::string path = t.put("f.ico", file);
        const Delivery d = run_exec(t, path, file);
        EXPECT_EQ(d.result, pick == Pick::First ? 0 : 1) << "icoread-any32.dll reads the last entry's image";
        EXPECT_EQ(compare(d, model_exec(file, pick)), "");
        EXPECT_EQ(t.files.calls(), 3);
        HostWord result = 0;
        query_size(t, path, &result);
        EXPECT_EQ(t.files.calls(), 6);
    }
}

// A host may read a whole 256-entry table from the table pointer. An image
// whose table would lie within 1,024 bytes of the buffer's end is moved to its
// front first, whether the image fits the buffer or runs past it; the
// recording callbacks read that room, which AddressSanitizer checks.
TEST(ImageRead, TableRoomNearTheEndOfTheBuffer)
{
    IconImage fits = image_at_depth(1), in_steps = image_at_depth(32);
    in_steps.clr_used = in_steps.table_entries = 256; // 1,024 bytes of table, then 4,096 of rows
    for (const IconImage &first : {fits, in_steps}) {
        SCOPED_TRACE(std::to_string(first.bit_count) + " bpp");
        IconImage other;
        other.body = Bytes(31200 - 38, 0x33); // the first image's header then starts at 31,200
        Bytes file = icon_file({first, other}, {1, 0});
        ASSERT_EQ(model_layout(file).header, 31200u);
        MemoryTarget t;
        EXPECT_EQ(compare(run_exec(t, t.put("f.ico", file), file), model_exec(file)), "");
        EXPECT_EQ(t.files.reads, first.bit_count == 1 ? 1 : 2) << "the image runs past the buffer or not";
    }
}

// Once a PNG image is complete nothing behind the IDAT chunk it completes in
// is read: a stream that goes on for 400 KB after a 1 x 1 image, in IDAT
// chunks of 8 KiB as libpng writes them, costs the one read of its first
// bytes, as a PNG file and as an icon's entry, however much more it claims.
TEST(ImageRead, NothingReadAfterAPngImage)
{
    PngSpec spec;
    spec.width = spec.height = 1;
    spec.level = 0; // stored blocks: the bytes after the image are in the file
    spec.idat_sizes.assign(48, 8192);
    spec.after_image.resize(400000);
    for (size_t i = 0; i < spec.after_image.size(); i++)
        spec.after_image[i] = uint8_t(i * 0x9E3779B1u >> 24);
    const Bytes png = build_png(spec).file();
    IconImage entry;
    entry.width = entry.height = 1;
    entry.body = png;
    const std::pair<const char *, Bytes> files[] = {{"a PNG file", png}, {"an icon's PNG entry", icon_file(entry)}};
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        MemoryTarget t(Pick::Nearest32);
        EXPECT_EQ(run_exec(t, t.put("f.ico", file), file).result, 1) << end_name(t.exec_end);
        EXPECT_EQ(t.files.reads, 1) << "reads of a " << file.size() << "-byte file";
        EXPECT_TRUE(t.files.all_closed());
    }
}

namespace
{

// A reading buffer full of bytes left from before, as the stack holds them.
struct StainedBuffer {
    uint8_t bytes[icon::kRowBufferBytes];
    StainedBuffer() { std::fill(std::begin(bytes), std::end(bytes), uint8_t(0xEE)); }
};

Bytes bytes_of(icon::ByteView v)
{
    return v.data() ? Bytes(v.data(), v.data() + v.size()) : Bytes();
}

} // namespace

// The reader's promises over a short file, in a buffer of other bytes: zeros
// past the end wherever it shows bytes (take, peek, the room behind a
// take), and only the file's bytes from the calls that promise them, however
// many zeros were handed out, given back or added since.
TEST(ForwardReader, ZerosPastTheEndAndNoneForTheFile)
{
    MemoryFiles files;
    files.files["short"] = {1, 2, 3, 4, 5};
    {
        auto buf = std::make_unique<StainedBuffer>();
        icon::Reader r(files, "short", buf->bytes);
        EXPECT_EQ(bytes_of(r.peek(8)), (Bytes{1, 2, 3, 4, 5, 0, 0, 0})) << "peek";
        EXPECT_EQ(bytes_of(r.take(2)), (Bytes{1, 2}));
        EXPECT_TRUE(r.took_from_file());
        const icon::ByteView roomy = r.take(1, 16);
        EXPECT_EQ(Bytes(roomy.data(), roomy.data() + 16), (Bytes{3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << "the room behind a take";
        EXPECT_TRUE(r.took_from_file());
        EXPECT_EQ(bytes_of(r.take(3)), (Bytes{4, 5, 0}));
        EXPECT_FALSE(r.took_from_file()) << "a zero past the end was taken";
        // More zeros handed out than are held: none of the file is left.
        EXPECT_EQ(r.take_in_file(1).data(), nullptr);
        EXPECT_EQ(r.take_piece(100).data(), nullptr);
        EXPECT_FALSE(r.skip_in_file(1));
    }
    {
        // Zeros held, given back, then more added behind them: all are still zeros.
        auto buf = std::make_unique<StainedBuffer>();
        icon::Reader r(files, "short", buf->bytes);
        (void)r.take(8);
        r.give_back(8);
        EXPECT_EQ(bytes_of(r.take(10)), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0}));
        r.give_back(10);
        EXPECT_EQ(r.take_in_file(6).data(), nullptr);
        EXPECT_EQ(bytes_of(r.take_in_file(5)), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(r.take_piece(100).data(), nullptr);
    }
    EXPECT_TRUE(files.all_closed());
}
