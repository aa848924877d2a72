/*
 * Derives an icon's depth and colour-table size from the file's leading bytes, the entry's colour
 * count taking precedence over the bitmap header, and computes padded row lengths.
 */
#include "icon_layout.h"

enum { BMP_BIT_COUNT = 14, BMP_CLR_USED = 32 };

static uint32_t le16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t icon_stride(uint32_t bits_per_pixel, uint32_t width)
{
    /* Rounds up to whole 32-bit units: 33 pixels at 1 bit give 64 / 32 * 4 = 8 bytes. */
    return (bits_per_pixel * width + 31) / 32 * 4;
}

uint32_t icon_bpp_from_count(uint8_t color_count)
{
    switch (color_count) {
    case 2:
        return 1;
    case 8: /* read like 16: old writers stored 8 for 16-colour icons */
    case 16:
        return 4;
    default:
        return 0;
    }
}

uint32_t icon_bitmap_bit_count(const uint8_t *bitmap_header)
{
    return le16(bitmap_header + BMP_BIT_COUNT);
}

/* Sized the way Windows sizes the colour table of the bitmap in an icon, so
 * the rows start where the system finds them. */
static uint32_t table_entries(uint32_t bits_per_pixel, uint32_t clr_used)
{
    /* A stated count wins at any depth, even 24 bits; the cap bounds the table size a corrupt
       header can ask for. */
    if (clr_used != 0)
        return clr_used < ICON_TABLE_MAX_ENTRIES ? clr_used : ICON_TABLE_MAX_ENTRIES;
    /* The range check also keeps the shift defined, as a header's depth can reach 65,535. */
    if (bits_per_pixel >= 1 && bits_per_pixel <= 8)
        return 1u << bits_per_pixel;
    return 0;
}

IconLayout icon_layout_from_prefix(const uint8_t *prefix)
{
    const uint8_t *entry = prefix + ICON_DIR_BYTES;
    const uint8_t *bmp = entry + ICON_ENTRY_BYTES;
    IconLayout l;
    l.width = entry[ICON_ENTRY_WIDTH];
    l.height = entry[ICON_ENTRY_HEIGHT];
    l.bits_per_pixel = icon_bpp_from_count(entry[ICON_ENTRY_COLOR_COUNT]);
    /* A colour count of 16 settles 4 bits and 16 table entries, whatever the header says. */
    if (l.bits_per_pixel != 0)
        l.table_bytes = (1u << l.bits_per_pixel) * ICON_TABLE_ENTRY_BYTES;
    else {
        l.bits_per_pixel = icon_bitmap_bit_count(bmp);
        l.table_bytes = table_entries(l.bits_per_pixel, le32(bmp + BMP_CLR_USED)) * ICON_TABLE_ENTRY_BYTES;
    }
    return l;
}
