#!/usr/bin/env python3
"""Prints the benchmark tables of both plug-ins from the native (Google
Benchmark JSON) and Wine runs and the callgrind counts, and checks the
targets for each: each export at
most 1.15 times its floor natively and 1.05 times under Wine, 3 file calls
for a whole small icon, and at most 1,500 instructions per image read and 400
per size query. The size query's floor is the file calls alone (open, one
read of the whole file, close); the image read's is those and the host's
callbacks, which are the host's own work. The second plug-in's image read of
a 256 x 256 RGBA PNG icon that Pillow wrote is at most 2.8 times zlib's
inflate of its stream alone, with the Adler-32 not computed, and CRC-32 of
it, for the smooth picture and 1.35 times for noise, in instructions; the
builder's icons, with one filter on every scanline, are shown beside them.
Its read of a PNG file whose stream goes on after the image costs at most
1.5 times the same file cut behind the IDAT chunk the image ends in, in
instructions and in time. Fitted and PNG reads are timed natively and under
Wine, PNG ones beside Pillow. Over
the fuzz corpus, no call of the second plug-in's exports takes more
instructions than the bound BOUND states, natively or in the DLL's own code
built for 32-bit Linux.

Each PNG icon's image read is also timed beside other PNG decoders, each
reading the same file and fitting its picture with one plain fit, whose
fitted bytes must equal the plug-in's (bench/png_peers.h): natively beside
stb_image, libspng and libpng, at most 1.3 times zlib's inflate and CRC-32
alone over the geometric mean of the rows and faster than each peer on every
row; under
Wine beside stb_image, at most 0.8 times its time over the geometric mean and
faster on every row (PEER_TARGETS)."""
import csv
import glob
import json
import math
import os
import re
import sys

RATIO = {"native": 1.15, "wine": 1.05}
MAX_CALLS = 3
MAX_INSTRUCTIONS = {"exec": 1500, "size": 400}
EXPORT = {"exec": "ReadFileExec", "size": "ReadFileGetSize"}
# The PNG image read's instructions over inflate's (its check off) and the
# CRC-32 of the same stream, which the decoder checks in its IDAT chunks, for the
# icons Pillow writes; the builder's, one filter on every scanline, have none.
PNG_RATIO = {"pillow-smooth": 2.8, "pillow-noise": 1.35}
# The stream that goes on after the image over the one that ends there.
TAIL_RATIO = 1.5
# The PNG icons the bench reads (png-CASE.ico): the builder's, one filter on
# every scanline, and those Pillow and ImageMagick write.
PNG_ROWS = ("pillow-smooth", "pillow-noise", "none", "paeth", "grain-none", "grain-paeth", "noise-paeth",
            "magick-rgba16", "pillow-grey-alpha", "pillow-palette", "pillow-rgb", "pillow-512", "pillow-785")
# The PNG image read beside other decoders, per environment: the peers in
# the order shown; ours over the one named at most so much, over the
# geometric mean of the rows; and the peers ours must beat on every row.
PEER_TARGETS = {
    "native": {"peers": ("stb_image", "libspng", "libpng"), "geomean": ("inflate", 1.3),
               "ahead of": ("stb_image", "libspng", "libpng")},
    "wine": {"peers": ("stb_image",), "geomean": ("stb_image", 0.8), "ahead of": ("stb_image",)},
}
PEER_NAMES = {"inflate": "inflate and CRC-32 alone", "fit": "plain fit alone", "files": "file calls alone"}
# One call of either export of the second plug-in, for any input, in
# instructions: at most a x bytes its reads returned + b x pixels of the
# picture (width x height as the image declares it) + r x its rows (the
# height) + c, natively and in the DLL's own code alike (see the README's
# "Worst case"). Each term is two to three times the most measured of its
# kind in the DLL's code: a stream of empty blocks, each with its own code
# tables, some 990 instructions a byte; 16-bit RGBA in Adam7 with Paeth on
# every scanline, some 280 a pixel; the thinnest pictures, whose scanlines'
# fixed cost comes to some 3,300 a row; and what every call does once, some
# 200,000.
BOUND = {"a": 2000, "b": 600, "r": 8000, "c": 500_000}
# Pictures at most this many pixels wide show what their rows cost.
THIN = 8


def native_rows(path, plugin):
    with open(path) as f:
        data = json.load(f)
    rows = []
    for b in data["benchmarks"]:
        name, depth = b["run_name"].split("/")[:2]
        if b.get("aggregate_name") != "median" or name != plugin:
            continue
        r = {"depth": int(depth)}
        for key in ("files", "floor", "exec", "size"):
            r[key + "_ns"] = b[key + "_ns"]
            r[key + "_calls"] = [round(b[f"{key}_{c}"], 2) for c in ("opens", "reads", "closes")]
        rows.append(r)
    return sorted(rows, key=lambda r: r["depth"])


def instruction_counts(folder):
    """{(export, depth): instructions}, {("fit", side, depth): ...} and
    {("png", "exec" or "inflate", case): ...}, less what an empty count costs."""
    counts = {}
    for path in glob.glob(os.path.join(folder, "count.*.*")):
        with open(path) as f:
            text = f.read()
        trigger = re.search(r"^desc: Trigger: Client Request: (.+)$", text, re.M)
        summary = re.search(r"^summary: (\d+)", text, re.M)
        if trigger and summary:
            counts[trigger.group(1)] = int(summary.group(1))
    empty = counts.pop("empty", 0)
    key = lambda k: tuple(int(w) if w.isdigit() else w for w in k.split())
    return {key(k): v - empty for k, v in counts.items()}


def fitted_limit(side):
    """A fitted image read's instructions at the most: a fixed part, and a
    part for each source pixel and each of the 32 x 32 output pixels."""
    return 2000 + 40 * (side * side + 1024)


def read_us(path, group):
    """{case: median microseconds} of the native whole image reads named GROUP/CASE."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
    return {b["run_name"].split("/")[1]: b["real_time"] * scale[b["time_unit"]] for b in data["benchmarks"]
            if b["run_name"].startswith(group + "/") and b.get("aggregate_name") == "median"}


def wine_read_us(wine):
    """{("fit", side, bpp) or ("png", case): microseconds} of the image reads under Wine."""
    out = {}
    for r in wine.get("reads", []):
        words = r["name"].split()
        out[tuple(int(w) if w.isdigit() else w for w in words)] = r["ns"] / 1000
    return out


def us_cell(t):
    return f"{t:.1f} µs" if t else "-"


def peer_rows(rows):
    """{case: {contestant: microseconds, 0 for one that failed}, "unequal": [...]} of a peers run."""
    return {r["name"]: {"us": {k: ns / 1000 for k, ns in r["ns"].items()}, "unequal": r["unequal"]} for r in rows}


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def peer_table(env, rows, misses):
    """The PNG reads of one environment beside its peers, with their ratios and
    geometric means, against PEER_TARGETS."""
    target = PEER_TARGETS[env]
    shown = (*target["peers"], "files", "fit", "inflate")
    ratioed = (*target["peers"], "inflate")
    names = [PEER_NAMES.get(c, c) for c in shown]
    print(f"| icoread-any32 {env} | PNG icon | ours | " + " | ".join(names) + " | " +
          " | ".join(f"ours / {PEER_NAMES.get(c, c)}" for c in ratioed) + " |")
    print("|---|---|---|" + "---|" * (len(shown) + len(ratioed)))
    ratios = {c: [] for c in ratioed}
    for case in PNG_ROWS:
        r = rows.get(case)
        if r is None:
            misses.append(f"icoread-any32 {env} PNG {case}: not timed beside the peers")
            continue
        us = r["us"]
        cells = []
        for c in ratioed:
            if us.get("ours") and us.get(c):
                ratios[c].append(us["ours"] / us[c])
                cells.append(f"{us['ours'] / us[c]:.2f}")
            else:
                cells.append("-")
        print(f"| icoread-any32 {env} | {case} | {us_cell(us.get('ours'))} | " +
              " | ".join(us_cell(us.get(c)) for c in shown) + " | " + " | ".join(cells) + " |")
        for c in ("ours", *shown):
            if not us.get(c):
                misses.append(f"icoread-any32 {env} PNG {case}: {PEER_NAMES.get(c, c)} failed or was not timed")
        for what in r["unequal"]:
            misses.append(f"icoread-any32 {env} PNG {case}: fitted bytes differ from ours, {what}")
        for c in target["ahead of"]:
            if us.get("ours") and us.get(c) and us["ours"] >= us[c]:
                misses.append(f"icoread-any32 {env} PNG {case}: ours {us['ours'] / us[c]:.2f} x {c}'s time, "
                              f"want below 1")
    base, limit = target["geomean"]
    means = {c: geomean(v) for c, v in ratios.items()}
    print(f"| icoread-any32 {env} | geometric mean, {len(ratios[base])} rows | | " + " | " * len(shown) +
          " | ".join(f"**{means[c]:.2f}** (at most {limit})" if c == base else f"{means[c]:.2f}" for c in ratioed) +
          " |")
    if not ratios[base] or means[base] > limit:
        misses.append(f"icoread-any32 {env} PNG: ours {means[base]:.2f} x {PEER_NAMES.get(base, base)}'s time, "
                      f"geometric mean over the rows, at most {limit}")


def png_table(counts, native, wine, pillow, misses):
    with open(pillow) as f:
        pillow_us = {name[len("png-"):-len(".ico")]: us for name, us in json.load(f).items()}
    ours = lambda rows, case: rows.get(case, {}).get("us", {}).get("ours")
    print("| icoread-any32 | PNG icon | ReadFileExec instructions | inflate and CRC-32 alone | ratio "
          "| at most | ReadFileExec native | ReadFileExec Wine | Pillow open+load+resize |")
    print("|---|---|---|---|---|---|---|---|---|")
    cases = sorted({k[2] for k in counts if k[:2] == ("png", "exec")}, key=lambda c: (c not in PNG_RATIO, c))
    for case in cases:
        n, inflate = counts[("png", "exec", case)], counts.get(("png", "inflate", case), 0)
        ratio = n / inflate if inflate > 0 else float("inf")
        limit = PNG_RATIO.get(case)
        print(f"| icoread-any32 | {case} | {n} | {inflate} | {ratio:.2f} | {limit or '-'} | "
              f"{us_cell(ours(native, case))} | {us_cell(ours(wine, case))} | "
              f"{us_cell(pillow_us.get(case))} |")
        if limit and ratio > limit:
            misses.append(f"icoread-any32 PNG {case}: {ratio:.2f} x inflate, at most {limit}")
    for case in PNG_ROWS:
        if case not in cases:
            misses.append(f"icoread-any32: no PNG count for {case}")


def tail_table(counts, native, wine, misses):
    """The PNG file whose stream goes on for 1 GiB after its 1 x 1 image, in
    IDAT chunks of 8 KiB, beside the same file cut behind the IDAT the image
    completes in, which the target holds it against, and beside the scanline
    deflated on its own, whose fixed codes
    spare the code tables that the long stream's first block spends before
    its pixel."""
    native_us = read_us(native, "tail-read")
    lengths = ("short", "alone", "long")
    n = {length: counts.get(("tail", "exec", length)) for length in lengths}
    if None in n.values() or not all(length in native_us for length in n):
        misses.append("icoread-any32: no count or time of the stream after the image")
        return
    print("| icoread-any32 | 1 x 1 PNG file, stream | ReadFileExec instructions | ReadFileExec native | "
          "ReadFileExec Wine | to the file cut behind that IDAT | to the scanline deflated alone | at most |")
    print("|---|---|---|---|---|---|---|---|")
    what = {"short": "the long one cut behind the IDAT the image ends in", "alone": "the scanline deflated alone",
            "long": "1 GiB of zeros after the image"}
    for length in lengths:
        cells = [f"{n[length] / n[base]:.2f} x, {native_us[length] / native_us[base]:.2f} x time"
                 for base in ("short", "alone")]
        print(f"| icoread-any32 | {what[length]} | {n[length]} | {native_us[length]:.1f} µs | "
              f"{us_cell(wine.get(('tail', length)))} | {cells[0]} | "
              f"{cells[1]} | {TAIL_RATIO if length == 'long' else '-'} |")
    ri, rt = n["long"] / n["short"], native_us["long"] / native_us["short"]
    if ri > TAIL_RATIO or rt > TAIL_RATIO:
        misses.append(f"icoread-any32 stream after the image: {ri:.2f} x the instructions and {rt:.2f} x the "
                      f"time of the file cut behind the IDAT the image ends in, at most {TAIL_RATIO}")


def bound_table(build, folder, misses):
    """Every call of one build's worst-case count against a x bytes + b x pixels + r x rows + c."""
    counts = instruction_counts(folder)
    calls = []
    with open(os.path.join(folder, "calls.tsv")) as f:
        for r in csv.DictReader(f, delimiter="\t"):
            n = counts.get(("bound", int(r["call"]), r["export"]))
            if n is None:
                misses.append(f"bound, {build}: no count of call {r['call']} {r['export']}")
                continue
            calls.append({"n": n, "bytes": int(r["bytes read"]), "pixels": int(r["pixels"]), "rows": int(r["rows"]),
                          "export": r["export"], "file": os.path.basename(r["file"])})
    if not calls:
        misses.append(f"bound, {build}: no calls counted")
        return
    a, b, rw, c = BOUND["a"], BOUND["b"], BOUND["r"], BOUND["c"]
    bound = lambda k: a * k["bytes"] + b * k["pixels"] + rw * k["rows"] + c
    over = [k for k in calls if k["n"] > bound(k)]
    export = {"size": "ReadFileGetSize", "exec": "ReadFileExec"}
    # How much of a and b the calls use, the other terms taken off; and of r,
    # in pictures so thin that their rows' fixed cost outweighs their pixels'.
    beyond_bytes = lambda k: (k["n"] - b * k["pixels"] - rw * k["rows"] - c) / max(k["bytes"], 1)
    beyond_pixels = lambda k: (k["n"] - a * k["bytes"] - rw * k["rows"] - c) / k["pixels"]
    per_row = lambda k: (k["n"] - a * k["bytes"] - c) / k["rows"]
    pictured = [k for k in calls if k["pixels"]]
    thin = [k for k in pictured if k["pixels"] <= THIN * k["rows"]]
    print(f"| icoread-any32, {build}, {len(calls) // 2} inputs | instructions | bytes read | picture pixels | rows "
          f"| a x bytes + b x pixels + r x rows + c | call |")
    print("|---|---|---|---|---|---|---|")
    rows = [("most per call", calls, lambda k: k["n"]),
            ("most per byte read", calls, lambda k: k["n"] / max(k["bytes"], 1)),
            ("most per picture pixel", pictured, lambda k: k["n"] / k["pixels"]),
            ("most per byte read beyond the other terms", calls, beyond_bytes),
            ("most per pixel beyond the other terms", pictured, beyond_pixels),
            (f"most per row, at most {THIN} pixels wide, beyond a x bytes + c", thin, per_row),
            ("nearest the bound", calls, lambda k: k["n"] / bound(k))]
    for what, among, value in rows:
        if not among:
            continue
        k = max(among, key=value)
        v = value(k)
        shown = f"{v:.3f} of the bound" if what == "nearest the bound" else f"{v:,.0f}" if abs(v) >= 100 else f"{v:.1f}"
        print(f"| {what}: {shown} | {k['n']} | {k['bytes']} | {k['pixels']} | {k['rows']} | {bound(k)} | "
              f"{export[k['export']]} of {k['file']} |")
    for k in over:
        misses.append(f"bound, {build}: {export[k['export']]} of {k['file']}: {k['n']} instructions, at most "
                      f"{bound(k)} ({k['bytes']} bytes, {k['pixels']} pixels, {k['rows']} rows)")


def main():
    """table.py --pillow PILLOW.json --peers PEERS.json [--bound BUILD=CALLGRIND_DIR]... NATIVE.json
    (PLUGIN WINE.json CALLGRIND_DIR) for each plug-in, in the order of the build's list"""
    args = sys.argv[1:]
    options = {"--pillow": None, "--bound": [], "--peers": None}
    while args[:1] and args[0] in options:
        if args[0] == "--bound":
            options["--bound"].append(args[1].split("=", 1))
        else:
            options[args[0]] = args[1]
        args = args[2:]
    pillow, bounds, peers = options["--pillow"], options["--bound"], options["--peers"]
    native, rest = args[0], args[1:]
    plugins = rest[0::3]
    rest = [x for i, x in enumerate(rest) if i % 3 != 0]
    misses = []
    us = lambda ns: f"{ns / 1000:.2f} µs"
    fmt = lambda c: "+".join(f"{x:g}" for x in c)
    print("| plug-in | build | bpp | file calls | + callbacks | ReadFileExec | ratio | to file calls "
          "| calls (open+reads+close) | ReadFileGetSize | ratio | calls |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    counts, wine_reads, wine_peers = {}, {}, {}
    for i, plugin in enumerate(plugins):
        with open(rest[2 * i]) as f:
            data = json.load(f)
        wine, wine_reads[plugin] = data["rows"], wine_read_us(data)
        wine_peers[plugin] = peer_rows(data.get("peers", []))
        counts[plugin] = instruction_counts(rest[2 * i + 1])
        for env, rows in (("native", native_rows(native, plugin)), ("wine", wine)):
            for r in rows:
                er, sr = r["exec_ns"] / r["floor_ns"], r["size_ns"] / r["files_ns"]
                print(f"| {plugin} | {env} | {r['depth']} | {us(r['files_ns'])} | {us(r['floor_ns'])} | "
                      f"{us(r['exec_ns'])} | {er:.2f} | {r['exec_ns'] / r['files_ns']:.2f} | {fmt(r['exec_calls'])} | "
                      f"{us(r['size_ns'])} | {sr:.2f} | {fmt(r['size_calls'])} |")
                for key, ratio in (("exec", er), ("size", sr)):
                    calls = sum(r[key + "_calls"])
                    if ratio > RATIO[env] or calls > MAX_CALLS:
                        misses.append(f"{plugin} {env} {r['depth']} bpp {EXPORT[key]}: {ratio:.2f} x floor, "
                                      f"{calls:g} calls")
    print()
    print("| plug-in | bpp | ReadFileExec instructions | ReadFileGetSize instructions |")
    print("|---|---|---|---|")
    for plugin in plugins:
        depths = sorted({k[1] for k in counts[plugin] if k[0] in EXPORT})
        for d in depths:
            c = counts[plugin]
            print(f"| {plugin} | {d} | {c.get(('exec', d), '-')} | {c.get(('size', d), '-')} |")
            for key, limit in MAX_INSTRUCTIONS.items():
                n = c.get((key, d))
                if n is None or n > limit:
                    misses.append(f"{plugin} {d} bpp {EXPORT[key]}: {n} instructions")
        if not depths:
            misses.append(f"{plugin}: no instruction counts")
    print()
    print("| plug-in | fitted image | bpp | ReadFileExec instructions | at most | per source pixel "
          "| ReadFileExec native | ReadFileExec Wine |")
    print("|---|---|---|---|---|---|---|---|")
    fitted = sorted(k[1:] for k in counts["icoread-any32"] if k[0] == "fit")
    native_fit_us = read_us(native, "fit-read")
    for side, depth in fitted:
        n, limit = counts["icoread-any32"][("fit", side, depth)], fitted_limit(side)
        print(f"| icoread-any32 | {side} x {side} | {depth} | {n} | {limit} | {n / side / side:.1f} | "
              f"{us_cell(native_fit_us.get(f'{side}-{depth}'))} | "
              f"{us_cell(wine_reads['icoread-any32'].get(('fit', side, depth)))} |")
        if n > limit:
            misses.append(f"icoread-any32 fitted {side} x {side} at {depth} bpp: {n} instructions, at most {limit}")
    if not fitted:
        misses.append("icoread-any32: no fitted counts")
    print()
    native_peers = {}
    if peers:
        with open(peers) as f:
            native_peers = peer_rows(json.load(f)["rows"])
    else:
        misses.append("icoread-any32: no native run beside the peers")
    if pillow:
        png_table(counts["icoread-any32"], native_peers, wine_peers["icoread-any32"], pillow, misses)
    else:
        misses.append("icoread-any32: no Pillow timings to set the PNG reads beside")
    for env, rows in (("native", native_peers), ("wine", wine_peers["icoread-any32"])):
        print()
        peer_table(env, rows, misses)
    print()
    tail_table(counts["icoread-any32"], native, wine_reads["icoread-any32"], misses)
    print()
    for build, folder in bounds:
        bound_table(build, folder, misses)
        print()
    if not bounds:
        misses.append("icoread-any32: no worst-case count to hold against the bound")
    if misses:
        print("targets missed:\n  " + "\n  ".join(misses))
        return 1
    print(f"targets met by both plug-ins: each export <= {RATIO['native']} x floor natively and <= {RATIO['wine']} x "
          f"under Wine, {MAX_CALLS} file calls, <= {MAX_INSTRUCTIONS['exec']} instructions per image read and "
          f"<= {MAX_INSTRUCTIONS['size']} per size query; a fitted image read <= 2,000 + 40 x (source pixels + 1,024); "
          f"Pillow's PNG icons' image read <= {PNG_RATIO['pillow-smooth']} x inflate (smooth) and "
          f"<= {PNG_RATIO['pillow-noise']} x (noise); the PNG reads natively <= "
          f"{PEER_TARGETS['native']['geomean'][1]} x inflate and CRC-32 alone (geometric mean) and ahead of stb_image, "
          f"libspng and libpng on every row, under Wine <= {PEER_TARGETS['wine']['geomean'][1]} x stb_image (geometric "
          f"mean) and ahead of it on every row; the stream after the image <= {TAIL_RATIO} x the same cut behind its "
          f"IDAT; every call <= {BOUND['a']:,} x bytes read + {BOUND['b']:,} x pixels + {BOUND['r']:,} x rows + "
          f"{BOUND['c']:,} instructions, {' and '.join(build for build, _ in bounds)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
