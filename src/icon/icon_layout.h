/* The icon file as the plug-in reads it: directory header, first entry, and
 * the bitmap that is taken to follow that entry directly, at offset 22. */
#ifndef ICON_LAYOUT_H
#define ICON_LAYOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ICON_DIR_BYTES = 6,            /* ICONDIR */
    ICON_ENTRY_BYTES = 16,         /* ICONDIRENTRY */
    ICON_BITMAP_HEADER_BYTES = 40, /* BITMAPINFOHEADER */
    ICON_PREFIX_BYTES = ICON_DIR_BYTES + ICON_ENTRY_BYTES + ICON_BITMAP_HEADER_BYTES,
    ICON_TABLE_MAX_ENTRIES = 256,
    ICON_TABLE_ENTRY_BYTES = 4, /* RGBQUAD */
    ICON_ROW_BUFFER_BYTES = 32000,
    ICON_EXEC_SIDE = 32 /* the only size the image read accepts */
};

/* Fields of the directory entry that are read. */
enum { ICON_ENTRY_WIDTH = 0, ICON_ENTRY_HEIGHT = 1, ICON_ENTRY_COLOR_COUNT = 2 };

/* Bytes of one stored row: whole 32-bit words, quotient truncated. */
uint32_t icon_stride(uint32_t bits_per_pixel, uint32_t width);

/* Bits per pixel from the entry's colour count alone: 1 for 2, 4 for 8 and 16,
 * otherwise 0 and the bitmap header decides. */
uint32_t icon_bpp_from_count(uint8_t color_count);

/* biBitCount of a bitmap header, unsigned. */
uint32_t icon_bitmap_bit_count(const uint8_t *bitmap_header);

typedef struct IconLayout {
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t table_bytes;
} IconLayout;

/* Reads the 62-byte prefix: directory, first entry, bitmap header. */
IconLayout icon_layout_from_prefix(const uint8_t *prefix);

#ifdef __cplusplus
}
#endif

#endif
