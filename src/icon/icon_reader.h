/* A forward-only reader over a caller's buffer. It owns the open file and is
 * the only code that reads it: it fills the buffer with as few calls as it can,
 * keeps asking until a request is met or the file has no more, and makes every
 * byte past the end of the file read as 0. */
#ifndef ICON_READER_H
#define ICON_READER_H

#include "icon_file.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IconReader {
    const IconFileOps *ops;
    int32_t file;
    uint8_t *buf;
    uint32_t cap;
    uint32_t pos; /* next byte to hand out */
    uint32_t end; /* one past the last byte held */
    int at_end;   /* the file has given all it has */
} IconReader;

/* 0 when the file does not open; the reader then holds nothing to close. */
int icon_reader_open(IconReader *r, const IconFileOps *ops, const char *path, uint8_t *buf, uint32_t cap);

/* The next n bytes of the file (n <= cap), valid until the next take. */
const uint8_t *icon_reader_take(IconReader *r, uint32_t n);

void icon_reader_close(IconReader *r);

#ifdef __cplusplus
}
#endif

#endif
