#!/usr/bin/env python3
"""Prints the benchmark table from the native (Google Benchmark JSON) and Wine
runs, and checks the targets: the image read at most 1.3 times the floor,
the size query at most 1.1 times, each with at most 4 file calls."""
import json
import sys

EXEC_RATIO, SIZE_RATIO, MAX_CALLS = 1.3, 1.1, 4


def native_rows(path):
    with open(path) as f:
        data = json.load(f)
    rows = []
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        r = {"depth": int(b["run_name"].split("/")[1])}
        for key in ("floor", "exec", "size"):
            r[key + "_ns"] = b[key + "_ns"]
            r[key + "_calls"] = [round(b[f"{key}_{c}"], 2) for c in ("opens", "reads", "closes")]
        rows.append(r)
    return sorted(rows, key=lambda r: r["depth"])


def main():
    tables = [("native", native_rows(sys.argv[1]))]
    with open(sys.argv[2]) as f:
        tables.append(("wine", json.load(f)["rows"]))
    misses = []
    print("| build | bpp | floor | ReadFileExec | ratio | calls (open+reads+close) | ReadFileGetSize | ratio | calls |")
    print("|---|---|---|---|---|---|---|---|---|")
    for env, rows in tables:
        for r in rows:
            er, sr = r["exec_ns"] / r["floor_ns"], r["size_ns"] / r["floor_ns"]
            ec, sc = sum(r["exec_calls"]), sum(r["size_calls"])
            fmt = lambda c: "+".join(f"{x:g}" for x in c)
            print(f"| {env} | {r['depth']} | {r['floor_ns'] / 1000:.2f} µs | {r['exec_ns'] / 1000:.2f} µs | {er:.2f} | "
                  f"{fmt(r['exec_calls'])} | {r['size_ns'] / 1000:.2f} µs | {sr:.2f} | {fmt(r['size_calls'])} |")
            if er > EXEC_RATIO or ec > MAX_CALLS:
                misses.append(f"{env} {r['depth']} bpp ReadFileExec: {er:.2f} x floor, {ec:g} calls")
            if sr > SIZE_RATIO or sc > MAX_CALLS:
                misses.append(f"{env} {r['depth']} bpp ReadFileGetSize: {sr:.2f} x floor, {sc:g} calls")
    if misses:
        print("targets missed:\n  " + "\n  ".join(misses))
        return 1
    print(f"targets met: ReadFileExec <= {EXEC_RATIO} x floor, ReadFileGetSize <= {SIZE_RATIO} x floor, "
          f"<= {MAX_CALLS} file calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
