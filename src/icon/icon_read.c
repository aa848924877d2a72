#include "icon_read.h"

#include "icon_layout.h"
#include "icon_reader.h"

HostWord icon_get_size(const IconFileOps *files, const char *path, SizeRecord *size)
{
    uint8_t buf[ICON_PREFIX_BYTES];
    IconReader r;
    if (!icon_reader_open(&r, files, path, buf, sizeof buf))
        return 0;
    const uint8_t *entry = icon_reader_take(&r, ICON_DIR_BYTES + ICON_ENTRY_BYTES) + ICON_DIR_BYTES;
    size->sizeFlag = 1;
    size->width = entry[ICON_ENTRY_WIDTH];
    size->height = entry[ICON_ENTRY_HEIGHT];
    uint32_t bpp = icon_bpp_from_count(entry[ICON_ENTRY_COLOR_COUNT]);
    if (bpp == 0)
        bpp = icon_bitmap_bit_count(icon_reader_take(&r, ICON_BITMAP_HEADER_BYTES));
    size->bitsPerPixel = (HostWord)bpp;
    icon_reader_close(&r);
    return 1;
}

/* Opacity of four pixels from one nibble of a mask byte. Mask bit 1 is
 * transparent, and the most significant bit is the leftmost pixel. */
static const uint8_t nibble_opacity[16][4] = {
    {255, 255, 255, 255}, {255, 255, 255, 0}, {255, 255, 0, 255}, {255, 255, 0, 0},
    {255, 0, 255, 255},   {255, 0, 255, 0},   {255, 0, 0, 255},   {255, 0, 0, 0},
    {0, 255, 255, 255},   {0, 255, 255, 0},   {0, 255, 0, 255},   {0, 255, 0, 0},
    {0, 0, 255, 255},     {0, 0, 255, 0},     {0, 0, 0, 255},     {0, 0, 0, 0},
};

/* width is a multiple of 8: the read only accepts 32. */
static void mask_to_opacity(const uint8_t *mask, uint8_t *opacity, uint32_t width)
{
    for (uint32_t x = 0; x < width; x += 8) {
        uint8_t bits = mask[x >> 3];
        __builtin_memcpy(opacity + x, nibble_opacity[bits >> 4], 4);
        __builtin_memcpy(opacity + x + 4, nibble_opacity[bits & 15], 4);
    }
}

HostWord icon_exec(const IconFileOps *files, const char *path, const ExecCallbacks *callbacks)
{
    /* The row buffer also holds what is read ahead, so a small icon costs one read. */
    uint8_t rows[ICON_ROW_BUFFER_BYTES];
    uint8_t opacity[ICON_EXEC_SIDE];
    IconReader r;
    if (!icon_reader_open(&r, files, path, rows, sizeof rows))
        return 0;
    const IconLayout l = icon_layout_from_prefix(icon_reader_take(&r, ICON_PREFIX_BYTES));
    const uint32_t color_stride = icon_stride(l.bits_per_pixel, l.width);
    const uint32_t mask_stride = icon_stride(1, l.width);
    /* An over-long row is most often a PNG-compressed entry, whose signature
     * reads as a huge bit count; such rows would not fit the buffer. */
    if (l.width != ICON_EXEC_SIDE || l.height != ICON_EXEC_SIDE || color_stride > ICON_ROW_BUFFER_BYTES) {
        icon_reader_close(&r);
        return 0;
    }
    const HostWord last_x = (HostWord)l.width - 1;
    if (l.table_bytes > 0)
        callbacks->PaletteProc(icon_reader_take(&r, l.table_bytes), 0);
    for (uint32_t i = 0; i < l.height; i++)
        callbacks->RowProc((HostWord)(l.height - 1 - i), 0, last_x, icon_reader_take(&r, color_stride), 0);
    for (uint32_t i = 0; i < l.height; i++) {
        mask_to_opacity(icon_reader_take(&r, mask_stride), opacity, l.width);
        callbacks->MaskRowProc((HostWord)(l.height - 1 - i), 0, last_x, opacity, 0, 1);
    }
    icon_reader_close(&r);
    return 1;
}
