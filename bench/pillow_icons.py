"""Stores each raw 256 x 256 RGBA picture DIR/raw/NAME.rgba, which
bench_inputs wrote, as an icon of one 256 x 256 entry the way Pillow writes
it, DIR/png-pillow-NAME.ico: Pillow stores that entry as a PNG image, with
zlib's default level and a filter chosen for each scanline. Run with the
system's Python, which has Pillow."""
import glob
import os
import sys

from PIL import Image

SIDE = 256
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main():
    folder = sys.argv[1]
    raws = sorted(glob.glob(os.path.join(folder, "raw", "*.rgba")))
    if not raws:
        print(f"pillow_icons.py: no pictures in {folder}/raw", file=sys.stderr)
        return 1
    for raw in raws:
        with open(raw, "rb") as f:
            picture = Image.frombytes("RGBA", (SIDE, SIDE), f.read())
        name = os.path.basename(raw)[: -len(".rgba")]
        path = os.path.join(folder, f"png-pillow-{name}.ico")
        picture.save(path, format="ICO", sizes=[(SIDE, SIDE)])
        with open(path, "rb") as f:
            icon = f.read()
        offset = int.from_bytes(icon[18:22], "little")
        if icon[4:6] != b"\x01\x00" or icon[offset : offset + 8] != PNG_SIGNATURE:
            print(f"pillow_icons.py: {path} holds no single PNG entry", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
