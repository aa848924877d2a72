// Reference host: loads a reader plug-in as the host application does, prints
// what it says about itself and its format, queries the size of each icon,
// reads it through the callbacks and shows the picture.
//
//   icohost [--png FILE] [--preview | --no-preview] PLUGIN.dll [ICON ...]
#include "icoread.h"

#include <windows.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Text waits here as UTF-8 until flush() writes it. say() only appends, so main calls flush() at
// the end of every path that has queued something.
std::string out;

void say(const std::string &s)
{
    out += s;
}

void flush()
{
    // GetConsoleMode succeeds only on a console handle. A console gets UTF-16 through
    // WriteConsoleW, so the text does not depend on its output code page; a pipe or file gets the
    // UTF-8 bytes as they are.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        int n = MultiByteToWideChar(CP_UTF8, 0, out.data(), int(out.size()), nullptr, 0);
        std::wstring w(size_t(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, out.data(), int(out.size()), &w[0], n);
        DWORD done = 0;
        WriteConsoleW(h, w.data(), DWORD(w.size()), &done, nullptr);
    } else {
        DWORD done = 0;
        WriteFile(h, out.data(), DWORD(out.size()), &done, nullptr);
    }
    out.clear();
}

// Converts text in code page cp to UTF-8 by way of UTF-16, since Windows has no direct conversion.
// Each step calls the API twice, first for the length and then for the text. If the first
// measurement fails, the bytes come back unchanged.
std::string from_code_page(const char *s, UINT cp)
{
    int n = MultiByteToWideChar(cp, 0, s, -1, nullptr, 0);
    if (n <= 0)
        return s;
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(cp, 0, s, -1, &w[0], n);
    int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string u(size_t(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &u[0], m, nullptr, nullptr);
    // A source length of -1 makes both counts include the terminator, so it is dropped here: "abc"
    // gives m = 4 and keeps 3 bytes.
    u.resize(size_t(m > 0 ? m - 1 : 0));
    return u;
}

template <class Fn> Fn resolve(HMODULE m, const char *name)
{
    // A missing export gives null, which survives both casts, so main can test the result before
    // calling it.
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// What the callbacks deliver, kept for rebuilding the picture.
struct Delivery {
    // The callbacks write into this one global. main replaces it before each icon and must set
    // row_bytes and palette_bytes before calling exec, because the callbacks receive bare pointers
    // and take their copy lengths from here.
    std::vector<unsigned char> palette;
    bool has_palette = false;
    // Here 32 is a count: 32 empty vectors each, indexed by y.
    std::vector<std::vector<unsigned char>> rows{32}, opacity{32};
    size_t row_bytes = 0;
    size_t palette_bytes = 0;
    int row_calls = 0, mask_calls = 0;
} delivery;

HostWord ICOREAD_CALL on_row(HostWord y, HostWord, HostWord, const unsigned char *row, HostWord)
{
    // Counted even when y is out of range and the row is dropped; main later accepts only a total
    // of exactly 32.
    delivery.row_calls++;
    if (y >= 0 && y < 32)
        delivery.rows[size_t(y)].assign(row, row + delivery.row_bytes);
    return 1;
}

HostWord ICOREAD_CALL on_mask(HostWord y, HostWord first, HostWord last, const unsigned char *opacity, HostWord,
                              HostWord)
{
    delivery.mask_calls++;
    // Only a mask row covering the full span 0 to 31 is kept, one opacity byte a pixel.
    if (y >= 0 && y < 32 && first == 0 && last == 31)
        delivery.opacity[size_t(y)].assign(opacity, opacity + 32);
    return 1;
}

HostWord ICOREAD_CALL on_palette(const unsigned char *table, HostWord)
{
    delivery.has_palette = true;
    delivery.palette.assign(table, table + delivery.palette_bytes);
    // Zero-filled to 256 entries of 4 bytes, so the largest index an 8-bit pixel can hold stays
    // inside the table.
    delivery.palette.resize(1024);
    return 1;
}

// The table's length is not passed; a pixel can index 2^bpp entries of it.
size_t palette_bytes_for(int bpp)
{
    // 4 bits give 4 << 4 = 64 bytes and 8 bits give 1024. Deeper images give 0, so on_palette then
    // copies nothing from the table.
    return bpp >= 1 && bpp <= 8 ? size_t(4) << bpp : 0;
}

size_t row_bytes_for(int bpp)
{
    // Rows are padded to whole 32-bit words. At 1 bit, (32 + 31) / 32 * 4 = 4 bytes; at 24 bits,
    // 799 / 32 * 4 = 96.
    return size_t((bpp * 32 + 31) / 32 * 4);
}

unsigned bits_at(const std::vector<unsigned char> &row, int x, int bpp)
{
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8, so byte 1 is
    // shifted right by 4; x = 3 starts at bit 12 and is shifted by 0.
    int bit = x * bpp;
    unsigned byte = row[size_t(bit / 8)];
    return (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
}

// 32 x 32 RGBA, top row first.
std::vector<unsigned char> rebuild(int bpp)
{
    std::vector<unsigned char> rgba(32 * 32 * 4, 0);
    // A 32-bit picture whose alpha bytes are all zero would come out fully transparent, so its
    // alpha is used only if some pixel has a nonzero one. Otherwise the mask's opacity stands, as
    // at the other depths.
    bool any_alpha = false;
    if (bpp == 32)
        for (const auto &row : delivery.rows)
            for (size_t x = 0; x < 32; x++)
                any_alpha |= row[x * 4 + 3] != 0;
    for (int y = 0; y < 32; y++) {
        const auto &row = delivery.rows[size_t(y)];
        for (int x = 0; x < 32; x++) {
            unsigned char *p = &rgba[size_t(y * 32 + x) * 4];
            unsigned b = 0, g = 0, r = 0, a = delivery.opacity[size_t(y)][size_t(x)];
            if (bpp <= 8) {
                const unsigned char *q = &delivery.palette[bits_at(row, x, bpp) * 4];
                b = q[0], g = q[1], r = q[2];
            } else if (bpp == 16) {
                // Low byte first, five bits a colour with red on top. Scaling by 255 / 31 takes 31
                // to 255 and 16 to 131.
                unsigned v = row[size_t(x) * 2] | unsigned(row[size_t(x) * 2 + 1]) << 8;
                r = (v >> 10 & 31) * 255 / 31, g = (v >> 5 & 31) * 255 / 31, b = (v & 31) * 255 / 31;
            } else {
                size_t k = size_t(x) * size_t(bpp / 8);
                b = row[k], g = row[k + 1], r = row[k + 2];
                if (bpp == 32 && any_alpha)
                    a = row[k + 3];
            }
            p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b, p[3] = (unsigned char)a;
        }
    }
    return rgba;
}

// An RGBA PNG, compressed.
bool write_png(const char *path, const std::vector<unsigned char> &rgba, int w, int h)
{
    return stbi_write_png(path, w, h, 4, rgba.data(), w * 4) != 0;
}

// Two pixels a character cell, blended over a checkerboard so transparency shows.
void preview(const std::vector<unsigned char> &rgba)
{
    auto colour = [&](int x, int y, unsigned c[3]) {
        const unsigned char *p = &rgba[size_t(y * 32 + x) * 4];
        // Squares of 4 x 4 pixels alternate between two greys. A channel of 255 at alpha 128 over
        // 0x66 becomes (255 * 128 + 102 * 127) / 255 = 178.
        unsigned back = ((x / 4 + y / 4) & 1) ? 0x99 : 0x66;
        for (int i = 0; i < 3; i++)
            c[i] = (p[i] * p[3] + back * (255 - p[3])) / 255;
    };
    char buf[64];
    for (int y = 0; y < 32; y += 2) {
        say("    ");
        for (int x = 0; x < 32; x++) {
            unsigned top[3], bottom[3];
            colour(x, y, top);
            colour(x, y + 1, bottom);
            // The character is an upper half block: the foreground colours the upper pixel and the
            // background the lower, so 32 rows take 16 lines.
            std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um\xE2\x96\x80", top[0], top[1], top[2],
                          bottom[0], bottom[1], bottom[2]);
            say(buf);
        }
        // Colours are reset before the newline so that the last background does not run on into
        // later text.
        say("\x1b[0m\n");
    }
}

bool stdout_is_terminal()
{
    DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    return type == FILE_TYPE_CHAR;
}

} // namespace

int main(int argc, char **argv)
{
    const char *png_path = nullptr;
    // -1 means neither preview option was given; the type of standard output then decides.
    int show = -1;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        if (!std::strcmp(argv[i], "--png") && i + 1 < argc)
            png_path = argv[++i];
        else if (!std::strcmp(argv[i], "--preview"))
            show = 1;
        else if (!std::strcmp(argv[i], "--no-preview"))
            show = 0;
        else
            break;
    }
    // argc - i counts the plug-in as well, so 2 means one icon. More would overwrite the same PNG.
    if (i >= argc || (png_path && argc - i != 2)) {
        std::fprintf(stderr, "usage: icohost [--png FILE] [--preview | --no-preview] PLUGIN.dll [ICON ...]\n"
                             "       --png takes exactly one icon\n");
        return 2;
    }
    if (show < 0)
        show = stdout_is_terminal();

    HMODULE plugin = LoadLibraryA(argv[i]);
    if (!plugin) {
        std::fprintf(stderr, "icohost: cannot load %s (error %lu)\n", argv[i], GetLastError());
        return 1;
    }
    auto dll_info = resolve<ReadFileDllInfoFn>(plugin, "ReadFileDllInfo");
    auto info = resolve<ReadFileInfoFn>(plugin, "ReadFileInfo");
    auto init = resolve<ReadFileInitFn>(plugin, "ReadFileInit");
    auto get_size = resolve<ReadFileGetSizeFn>(plugin, "ReadFileGetSize");
    auto exec = resolve<ReadFileExecFn>(plugin, "ReadFileExec");
    // exec is left out of this test: a plug-in without ReadFileExec still gets its information and
    // icon sizes printed.
    if (!dll_info || !info || !init || !get_size) {
        std::fprintf(stderr, "icohost: %s is not a reader plug-in: an export is missing\n", argv[i]);
        return 1;
    }
    init();

    // Records zeroed and a little larger than the plug-in writes, as a host allocates them.
    std::vector<unsigned char> dll_record(64, 0);
    dll_info(0, reinterpret_cast<DllInfoRecord *>(dll_record.data()));
    const DllInfoRecord *d = reinterpret_cast<const DllInfoRecord *>(dll_record.data());
    // The extra zero byte ends the string even if the plug-in fills the whole field.
    char description[sizeof d->description + 1] = {0};
    std::memcpy(description, d->description, sizeof d->description);
    say("plug-in      " + from_code_page(description, 932) + "\n");

    FormatInfoRecord format;
    std::memset(&format, 0, sizeof format);
    info(0, &format);
    char line[600];
    std::snprintf(line, sizeof line, "format       %.255s (*.%.255s), flags %ld %ld %ld %ld\n", format.formatName,
                  format.extension, long(format.flags[0]), long(format.flags[1]), long(format.flags[2]),
                  long(format.flags[3]));
    say(line);
    flush();

    int status = 0;
    for (i++; i < argc; i++) {
        const char *path = argv[i];
        SizeRecord size;
        std::memset(&size, 0, sizeof size);
        if (!get_size(0, path, &size)) {
            say(std::string(path) + "\n    cannot be opened\n");
            flush();
            status = 1;
            continue;
        }
        std::snprintf(line, sizeof line, "%s\n    %ld x %ld, %ld bits per pixel\n", path, long(size.width),
                      long(size.height), long(size.bitsPerPixel));
        say(line);
        if (!exec) {
            flush();
            continue;
        }
        // Starting afresh keeps rows, palette and call counts of the previous icon out of this
        // one.
        delivery = Delivery();
        delivery.row_bytes = row_bytes_for(int(size.bitsPerPixel));
        delivery.palette_bytes = palette_bytes_for(int(size.bitsPerPixel));
        ExecCallbacks callbacks = {on_row, on_mask, on_palette};
        if (!exec(0, path, 0, 0, 0, &callbacks)) {
            if (size.width != 32 || size.height != 32)
                std::snprintf(line, sizeof line,
                              "    not read: the plug-in reads only 32 x 32 icons, and this one is %ld x %ld\n",
                              long(size.width), long(size.height));
            else
                std::snprintf(
                    line, sizeof line, "    not read: the plug-in does not hand over rows of %ld bits per pixel%s\n",
                    long(size.bitsPerPixel), size.bitsPerPixel == 21060 ? " (this is a PNG-compressed image)" : "");
            say(line);
            flush();
            // A refused icon leaves the exit status alone; only an icon that cannot be opened or a
            // PNG that cannot be written sets it to 1.
            continue;
        }
        int bpp = int(size.bitsPerPixel);
        bool known = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
        // exec succeeding is not enough: rebuild() indexes 32 colour rows, 32 mask rows and, up to
        // 8 bits, a palette.
        if (!known || delivery.row_calls != 32 || delivery.mask_calls != 32 || (bpp <= 8 && !delivery.has_palette)) {
            std::snprintf(line, sizeof line, "    read, but %d bits per pixel cannot be shown\n", bpp);
            say(line);
            flush();
            continue;
        }
        std::vector<unsigned char> rgba = rebuild(bpp);
        if (png_path) {
            if (write_png(png_path, rgba, 32, 32))
                say(std::string("    written to ") + png_path + "\n");
            else {
                say(std::string("    cannot write ") + png_path + "\n");
                status = 1;
            }
        }
        if (show)
            preview(rgba);
        flush();
    }
    flush();
    // Unloaded last, since the resolved function pointers point into the plug-in.
    FreeLibrary(plugin);
    return status;
}
