#!/usr/bin/env python3
"""Prints the benchmark tables of both plug-ins from the native (Google
Benchmark JSON) and Wine runs and the callgrind counts, and checks the
targets for each: each export at
most 1.15 times its floor natively and 1.05 times under Wine, 3 file calls
for a whole small icon, and at most 1,500 instructions per image read and 400
per size query. The size query's floor is the file calls alone (open, one
read of the whole file, close); the image read's is those and the host's
callbacks, which are the host's own work. The second plug-in's image read of
a 256 x 256 RGBA PNG icon is at most 1.5 times zlib's inflate of its stream
alone where no scanline is filtered, and 2.5 times where every one uses Paeth,
in instructions; its time is shown beside Pillow's for the same files."""
import glob
import json
import os
import re
import sys

RATIO = {"native": 1.15, "wine": 1.05}
MAX_CALLS = 3
MAX_INSTRUCTIONS = {"exec": 1500, "size": 400}
EXPORT = {"exec": "ReadFileExec", "size": "ReadFileGetSize"}
# The PNG image read's instructions over inflate's, by the filter on every scanline.
PNG_RATIO = {"none": 1.5, "paeth": 2.5}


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


def png_read_us(path):
    """{case: median microseconds} of the native PNG image reads."""
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
    return {b["run_name"].split("/")[1]: b["real_time"] * scale[b["time_unit"]] for b in data["benchmarks"]
            if b["run_name"].startswith("png-read/") and b.get("aggregate_name") == "median"}


def png_table(counts, native, pillow, misses):
    with open(pillow) as f:
        pillow_us = {name[len("png-"):-len(".ico")]: us for name, us in json.load(f).items()}
    native_us = png_read_us(native)
    print("| icoread-any32 | 256 x 256 RGBA PNG icon, filter | ReadFileExec instructions | inflate alone | ratio "
          "| at most | ReadFileExec native | Pillow open+load+resize |")
    print("|---|---|---|---|---|---|---|---|")
    cases = sorted({k[2] for k in counts if k[:2] == ("png", "exec")}, key=lambda c: ("grain" in c, c))
    for case in cases:
        n, inflate = counts[("png", "exec", case)], counts.get(("png", "inflate", case), 0)
        ratio = n / inflate if inflate > 0 else float("inf")
        limit = PNG_RATIO[case.split("-")[-1]]
        t = native_us.get(case)
        p = pillow_us.get(case)
        print(f"| icoread-any32 | {case} | {n} | {inflate} | {ratio:.2f} | {limit} | "
              f"{f'{t:.1f} µs' if t else '-'} | {f'{p:.1f} µs' if p else '-'} |")
        if ratio > limit:
            misses.append(f"icoread-any32 PNG {case}: {ratio:.2f} x inflate, at most {limit}")
    for case in PNG_RATIO:
        if case not in cases:
            misses.append(f"icoread-any32: no PNG count for filter {case}")


def main():
    """table.py --pillow PILLOW.json NATIVE.json (PLUGIN WINE.json CALLGRIND_DIR)
    for each plug-in, in the order of the build's list"""
    args = sys.argv[1:]
    pillow = None
    if args[:1] == ["--pillow"]:
        pillow, args = args[1], args[2:]
    native, rest = args[0], args[1:]
    plugins = rest[0::3]
    rest = [x for i, x in enumerate(rest) if i % 3 != 0]
    misses = []
    us = lambda ns: f"{ns / 1000:.2f} µs"
    fmt = lambda c: "+".join(f"{x:g}" for x in c)
    print("| plug-in | build | bpp | file calls | + callbacks | ReadFileExec | ratio | to file calls "
          "| calls (open+reads+close) | ReadFileGetSize | ratio | calls |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    counts = {}
    for i, plugin in enumerate(plugins):
        with open(rest[2 * i]) as f:
            wine = json.load(f)["rows"]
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
    print("| plug-in | fitted image | bpp | ReadFileExec instructions | at most | per source pixel |")
    print("|---|---|---|---|---|---|")
    fitted = sorted(k[1:] for k in counts["icoread-any32"] if k[0] == "fit")
    for side, depth in fitted:
        n, limit = counts["icoread-any32"][("fit", side, depth)], fitted_limit(side)
        print(f"| icoread-any32 | {side} x {side} | {depth} | {n} | {limit} | {n / side / side:.1f} |")
        if n > limit:
            misses.append(f"icoread-any32 fitted {side} x {side} at {depth} bpp: {n} instructions, at most {limit}")
    if not fitted:
        misses.append("icoread-any32: no fitted counts")
    print()
    if pillow:
        png_table(counts["icoread-any32"], native, pillow, misses)
    else:
        misses.append("icoread-any32: no Pillow timings to set the PNG reads beside")
    if misses:
        print("targets missed:\n  " + "\n  ".join(misses))
        return 1
    print(f"targets met by both plug-ins: each export <= {RATIO['native']} x floor natively and <= {RATIO['wine']} x "
          f"under Wine, {MAX_CALLS} file calls, <= {MAX_INSTRUCTIONS['exec']} instructions per image read and "
          f"<= {MAX_INSTRUCTIONS['size']} per size query; a fitted image read <= 2,000 + 40 x (source pixels + 1,024); "
          f"a PNG icon's image read <= {PNG_RATIO['none']} x inflate unfiltered and <= {PNG_RATIO['paeth']} x with Paeth")
    return 0


if __name__ == "__main__":
    sys.exit(main())
