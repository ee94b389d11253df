#!/usr/bin/env python3
"""Sums up the frame lists that bench_FrameBench writes with RD_SPRITE_FRAMES=path.

For each file: p50 and p99 of the intervals between frame starts over the measured frames, and,
for the frames longer than 1.25 times p50 against all of them, the medians of each thread
group's processor time, wait for a processor and times put on one. A slow frame is called
"ran longer" when the render or raster threads ran at least 15% longer than their median (more
work, or the same work made slower by other processes on the machine: per-frame instruction
counts tell the two apart), "woken more" when a group was put on a processor more often than in
any frame at or below p50 (more handoffs), and "waited" otherwise. Usage: sprite_frames.py FILE... [--from 30 --to 630]
"""
import argparse
import csv
import statistics

GROUPS = ("render", "game", "raster")


def load(path, first, last):
    with open(path, newline="") as f:
        rows = [
            {k: float(v) for k, v in row.items()}
            for row in csv.DictReader(f, delimiter="\t")
            if first <= int(row["frame"]) < last
        ]
    return rows


def summary(path, first, last):
    rows = load(path, first, last)
    if not rows or "render_run_ms" not in rows[0]:
        print(f"{path}: no measured frames with thread counts")
        return
    intervals = sorted(r["interval_ms"] for r in rows)
    p50 = intervals[len(intervals) // 2]
    p99 = intervals[min(len(intervals) - 1, int(0.99 * (len(intervals) - 1) + 0.5))]
    print(f"{path}: {len(rows)} frames, p50 {p50:.2f} ms, p99 {p99:.2f} ms, p99/p50 {p99 / p50:.3f}")
    slow = [r for r in rows if r["interval_ms"] > 1.25 * p50]
    fast = [r for r in rows if r["interval_ms"] <= p50]
    cols = ["interval_ms"] + [f"{g}_{c}" for g in GROUPS for c in ("run_ms", "wait_ms", "slices")]
    med = {c: statistics.median(r[c] for r in rows) for c in cols}
    print("  medians          " + " ".join(f"{c:>16}" for c in cols))
    for name, sel in (("all", rows), ("at or below p50", fast), ("over 1.25 p50", slow)):
        if sel:
            vals = " ".join(f"{statistics.median(r[c] for r in sel):16.2f}" for c in cols)
            print(f"  {name:<16} {vals}")
    most = {g: max((r[f"{g}_slices"] for r in fast), default=0) for g in GROUPS}
    kinds = {"ran longer": 0, "woken more": 0, "waited": 0}
    for r in slow:
        if any(r[f"{g}_run_ms"] > 1.15 * med[f"{g}_run_ms"] for g in ("render", "raster")):
            kinds["ran longer"] += 1
        elif any(r[f"{g}_slices"] > most[g] for g in GROUPS):
            kinds["woken more"] += 1
        else:
            kinds["waited"] += 1
    print(f"  {len(slow)} frames over 1.25 p50: " + ", ".join(f"{v} {k}" for k, v in kinds.items()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("files", nargs="+")
    parser.add_argument("--from", dest="first", type=int, default=30)
    parser.add_argument("--to", dest="last", type=int, default=630)
    args = parser.parse_args()
    for path in args.files:
        summary(path, args.first, args.last)


if __name__ == "__main__":
    main()
