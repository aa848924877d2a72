/*
 * Serves consecutive pieces of a file out of the caller's buffer: take hands out bytes between pos
 * and end, reading more when too few are held. Open comes first, close last.
 */
#include "icon_reader.h"

int icon_reader_open(IconReader *r, const IconFileOps *ops, const char *path, uint8_t *buf, uint32_t cap)
{
    r->ops = ops;
    r->file = ops->open(ops->ctx, path);
    r->buf = buf;
    r->cap = cap;
    r->pos = 0;
    r->end = 0;
    r->at_end = 0;
    return r->file != ICON_NO_FILE;
}

/* n must not exceed cap. The pointer holds until the next take, which may move or overwrite the
   bytes. */
const uint8_t *icon_reader_take(IconReader *r, uint32_t n)
{
    if (r->end - r->pos < n) {
        uint32_t held = r->end - r->pos;
        if (r->pos != 0) {
            __builtin_memmove(r->buf, r->buf + r->pos, held);
            r->pos = 0;
            r->end = held;
        }
        /* Ask for all the room there is: a whole small icon comes in one call. */
        while (r->end < n && !r->at_end) {
            int32_t got = r->ops->read(r->ops->ctx, r->file, r->buf + r->end, r->cap - r->end);
            /* A count above the room offered also ends reading, keeping end within cap. */
            if (got <= 0 || (uint32_t)got > r->cap - r->end)
                r->at_end = 1;
            else
                r->end += (uint32_t)got;
        }
        /* pos is 0 here: with 10 bytes held and n = 16, bytes 10 to 15 become 0. */
        if (r->end < n) {
            __builtin_memset(r->buf + r->end, 0, n - r->end);
            r->end = n;
        }
    }
    const uint8_t *p = r->buf + r->pos;
    r->pos += n;
    return p;
}

void icon_reader_close(IconReader *r)
{
    r->ops->close(r->ops->ctx, r->file);
    r->file = ICON_NO_FILE;
}
