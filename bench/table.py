#!/usr/bin/env python3
"""Prints the benchmark tables of both plug-ins from the native (Google
Benchmark JSON) and Wine runs and the callgrind counts, and checks the
targets for each: each export at
most 1.15 times its floor natively and 1.05 times under Wine, 3 file calls
for a whole small icon, and at most 1,500 instructions per image read and 400
per size query. The size query's floor is the file calls alone (open, one
read of the whole file, close); the image read's is those and the host's
callbacks, which are the host's own work."""
import glob
import json
import os
import re
import sys

RATIO = {"native": 1.15, "wine": 1.05}
MAX_CALLS = 3
MAX_INSTRUCTIONS = {"exec": 1500, "size": 400}
EXPORT = {"exec": "ReadFileExec", "size": "ReadFileGetSize"}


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
    """{(export, depth): instructions}, less what an empty count costs."""
    counts = {}
    for path in glob.glob(os.path.join(folder, "count.*.*")):
        with open(path) as f:
            text = f.read()
        trigger = re.search(r"^desc: Trigger: Client Request: (.+)$", text, re.M)
        summary = re.search(r"^summary: (\d+)", text, re.M)
        if trigger and summary:
            counts[trigger.group(1)] = int(summary.group(1))
    empty = counts.pop("empty", 0)
    return {(k.split()[0], int(k.split()[1])): v - empty for k, v in counts.items()}


def main():
    """table.py NATIVE.json (WINE.json CALLGRIND_DIR) for icoread, then for icoread-any32"""
    native, rest = sys.argv[1], sys.argv[2:]
    plugins = ["icoread", "icoread-any32"]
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
        depths = sorted({d for _, d in counts[plugin]})
        for d in depths:
            c = counts[plugin]
            print(f"| {plugin} | {d} | {c.get(('exec', d), '-')} | {c.get(('size', d), '-')} |")
            for key, limit in MAX_INSTRUCTIONS.items():
                n = c.get((key, d))
                if n is None or n > limit:
                    misses.append(f"{plugin} {d} bpp {EXPORT[key]}: {n} instructions")
        if not depths:
            misses.append(f"{plugin}: no instruction counts")
    if misses:
        print("targets missed:\n  " + "\n  ".join(misses))
        return 1
    print(f"targets met by both plug-ins: each export <= {RATIO['native']} x floor natively and <= {RATIO['wine']} x "
          f"under Wine, {MAX_CALLS} file calls, <= {MAX_INSTRUCTIONS['exec']} instructions per image read and "
          f"<= {MAX_INSTRUCTIONS['size']} per size query")
    return 0


if __name__ == "__main__":
    sys.exit(main())
