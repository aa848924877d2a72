#!/usr/bin/python3
"""Icons written by icoutils' icotool, read through the plug-in by the
reference host, must rebuild to exactly the picture that Pillow's own icon
decoder reads from the same file."""
import argparse
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image


def make_png(path, bits, seed):
    """A 32 x 32 picture that fits the depth: few colours for palette depths,
    binary transparency below 32 bits, soft alpha at 32."""
    rnd = random.Random(seed)
    colours = {1: 2, 4: 16, 8: 200}.get(bits)
    # icotool stores transparent pixels as black, which then takes a palette entry.
    palette = [(0, 0, 0)] + [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range((colours or 1) - 1)]
    im = Image.new("RGBA", (32, 32))
    for y in range(32):
        for x in range(32):
            if colours:
                r, g, b = palette[(x * 7 + y * 3 + (x * y) // 5) % colours]
            else:
                r, g, b = (x * 8 + y) % 256, (y * 8 + 3 * x) % 256, rnd.randrange(256)
            transparent = (x - 16) ** 2 + (y - 16) ** 2 > 15 ** 2 or (x % 11 == 3 and y % 7 == 2)
            if bits == 32:
                a = 0 if transparent else (255 if (x + y) % 3 else rnd.randrange(1, 255))
            else:
                a = 0 if transparent else 255
            if transparent and colours:
                r, g, b = palette[0]
            im.putpixel((x, y), (r, g, b, a))
    im.save(path)


def host(args, *rest):
    return subprocess.run([args.wine, args.host, "--no-preview", *rest], capture_output=True, encoding="utf-8",
                          cwd=os.path.dirname(os.path.abspath(args.host)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--plugin", required=True)
    args = p.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(args.host))) as work:
        for bits in (1, 4, 8, 24, 32):
            png = os.path.join(work, f"in{bits}.png")
            ico = os.path.join(work, f"icotool{bits}.ico")
            out = os.path.join(work, f"out{bits}.png")
            make_png(png, bits, seed=bits)
            subprocess.run(["icotool", "-c", "-b", str(bits), "-o", ico, png], check=True)
            with open(ico, "rb") as f:
                head = f.read(62)
            depth = head[36] | head[37] << 8
            if depth != bits:
                print(f"{bits} bpp: icotool wrote {depth} bits per pixel")
                failures += 1
                continue
            r = host(args, "--png", out, args.plugin, ico)
            if r.returncode != 0 or not os.path.exists(out):
                print(f"{bits} bpp: the host did not read the icon: {r.stdout}{r.stderr}")
                failures += 1
                continue
            have = Image.open(out).convert("RGBA")
            want = Image.open(ico).convert("RGBA")
            diffs = [(x, y, have.getpixel((x, y)), want.getpixel((x, y)))
                     for y in range(32) for x in range(32) if have.getpixel((x, y)) != want.getpixel((x, y))]
            if diffs:
                x, y, h, w = diffs[0]
                print(f"{bits} bpp: {len(diffs)} pixels differ; first at ({x}, {y}): have {h}, want {w}")
                failures += 1
            else:
                print(f"{bits} bpp: 1024 pixels equal (bColorCount {head[8]}, biBitCount {depth})")
        # What the host prints of the plug-in, and a plain refusal of another size.
        small = os.path.join(work, "small.png")
        Image.open(os.path.join(work, "in8.png")).resize((16, 16)).save(small)
        ico16 = os.path.join(work, "small.ico")
        subprocess.run(["icotool", "-c", "-b", "32", "-o", ico16, small], check=True)
        r = host(args, args.plugin, ico16)
        want = ["plug-in      Korvu用のICO読み込みDLL by tesvilo",
                "format       Windows Icon (*.ico), flags 1 1 1 1",
                "    16 x 16, 32 bits per pixel",
                "    not read: the plug-in reads only 32 x 32 icons, and this one is 16 x 16"]
        have = r.stdout.splitlines()
        missing = [w for w in want if w not in have]
        if missing:
            print(f"host output: have {have!r}, want the lines {missing!r}")
            failures += 1
        else:
            print("host output: description, format and refusal as expected")
        # A PNG-compressed entry, as icotool writes with --raw: refused plainly.
        png = os.path.join(work, "in32.png")
        ico = os.path.join(work, "raw.ico")
        subprocess.run(["icotool", "-c", "-r", png, "-o", ico], check=True)
        r = host(args, args.plugin, ico)
        if "not read" not in r.stdout or "PNG-compressed" not in r.stdout:
            print(f"PNG entry: have {r.stdout!r}, want a plain refusal")
            failures += 1
        else:
            print("PNG entry: refused")
    print(f"{7 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
