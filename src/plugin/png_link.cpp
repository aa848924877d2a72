// Until the second plug-in's image read hands PNG entries to the decoder, this
// keeps the decoder, zlib and the heap calls in icoread-any32.dll, so that the
// DLL's size, imports and object checks are the ones it will have. Nothing
// calls it and it is not exported; it goes when the image read calls decode_png.
#include "forward_reader.h"
#include "icon_layout.h"
#include "png_decode.h"
#include "system_files.h"

namespace
{

struct DiscardingSink {
    bool begin(uint32_t, uint32_t) { return true; }
    void pixels(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t *) {}
};

} // namespace

icon::ReadEnd decode_png_file(const char *path)
{
    uint8_t buf[icon::kRowBufferBytes];
    icon::SystemFiles files;
    icon::Reader r(files, path, buf);
    if (!r.opened())
        return icon::ReadEnd::NotOpened;
    if (!icon::png::is_signature(r.peek(icon::png::kSignatureBytes)))
        return icon::ReadEnd::RefusedPngHeader;
    DiscardingSink sink;
    return icon::decode_png(files, r, sink);
}
