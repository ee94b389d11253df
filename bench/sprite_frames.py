#!/usr/bin/env python3
"""Sums up the frame lists that bench_FrameBench writes with RD_SPRITE_FRAMES=path.

For each file: p50 and p99 of the intervals between frame starts over the measured frames, and,
for the frames longer than 1.25 times p50 against those at or below p50, each thread group's
processor time, wait for a processor and times put on one (medians), and its page faults, system
and user time, switches and moves to another processor (means a frame: the ticks are whole
ticks of 10 ms charged to whichever thread was running, so only their mean over many frames
says something). A slow frame is called "ran longer" when the render or raster threads ran at
least 15% longer than their median (more work, or the same work made slower by other processes
on the machine: per-frame instruction counts tell the two apart), "woken more" when a group was
put on a processor more often than in any frame at or below p50 (more handoffs), and "waited"
otherwise; whether they come alone or in stretches of frames. The machine's ticks (every processor's) less the process's own give what other
processes ran in a frame, and the stolen ones what the hypervisor took; the slow frames by the
processors the render and raster threads were last on; with RD_SPRITE_PROBE=1,
how fast a processor ran a fixed chain of arithmetic in the frame. Then how the slow frames fall on the sprite's ten-frame loop (the game thread's
updates so far, modulo 10, beside the game thread's processor time at each place of the loop).
Usage: sprite_frames.py FILE... [--from 30 --to 630]
"""
import argparse
import csv
import statistics

GROUPS = ("render", "game", "raster", "other")
COUNTS = ("minflt", "majflt", "sys_ticks", "user_ticks", "vcsw", "ivcsw", "migrations")


def load(path, first, last):
    with open(path, newline="") as f:
        rows = [
            {k: float(v) for k, v in row.items()}
            for row in csv.DictReader(f, delimiter="\t")
            if first <= int(row["frame"]) < last
        ]
    return rows


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else 0.0


def table(title, cols, sets, stat, fmt):
    print(f"  {title}")
    print("    " + " " * 16 + " ".join(f"{c:>14}" for c in cols))
    for name, sel in sets:
        if sel:
            print(f"    {name:<16}" + " ".join(fmt.format(stat(r[c] for r in sel)) for c in cols))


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
    sets = (("all", rows), ("at or below p50", fast), ("over 1.25 p50", slow))
    groups = [g for g in GROUPS if f"{g}_run_ms" in rows[0]]
    cols = ["interval_ms"] + [f"{g}_{c}" for g in groups for c in ("run_ms", "wait_ms", "slices")]
    med = {c: statistics.median(r[c] for r in rows) for c in cols}
    table("medians", cols, sets, statistics.median, "{:14.2f}")
    if f"render_{COUNTS[0]}" in rows[0]:
        for g in groups:
            table(f"{g}: means a frame", [f"{g}_{c}" for c in COUNTS], sets, mean, "{:14.3f}")
        table("render thread (its own rusage): means a frame", ["render_sys_ms", "render_cpu_ms", "faults"], sets,
              mean, "{:14.3f}")
    if "machine_busy_ticks" in rows[0]:
        for r in rows:
            r["others_ticks"] = r["machine_busy_ticks"] - sum(
                r[f"{g}_user_ticks"] + r[f"{g}_sys_ticks"] for g in groups)
        table("the machine (every processor, ticks of 10 ms): means a frame",
              ["machine_busy_ticks", "others_ticks", "machine_idle_ticks", "machine_steal_ticks"], sets, mean,
              "{:14.3f}")
    if "probe_chains" in rows[0] and any(r["probe_chains"] for r in rows):
        for r in rows:
            r["probe_chains_per_ms"] = r["probe_chains"] / r["probe_cpu_ms"] if r["probe_cpu_ms"] > 0 else 0.0
        table("speed probe (chains of fixed arithmetic per ms of its processor time): medians",
              ["probe_chains_per_ms", "probe_cpu_ms"], sets, statistics.median, "{:14.3f}")
    most = {g: max((r[f"{g}_slices"] for r in fast), default=0) for g in groups}
    kinds = {"ran longer": 0, "woken more": 0, "waited": 0}
    for r in slow:
        if any(r[f"{g}_run_ms"] > 1.15 * med[f"{g}_run_ms"] for g in ("render", "raster")):
            kinds["ran longer"] += 1
        elif any(r[f"{g}_slices"] > most[g] for g in groups):
            kinds["woken more"] += 1
        else:
            kinds["waited"] += 1
    print(f"  {len(slow)} frames over 1.25 p50: " + ", ".join(f"{v} {k}" for k, v in kinds.items()))
    # Whether the slow frames come alone (something in the frame) or in stretches (the machine).
    flags = [r["interval_ms"] > 1.25 * p50 for r in rows]
    stretches, length = [], 0
    for flag in flags + [False]:
        if flag:
            length += 1
        elif length:
            stretches.append(length)
            length = 0
    after = sum(1 for a, b in zip(flags, flags[1:]) if a and b)
    if slow:
        print(f"  in {len(stretches)} stretches, the longest {max(stretches)} frames; the frame after a slow one"
              f" is slow {after / len(slow):.2f} of the time (any frame: {len(slow) / len(rows):.2f})")
    if "render_processors" in rows[0]:
        # Whether the slow frames belong to some processors (the host's cores under them).
        for g in ("render", "raster"):
            cells = []
            for k in range(64):
                sel = [r for r in rows if int(r[f"{g}_processors"]) >> k & 1]
                if sel:
                    cells.append(f"{k}: {sum(r['interval_ms'] > 1.25 * p50 for r in sel)}/{len(sel)}")
            print(f"  slow / frames by the processor the {g} threads were last on: " + ", ".join(cells))
    if "updates" in rows[0]:
        # One game update a frame: the updates so far modulo 10 is the frame's place in the sprite's
        # loop; the place where the game thread runs longest is where the loop starts again.
        by_phase = [[r for r in rows if int(r["updates"]) % 10 == k] for k in range(10)]
        game = [statistics.median(r["game_run_ms"] for r in sel) if sel else 0.0 for sel in by_phase]
        heavy = max(range(10), key=lambda k: game[k])
        print("  by the game's updates modulo 10: slow / frames " +
              " ".join(f"{sum(r['interval_ms'] > 1.25 * p50 for r in sel)}/{len(sel)}" for sel in by_phase) +
              "; game thread ms (median) " + " ".join(f"{g:.2f}" for g in game) + f"; its longest at {heavy}")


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
