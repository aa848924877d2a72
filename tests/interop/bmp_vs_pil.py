#!/usr/bin/python3
"""BMP files written by Pillow and by ImageMagick, named .ico and read through
the reference host: icoread.dll refuses them, and icoread-any32.dll's picture
must match Pillow's decoding of the file fitted to 32 x 32 by the rule that
icotool_vs_pil.py checks icons by. At 32 bits the fourth byte is alpha when
any pixel's is not 0, which Pillow leaves to its raw BGRA decoder."""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

from icotool_vs_pil import PNG, arguments, host, imagemagick, make_png, pillow_fit, refused_then_fitted


def pillow_decoding(path):
    """Pillow's picture of the BMP file as RGBA. Pillow reads a 32-bit file
    without bit fields as opaque RGB; its alpha is then the fourth bytes as
    its raw decoder reads them, if any is not 0."""
    im = Image.open(path).convert("RGBA")
    with open(path, "rb") as f:
        data = f.read()
    off_bits, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits == 32 and compression == 0:
        rows = Image.frombuffer("RGBA", (width, abs(height)), data[off_bits:], "raw", "BGRA", 4 * width,
                                1 if height < 0 else -1)
        alpha = rows.getchannel("A")
        if alpha.getextrema()[1] > 0:
            im.putalpha(alpha)
    return im


def info(path):
    """The info header's size, the bit count and the compression."""
    with open(path, "rb") as f:
        head = f.read(34)
    size, = struct.unpack_from("<I", head, 14)
    bits, compression = struct.unpack_from("<HI", head, 28)
    return size, bits, compression


def by_pillow(png, out, mode):
    picture = Image.open(png)
    if mode == "RGBA, alpha all 0":
        picture = picture.convert("RGBA")
        picture.putalpha(0)
    else:
        picture = picture.convert(mode)
    picture.save(out, format="BMP")


def by_imagemagick(png, out, mode):
    """BMP3: as asked, else its default BMP, named explicitly: the .ico name would make an icon."""
    options = {"BMP3 palette": ["-type", "Palette"],
               "BMP3 palette, uncompressed": ["-type", "Palette", "-compress", "None"],
               "RGB": ["-alpha", "off"]}.get(mode, [])
    prefix = "BMP3:" if mode.startswith("BMP3") else "BMP:"
    subprocess.run([imagemagick(), png, *options, prefix + out], check=True)


# The writer, how it was asked, the picture's side, and the info header
# size, bit count and compression it writes; None where icoread-any32.dll
# refuses the file.
CASES = [
    ("Pillow", "RGBA", 16, (40, 32, 0)),
    ("Pillow", "RGBA", 48, (40, 32, 0)),
    ("Pillow", "RGBA, alpha all 0", 64, (40, 32, 0)),
    ("Pillow", "RGB", 48, (40, 24, 0)),
    ("Pillow", "P", 16, (40, 8, 0)),
    ("Pillow", "L", 64, (40, 8, 0)),
    ("Pillow", "1", 48, (40, 1, 0)),
    ("ImageMagick", "BMP3", 48, (40, 24, 0)),
    ("ImageMagick", "BMP3 palette, uncompressed", 16, (40, 8, 0)),
    ("ImageMagick", "RGB", 64, (124, 24, 0)),
    # A palette run-length encoded, and with alpha bit fields: refused.
    ("ImageMagick", "BMP3 palette", 16, (40, 8, 1)),
    ("ImageMagick", "RGBA", 16, (124, 32, 3)),
]

WRITERS = {"Pillow": by_pillow, "ImageMagick": by_imagemagick}


def main():
    args = arguments()
    checks = failures = 0
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(args.host))) as work:
        for writer, mode, side, header in CASES:
            label = f"{writer}'s {side} x {side} BMP file ({mode}) named .ico"
            png = os.path.join(work, f"bmp-{side}.png")
            if not os.path.exists(png):
                make_png(png, PNG, seed=f"bmp {side}", side=side)
            ico = os.path.join(work, f"{writer}-{mode}-{side}.ico".replace(" ", "_").replace(",", ""))
            WRITERS[writer](png, ico, mode)
            checks += 1
            if info(ico) != header:
                print(f"{label}: have (info size, bits, compression) {info(ico)}, want {header}")
                failures += 1
                continue
            if header[2] != 0:
                # Refused by both, and still sized as fitted by the second.
                r, any32 = host(args, args.plugin, ico), host(args, args.plugin_any32, ico)
                if "not read" not in r.stdout or "not read" not in any32.stdout or \
                        "    32 x 32, 32 bits per pixel" not in any32.stdout.splitlines():
                    print(f"{label}: have {r.stdout!r} and {any32.stdout!r}, want refusals, the second's size 32 x 32")
                    failures += 1
                else:
                    print(f"{label}: compression {header[2]}, refused by both, sized 32 x 32 at 32 bits by the second")
                continue
            checks += 1
            failures += refused_then_fitted(args, label, ico, pillow_fit(pillow_decoding(ico)), side)
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
