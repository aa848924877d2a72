"""Stores the raw pictures DIR/raw/NAME-SIDE.rgba (and .rgba16), which
bench_inputs wrote, as icons of one PNG entry the way real writers store
them, DIR/png-CASE.ico: Pillow, with zlib's default level and a filter chosen
for each scanline, in RGBA, grey and alpha, a palette of at most 256 colours
with their alphas, and RGB; at 512 x 512 and 785 x 785, which Pillow's icon writer
leaves out, Pillow's PNG file under a directory entry of size 0, as icon
editors store them; and ImageMagick's 16-bit RGBA PNG file, likewise. Each
icon's PNG image is checked to hold the colour type and depth its case names.
Run with the system's Python, which has Pillow."""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
GREY_ALPHA, PALETTE, RGB, RGBA = 4, 3, 2, 6  # PNG's colour types
LARGEST_ENTRY = 256  # a directory entry's size byte holds 1 to 255, and 0 for 256 or more


def opaque(picture):
    """The picture on a white ground, as an RGB icon is drawn."""
    ground = Image.new("RGBA", picture.size, (255, 255, 255, 255))
    return Image.alpha_composite(ground, picture).convert("RGB")


def palette(picture):
    """At most 256 colours, alpha among them: Pillow then writes PLTE and tRNS."""
    return picture.quantize(256, method=Image.Quantize.FASTOCTREE)


def one_entry_icon(png, side, path):
    """An icon directory of one 32-bit entry whose image is the PNG file."""
    size = 0 if side >= LARGEST_ENTRY else side
    header = struct.pack("<HHH", 0, 1, 1)  # reserved, type 1 (an icon), one entry
    # Width, height, colour count, reserved, planes, bits per pixel, the image's bytes and where it starts.
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(png), len(header) + struct.calcsize("<BBBBHHII"))
    with open(path, "wb") as f:
        f.write(header + entry + png)


def picture_of(raw, side):
    with open(raw, "rb") as f:
        return Image.frombytes("RGBA", (side, side), f.read())


def by_pillow(convert=lambda picture: picture):
    """Pillow's icon writer, of the picture converted."""
    return lambda raw, side, path: convert(picture_of(raw, side)).save(path, format="ICO", sizes=[(side, side)])


def by_pillow_png(raw, side, path):
    """Pillow's PNG file, for a side its icon writer leaves out."""
    out = io.BytesIO()
    picture_of(raw, side).save(out, format="PNG")
    one_entry_icon(out.getvalue(), side, path)


def imagemagick():
    """Debian's ImageMagick: magick from 7 on, convert before, by full path."""
    for path in ("/usr/bin/magick", "/usr/bin/convert"):
        if os.path.exists(path):
            return path
    sys.exit("pillow_icons.py: no ImageMagick")


def by_imagemagick_rgba16(raw, side, path):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "out.png")
        # Without dates in text chunks, so that every run writes the same bytes.
        subprocess.run([imagemagick(), "-size", f"{side}x{side}", "-depth", "16", "-endian", "MSB",
                        "-define", "png:exclude-chunks=date,time", f"rgba:{raw}", f"PNG64:{png}"], check=True)
        with open(png, "rb") as f:
            one_entry_icon(f.read(), side, path)


# case: (raw picture, its writer, PNG colour type, bit depth)
ICONS = {
    "pillow-smooth": ("smooth-256.rgba", by_pillow(), RGBA, 8),
    "pillow-noise": ("noise-256.rgba", by_pillow(), RGBA, 8),
    "pillow-grey-alpha": ("smooth-256.rgba", by_pillow(lambda p: p.convert("LA")), GREY_ALPHA, 8),
    "pillow-palette": ("smooth-256.rgba", by_pillow(palette), PALETTE, 8),
    "pillow-rgb": ("smooth-256.rgba", by_pillow(opaque), RGB, 8),
    "pillow-512": ("smooth-512.rgba", by_pillow_png, RGBA, 8),
    "pillow-785": ("smooth-785.rgba", by_pillow_png, RGBA, 8),
    "magick-rgba16": ("smooth-256.rgba16", by_imagemagick_rgba16, RGBA, 16),
}


def side_of(raw):
    return int(raw.split(".")[0].rsplit("-", 1)[1])


def main():
    folder = sys.argv[1]
    for case, (raw, store, colour_type, depth) in ICONS.items():
        raw_path = os.path.join(folder, "raw", raw)
        if not os.path.exists(raw_path):
            print(f"pillow_icons.py: no picture {raw_path}", file=sys.stderr)
            return 1
        side, path = side_of(raw), os.path.join(folder, f"png-{case}.ico")
        store(raw_path, side, path)
        with open(path, "rb") as f:
            icon = f.read()
        offset = int.from_bytes(icon[18:22], "little")
        png = icon[offset:]
        if icon[4:6] != b"\x01\x00" or png[:8] != PNG_SIGNATURE:
            print(f"pillow_icons.py: {path} holds no single PNG entry", file=sys.stderr)
            return 1
        # IHDR's data follows the signature, its length and its type.
        have = (png[24], png[25], int.from_bytes(png[16:20], "big"))
        if have != (depth, colour_type, side):
            print(f"pillow_icons.py: {path}: have depth, colour type, width {have}, want {(depth, colour_type, side)}",
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
