#!/usr/bin/python3
"""Icons written by icoutils' icotool, by ImageMagick and by Pillow, read
through the plug-in by the reference host, must rebuild to exactly the
picture that Pillow's own icon decoder reads from the same file; an image
that icoread-any32.dll fits to 32 x 32 (another size, or any PNG image, and
a PNG file named .ico), to Pillow's resize of it."""
import argparse
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

from PIL import IcoImagePlugin, Image


# A table row's depth for an image stored as PNG rather than as a bitmap.
PNG = "PNG"


def make_png(path, bits, seed, side=32):
    """A side x side picture that fits the depth: few colours for palette
    depths, binary transparency below 32 bits, soft alpha at 32 (and for a
    PNG image). Its colour edges, wrapping gradients and pinholes (every
    11th column, 7th row) cut across the blocks that a fit to 32 x 32
    averages, at any size."""
    rnd = random.Random(seed)
    colours = {1: 2, 4: 16, 8: 200}.get(bits)
    # icotool stores transparent pixels as black, which then takes a palette entry.
    palette = [(0, 0, 0)] + [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range((colours or 1) - 1)]
    im = Image.new("RGBA", (side, side))
    centre, radius = side // 2, 15 * side // 32
    for y in range(side):
        for x in range(side):
            if colours:
                r, g, b = palette[(x * 7 + y * 3 + (x * y) // 5) % colours]
            else:
                r, g, b = (x * 8 + y) % 256, (y * 8 + 3 * x) % 256, rnd.randrange(256)
            transparent = (x - centre) ** 2 + (y - centre) ** 2 > radius ** 2 or (x % 11 == 3 and y % 7 == 2)
            if bits in (32, PNG):
                a = 0 if transparent else (255 if (x + y) % 3 else rnd.randrange(1, 255))
            else:
                a = 0 if transparent else 255
            if transparent and colours:
                r, g, b = palette[0]
            im.putpixel((x, y), (r, g, b, a))
    im.save(path)


def nearest_entry(data):
    """The directory offset of the entry that icoread-any32.dll reads: of the
    32 x 32 entries the deepest by wBitCount (or, where that is 0, 1 for 2
    colours, 4 for 8 or 16, 8 otherwise); else of those at least 32 wide and
    high the smallest, then the deepest; else the largest, then the deepest;
    the earliest on every tie. For a writer's directory, which ends where the
    images begin."""
    def nearness(e):
        w, h = data[e] or 256, data[e + 1] or 256
        depth = (data[e + 6] | data[e + 7] << 8) or {2: 1, 8: 4, 16: 4}.get(data[e + 2], 8)
        if w == h == 32:
            return 0, 0, -depth
        return (1, w * h, -depth) if w >= 32 and h >= 32 else (2, -w * h, -depth)

    return min((6 + 16 * i for i in range(data[4] | data[5] << 8)), key=nearness)


def stored(data, e):
    """What the directory entry at e holds, as a table row names an image:
    its width and height (256 where the directory says 0), and PNG or its
    bitmap's bit count."""
    offset = int.from_bytes(data[e + 12:e + 16], "little")
    kind = PNG if data[offset:offset + 4] == b"\x89PNG" else data[offset + 14] | data[offset + 15] << 8
    return data[e] or 256, data[e + 1] or 256, kind


def first_entry(path, entry=None):
    """Pillow's decoding of the file's first directory entry, whatever its size,
    or of the entry at the given directory offset (Pillow orders its entries by
    size, so an entry is found by its image offset)."""
    with open(path, "rb") as f:
        data = f.read()
        e = 6 if entry is None else entry(data)
        offset = int.from_bytes(data[e + 12:e + 16], "little")
        f.seek(0)
        ico = IcoImagePlugin.IcoFile(f)
        # Pillow 9 keeps each entry as a dict, Pillow 11 as a named tuple.
        offsets = [e["offset"] if isinstance(e, dict) else e.offset for e in ico.entry]
        index = offsets.index(offset)
        return ico.frame(index).convert("RGBA")


def imagemagick():
    """Debian's ImageMagick: magick from 7 on, convert before. Named by its full
    path, since other programs called convert may come first on PATH."""
    for path in ("/usr/bin/magick", "/usr/bin/convert"):
        if os.path.exists(path):
            return path
    return None


def write_icotool(ico, images):
    """Writes images, (picture, depth) pairs, as one icon in that order."""
    args = []
    for png, bits in images:
        args += ["-r", png] if bits == PNG else ["-b", str(bits), png]
    subprocess.run(["icotool", "-c", "-o", ico, *args], check=True)


def imagemagick_major():
    """ImageMagick's major version, from its -version line."""
    out = subprocess.run([imagemagick(), "-version"], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"ImageMagick (\d+)\.", out).group(1))


def write_imagemagick(ico, images):
    """The same through ImageMagick, which gives all images one depth: 8 bits
    only when told to keep a palette, and the mask with it only as
    PaletteAlpha (Palette drops it). Asked for PNG, it is given Zip
    compression, with which ImageMagick 7 stores a 256 x 256 image as PNG
    (ImageMagick 6 does so only above 256, which an icon cannot hold)."""
    depth = images[0][1]
    options = {8: ["-type", "PaletteAlpha"], PNG: ["-compress", "Zip"]}.get(depth, [])
    subprocess.run([imagemagick(), *(png for png, _ in images), *options, ico], check=True)


def write_pillow(ico, images):
    """The same through Pillow, which stores every image as PNG, smallest
    first. Each picture is kept as it is (the others are appended), the
    largest given first, since Pillow leaves out sizes beyond the first."""
    pictures = sorted((Image.open(png) for png, _ in images), key=lambda im: -im.width)
    pictures[0].save(ico, format="ICO", sizes=[im.size for im in pictures], append_images=pictures[1:])


WRITERS = {"icotool": write_icotool, "ImageMagick": write_imagemagick, "Pillow": write_pillow}

# Icons whose chosen image icoread-any32.dll fits to 32 x 32, as writers make
# them: the writer, its images as (side, depth) in the file's order, and which
# of them the plug-in fits. 16 is doubled, 256 reduced 8 to 1, 64 2 to 1 and
# 48 3 to 2; a 32 x 32 PNG image is left as it is.
FITTED = [
    ("icotool", ((16, 4),), 0),
    ("icotool", ((16, 8),), 0),
    ("icotool", ((16, 32),), 0),
    ("ImageMagick", ((16, 8),), 0),
    ("ImageMagick", ((16, 32),), 0),
    ("icotool", ((48, 4),), 0),
    ("icotool", ((48, 8),), 0),
    ("icotool", ((48, 32),), 0),
    ("ImageMagick", ((48, 8),), 0),
    ("ImageMagick", ((48, 32),), 0),
    ("icotool", ((256, 8),), 0),
    ("icotool", ((256, 32),), 0),
    ("ImageMagick", ((256, 8),), 0),
    ("ImageMagick", ((256, 32),), 0),
    # The smallest of those at least 32 x 32, and of two that size the deepest.
    ("icotool", ((16, 32), (48, 8), (48, 32), (256, 32)), 2),
    # The same with the largest first, as ImageMagick orders its own sizes.
    ("ImageMagick", ((256, 32), (128, 32), (64, 32), (16, 32)), 2),
    # PNG images, found by their signature at the entry's offset: of two at
    # 32 x 32 the PNG one, as deeper; Pillow's sizes with a 32 x 32 one and
    # without; ImageMagick's 256 x 256.
    ("icotool", ((16, 32), (32, 8), (32, PNG)), 2),
    ("Pillow", ((16, PNG), (32, PNG), (48, PNG)), 1),
    ("Pillow", ((16, PNG), (48, PNG), (256, PNG)), 1),
    ("ImageMagick", ((256, PNG),), 0),
]


def png_by_pillow(png, out):
    """Pillow's PNG of the picture reduced to a palette, its soft alpha in tRNS."""
    Image.open(png).quantize(255).save(out, format="PNG")


def png_by_imagemagick(png, out):
    """ImageMagick's PNG of the picture, interlaced, at 16 bits a sample."""
    subprocess.run([imagemagick(), png, "-interlace", "PNG", "-depth", "16", f"PNG64:{out}"], check=True)


PNG_WRITERS = {"Pillow": png_by_pillow, "ImageMagick": png_by_imagemagick}

# PNG files under an icon's name, as many a favicon.ico is: the writer, the
# picture's side, and its PNG header's bit depth, colour type and interlace.
NAMED_ICO = [
    ("Pillow", 32, (8, 3, 0)),
    ("ImageMagick", 64, (16, 6, 1)),
]


def fit_tolerance(side):
    """How near a fit from side to 32 must come to Pillow's, as (units, alpha
    from which colour counts): doubled pixels are copies, and a 32 x 32
    image's its own, colour and all; averaged ones round Pillow's way (colour
    only where alpha is 64 or more, since Pillow averages premultiplied 8-bit
    values)."""
    return (0, 0) if 32 % side == 0 else (4, 64)


def pillow_fit(im):
    """Pillow's fit of im to 32 x 32, by exact area at any size: nearest-
    neighbour up to the least common multiple of each side and 32, which
    copies pixels whole (16 doubled, 48 to 96, 64 or 256 left as they are),
    then a box reduction by a whole factor, which averages whole pixels,
    premultiplied and in 8-bit steps, so it rounds its own way. Pillow's box
    filter straight from 48 to 32 would weigh pixels by their centres, not by
    their area. A fully transparent pixel has colour 0, as the premultiplied
    average gives it; where Pillow only copies (at 32 x 32, or 16 doubled) its
    colour is made 0 here, as the plug-in's alpha-weighted fit makes it."""
    up = tuple(math.lcm(n, 32) for n in im.size)
    fitted = im.resize(up, Image.NEAREST).resize((32, 32), Image.BOX)
    fitted.putdata([p if p[3] else (0, 0, 0, 0) for p in fitted.getdata()])
    return fitted


def short_table_icon(path, bits, colours):
    """A one-image icon whose colour count is 0 and whose bitmap header says
    biClrUsed = colours, fewer than 2^bits: the table is that long and the rows
    follow it. Written field by field, as no writer at hand makes one."""
    def index(x, y):
        return (x * 3 + y * 5 + x * y) % colours

    rows = b""
    for y in range(32):
        if bits == 8:
            rows += bytes(index(x, y) for x in range(32))
        else:  # two pixels a byte, the left one in the high nibble
            rows += bytes(index(2 * k, y) << 4 | index(2 * k + 1, y) for k in range(16))
    mask = b"".join(bytes([(0xF0 >> (y % 4)) & 0xFF, 0, 0xFF if y % 5 == 0 else 0, 0]) for y in range(32))
    table = b"".join(bytes([(k * 37) % 256, (k * 91) % 256, (k * 53) % 256, 0]) for k in range(colours))
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, bits, 0, len(rows) + len(mask), 0, 0, colours, 0)
    image = header + table + rows + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, bits, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def compare(have, want):
    """The first differing pixel as text, or None when all are equal."""
    diffs = [(x, y, have.getpixel((x, y)), want.getpixel((x, y)))
             for y in range(32) for x in range(32) if have.getpixel((x, y)) != want.getpixel((x, y))]
    if not diffs:
        return None
    x, y, h, w = diffs[0]
    return f"{len(diffs)} pixels differ; first at ({x}, {y}): have {h}, want {w}"


def compare_fitted(have, want, tolerance, colour_from):
    """Alpha within tolerance everywhere, colour within it where want's alpha
    is at least colour_from (one unit of premultiplied colour is 255 / alpha
    units of straight colour). Returns the first pixel beyond as text, or
    None, and the largest differences and where they are."""
    beyond = []
    largest = {"alpha": (0, None), "colour": (0, None)}
    for y in range(32):
        for x in range(32):
            h, w = have.getpixel((x, y)), want.getpixel((x, y))
            diffs = {"alpha": abs(h[3] - w[3]),
                     "colour": max(abs(h[i] - w[i]) for i in range(3)) if w[3] >= colour_from else 0}
            for kind, d in diffs.items():
                if d > largest[kind][0]:
                    largest[kind] = (d, (x, y))
            if max(diffs.values()) > tolerance:
                beyond.append((x, y, h, w))
    where = ", ".join(f"{kind} {d}" + (f" at {at}" if at else "") for kind, (d, at) in largest.items())
    if not beyond:
        return None, where
    x, y, h, w = beyond[0]
    return f"{len(beyond)} pixels beyond {tolerance}; first at ({x}, {y}): have {h}, want {w}", where


def host(args, *rest):
    # Output through a file, not a pipe: Wine's server and services inherit it
    # and outlive the host, and a pipe would wait for them.
    with tempfile.TemporaryFile() as out:
        r = subprocess.run([args.wine, args.host, "--no-preview", *rest], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT, cwd=os.path.dirname(os.path.abspath(args.host)))
        out.seek(0)
        return subprocess.CompletedProcess(r.args, r.returncode, out.read().decode("utf-8"), "")


def check_picture(args, label, ico, want, plugin=None, tolerance=None):
    """Reads ico through the plug-in and compares the host's picture with want;
    prints the outcome and returns True when all pixels are equal. With a
    tolerance, (units, alpha from which colour counts), a fitted picture: a
    32 x 32 image at 32 bits, alike as compare_fitted says."""
    out = ico + ".through-plugin.png"
    r = host(args, "--png", out, plugin or args.plugin, ico)
    if r.returncode != 0 or not os.path.exists(out):
        print(f"{label}: the host did not read the icon: {r.stdout}")
        return False
    if tolerance:
        size = "    32 x 32, 32 bits per pixel"
        if size not in r.stdout.splitlines():
            print(f"{label}: have {r.stdout!r}, want the line {size!r}")
            return False
        diff, largest = compare_fitted(Image.open(out).convert("RGBA"), want, *tolerance)
        outcome = diff or f"within {tolerance[0]} of Pillow's"
        print(f"{label}: {outcome}; largest: {largest}")
        return diff is None
    diff = compare(Image.open(out).convert("RGBA"), want)
    print(f"{label}: {diff}" if diff else f"{label}: 1024 pixels equal Pillow's")
    return diff is None


def refused_then_fitted(args, label, ico, want, side):
    """Two checks: icoread.dll refuses ico, and icoread-any32.dll fits its
    image of the given side to want, as near as fit_tolerance says. Returns
    how many failed."""
    failed = 0
    r = host(args, args.plugin, ico)
    if "not read" not in r.stdout:
        print(f"{label}: icoread.dll read it: {r.stdout!r}")
        failed += 1
    if not check_picture(args, f"{label} through icoread-any32.dll", ico, want, args.plugin_any32,
                         fit_tolerance(side)):
        failed += 1
    return failed


def arguments():
    """Wine, the reference host and both plug-ins, as CMake passes them."""
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--plugin", required=True)
    p.add_argument("--plugin-any32", required=True)
    return p.parse_args()


def main():
    args = arguments()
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
            diff = compare(Image.open(out).convert("RGBA"), Image.open(ico).convert("RGBA"))
            if diff:
                print(f"{bits} bpp: {diff}")
                failures += 1
            else:
                print(f"{bits} bpp: 1024 pixels equal (bColorCount {head[8]}, biBitCount {depth})")
        # Colour tables sized by biClrUsed: ImageMagick writes it at 4 and 8 bits
        # (as 16 and 256), and a table shorter than 2^bpp, which no writer at
        # hand makes, is checked against Pillow's decoding of a written fixture.
        checks = 7
        magick = imagemagick()
        for colours, bits in ((12, 4), (60, 8)):
            ico = os.path.join(work, f"magick{bits}.ico")
            subprocess.run([magick, os.path.join(work, "in8.png"), "-colors", str(colours), "-type", "Palette", ico],
                           check=True)
            with open(ico, "rb") as f:
                head = f.read(62)
            depth, used = head[36] | head[37] << 8, int.from_bytes(head[54:58], "little")
            checks += 1
            label = f"ImageMagick {bits} bpp, biClrUsed {used}"
            if depth != bits or used == 0:
                print(f"{label}: ImageMagick wrote {depth} bits per pixel, biClrUsed {used}")
                failures += 1
            elif not check_picture(args, label, ico, first_entry(ico)):
                failures += 1
        for bits, colours in ((4, 5), (8, 20)):
            ico = os.path.join(work, f"short-table{bits}.ico")
            short_table_icon(ico, bits, colours)
            checks += 1
            if not check_picture(args, f"{bits} bpp, biClrUsed {colours}", ico, first_entry(ico)):
                failures += 1
        # Icons of several sizes from several pictures, the 32 x 32 one first: its image
        # lies behind the whole directory, and the plug-in reads it where the entry says.
        for bits in (4, 8, 32):
            pictures = []
            for side in (32, 16, 48, 24):
                pic = os.path.join(work, f"multi{bits}-{side}.png")
                Image.open(os.path.join(work, f"in{bits}.png")).resize((side, side), Image.NEAREST).save(pic)
                pictures.append(pic)
            ico = os.path.join(work, f"multi{bits}.ico")
            out = os.path.join(work, f"multi{bits}.png")
            subprocess.run(["icotool", "-c", "-b", str(bits), "-o", ico, *pictures], check=True)
            with open(ico, "rb") as f:
                head = f.read(22)
            count, offset = head[4] | head[5] << 8, int.from_bytes(head[18:22], "little")
            checks += 1
            r = host(args, "--png", out, args.plugin, ico)
            if r.returncode != 0 or not os.path.exists(out) or head[6] != 32:
                print(f"{count} sizes at {bits} bpp: the host did not read the first image: {r.stdout}{r.stderr}")
                failures += 1
                continue
            diff = compare(Image.open(out).convert("RGBA"), first_entry(ico))
            if diff:
                print(f"{count} sizes at {bits} bpp: {diff}")
                failures += 1
            else:
                print(f"{count} sizes at {bits} bpp: the first image (at offset {offset}) equals Pillow's, 1024 pixels")
        # The same pictures with the 16 x 16 one first: refused, with its own size reported.
        ico = os.path.join(work, "multi-small-first.ico")
        subprocess.run(["icotool", "-c", "-b", "8", "-o", ico, os.path.join(work, "multi8-16.png"),
                        os.path.join(work, "multi8-32.png")], check=True)
        checks += 1
        r = host(args, args.plugin, ico)
        if "    16 x 16, 8 bits per pixel" not in r.stdout.splitlines() or "not read" not in r.stdout:
            print(f"16 x 16 first: have {r.stdout!r}, want its size and a refusal")
            failures += 1
        else:
            print("16 x 16 first: its size reported, refused")
        # Through icoread-any32.dll, the 32 x 32 image wherever it stands: the
        # sizes in the order editors write them, and several depths at 32 x 32,
        # each equal to Pillow's decoding of the entry it chose.
        for bits in (4, 8, 32):
            ico = os.path.join(work, f"small-first{bits}.ico")
            subprocess.run(["icotool", "-c", "-b", str(bits), "-o", ico,
                            *(os.path.join(work, f"multi{bits}-{side}.png") for side in (16, 32, 48))], check=True)
            checks += 2
            r = host(args, args.plugin, ico)
            if "not read" not in r.stdout:
                print(f"16, 32, 48 at {bits} bpp: icoread.dll read it: {r.stdout!r}")
                failures += 1
            label = f"16, 32, 48 at {bits} bpp through icoread-any32.dll"
            if not check_picture(args, label, ico, first_entry(ico, nearest_entry), args.plugin_any32):
                failures += 1
        ico = os.path.join(work, "depths-at-32.ico")
        subprocess.run(["icotool", "-c", "-o", ico, "-b", "8", os.path.join(work, "multi8-16.png"),
                        "-b", "4", os.path.join(work, "in4.png"), "-b", "32", os.path.join(work, "in32.png"),
                        "-b", "8", os.path.join(work, "in8.png"), "-b", "32", os.path.join(work, "multi32-48.png")],
                       check=True)
        checks += 2
        with open(ico, "rb") as f:
            chosen = nearest_entry(f.read())
        if chosen != 6 + 2 * 16:
            print(f"4, 32 and 8 bits at 32 x 32: the model chose the entry at {chosen}, want the 32-bit one at 38")
            failures += 1
        if not check_picture(args, "4, 32 and 8 bits at 32 x 32 through icoread-any32.dll", ico,
                             first_entry(ico, nearest_entry), args.plugin_any32):
            failures += 1
        # No 32 x 32 bitmap first: icoread.dll refuses the icon, and what
        # icoread-any32.dll makes of the image it chooses matches Pillow's fit
        # of Pillow's decoding of it, as near as fit_tolerance says.
        for writer, images, want in FITTED:
            label = f"{writer} " + ", ".join(f"{side} x {side} " + ("as PNG" if bits == PNG else f"at {bits} bits")
                                             for side, bits in images)
            pictures = []
            for side, bits in images:
                png = os.path.join(work, f"fit-{side}-{bits}.png")
                if not os.path.exists(png):
                    make_png(png, bits, seed=f"{side} {bits}", side=side)
                pictures.append((png, bits))
            ico = os.path.join(work, f"fit-{writer}-" + "-".join(f"{side}x{bits}" for side, bits in images) + ".ico")
            WRITERS[writer](ico, pictures)
            with open(ico, "rb") as f:
                data = f.read()
            have = [stored(data, 6 + 16 * i) for i in range(data[4] | data[5] << 8)]
            wanted = [(side, side, bits) for side, bits in images]
            if have != wanted:
                # ImageMagick 7 keeps 256 x 256 as PNG, 6 as a 32-bit bitmap,
                # whatever it is asked: then the icon is not this row's case.
                if writer == "ImageMagick":
                    major = imagemagick_major()
                    at_256 = PNG if major >= 7 else 32
                    if have == [(w, h, at_256 if w == 256 else b) for w, h, b in wanted]:
                        kind = "PNG" if at_256 == PNG else "a bitmap"
                        print(f"{label}: ImageMagick {major} stores 256 x 256 as {kind}: not checked here")
                        continue
                print(f"{label}: {writer} wrote (width, height, depth) {have}, want {wanted}")
                checks += 1
                failures += 1
                continue
            chosen = nearest_entry(data)
            if chosen != 6 + 16 * want:
                print(f"{label}: the model chose the entry at {chosen}, want {6 + 16 * want}")
                checks += 1
                failures += 1
                continue
            checks += 2
            failures += refused_then_fitted(args, label, ico, pillow_fit(first_entry(ico, nearest_entry)),
                                            images[want][0])
        # A PNG file named .ico: icoread.dll refuses it as it would any icon
        # whose first image is not 32 x 32, and icoread-any32.dll fits it.
        for writer, side, header in NAMED_ICO:
            png = os.path.join(work, f"named-{side}.png")
            make_png(png, PNG, seed=f"named {side}", side=side)
            ico = os.path.join(work, f"named-{side}.ico")
            PNG_WRITERS[writer](png, ico)
            with open(ico, "rb") as f:
                head = f.read(29)
            label = f"{writer}'s {side} x {side} PNG file named .ico"
            if head[:8] != b"\x89PNG\r\n\x1a\n" or (head[24], head[25], head[28]) != header:
                print(f"{label}: have the header {head!r}, want bit depth, colour type and interlace {header}")
                checks += 1
                failures += 1
                continue
            checks += 2
            failures += refused_then_fitted(args, label, ico, pillow_fit(Image.open(ico).convert("RGBA")), side)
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
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
