#!/usr/bin/env python3
# Interleaved comparison of several builds: ScriptBench's programs (processor time of the work,
# ours against neko and node) and InterpBench (processor time per benchmark), medians of N rounds.
# Usage: ScriptBenchCompare.py --runs N --dir PROGRAMS [--only P,Q] [--no-interp] [--cpu C]
#            LABEL=BUILD_DIR ...
# --cpu C runs everything on core C: on a shared virtual machine cores can differ in speed by half,
# and a run landing on either made one binary's times bimodal.   (BUILD_DIR holds bench/bench_ScriptBench and bench/bench_InterpBench)
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

PROGRAMS = ["intloop", "nbody", "fields", "calls", "closures", "strings", "arrays", "bintrees",
            "stringmap", "regex", "textbuild", "json", "particles", "events", "pathfind",
            "tween", "tilemap", "dialogue", "combat", "savetext", "inventory"]
OLD, NEW, GAME, FRESH = PROGRAMS[:10], PROGRAMS[10:15], PROGRAMS[15:18], PROGRAMS[18:]


def run_script(binary, program, programs_dir, references):
    cmd = [binary, "--only", program, "--runs", "1", "--dir", programs_dir, "--raw"]
    if not references:
        cmd += ["--no-neko", "--no-node"]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 6 and f[0] == "RAW":
            rows[f[1]] = (float(f[3]), float(f[4]), f[5])
    return rows


def run_interp(binary):
    out = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True).stdout
    data = json.loads(out)
    # Processor time in the benchmark's unit; the ratio rows' counter (interpreted over native).
    return {b["name"]: (b["cpu_time"], b["time_unit"], b.get("ratio")) for b in data["benchmarks"]}


def geo(values):
    values = [v for v in values if v and v > 0 and math.isfinite(v)]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--only", default="")
    ap.add_argument("--no-interp", action="store_true")
    ap.add_argument("--cpu", type=int, default=-1)
    ap.add_argument("builds", nargs="+")
    a = ap.parse_args()
    if a.cpu >= 0:
        os.sched_setaffinity(0, {a.cpu})  # children inherit it
    builds = [b.split("=", 1) for b in a.builds]
    programs = a.only.split(",") if a.only else PROGRAMS
    cpu = {}   # (runtime, program) -> [ms]
    sums = {}  # (runtime, program) -> checksum
    interp = {}  # (label, benchmark) -> [ns]
    for r in range(a.runs):
        order = builds[r % len(builds):] + builds[:r % len(builds)]
        for p in programs:
            for i, (label, d) in enumerate(order):
                rows = run_script(os.path.join(d, "bench", "bench_ScriptBench"), p, a.dir, i == 0)
                for runtime, (c, w, s) in rows.items():
                    key = label if runtime == "ours" else runtime
                    cpu.setdefault((key, p), []).append(c if c >= 0 else w)
                    sums.setdefault((key, p), set()).add(s)
        if not a.no_interp:
            for label, d in order:
                for name, ns in run_interp(os.path.join(d, "bench", "bench_InterpBench")).items():
                    interp.setdefault((label, name), []).append(ns)
        print(f"round {r + 1}/{a.runs} done", file=sys.stderr, flush=True)

    med = {k: statistics.median(v) for k, v in cpu.items()}
    labels = [l for l, _ in builds]
    print("| program | " + " | ".join(f"{l} / neko" for l in labels) + " | " +
          " | ".join(f"{l} / node" for l in labels) + " | " + " | ".join(f"{l} ms" for l in labels) +
          " | neko ms | node ms |")
    print("|---" * (3 * len(labels) + 3) + "|")
    ratios = {}
    for p in programs:
        cells = []
        for ref in ("neko", "node"):
            for l in labels:
                v = med.get((l, p), float("nan")) / med.get((ref, p), float("nan"))
                ratios[(l, ref, p)] = v
                cells.append(f"{v:.2f}" if ref == "neko" else f"{v:.1f}")
        cells += [f"{med.get((l, p), float('nan')):.0f}" for l in labels]
        cells += [f"{med.get(('neko', p), float('nan')):.0f}", f"{med.get(('node', p), float('nan')):.1f}"]
        agree = len({s for k, v in sums.items() if k[1] == p for s in v}) == 1
        print(f"| {p}{'' if agree else ' (checksums differ)'} | " + " | ".join(cells) + " |")
    for title, group in (("geomean, first ten", OLD), ("geomean, next five", NEW),
                         ("geomean, the fifteen", OLD + NEW), ("geomean, three game programs", GAME),
                         ("geomean, eighteen", OLD + NEW + GAME),
                         ("geomean, three unprofiled programs", FRESH), ("geomean, all", PROGRAMS)):
        group = [p for p in group if p in programs]
        if not group:
            continue
        cells = []
        for ref in ("neko", "node"):
            for l in labels:
                g = geo([ratios[(l, ref, p)] for p in group])
                cells.append(f"{g:.2f}" if ref == "neko" else f"{g:.1f}")
        print(f"| {title} | " + " | ".join(cells) + " |" + " |" * (len(labels) + 2))
    if interp:
        print()
        names = sorted({n for _, n in interp}, key=lambda n: list(dict.fromkeys(n for _, n in interp)).index(n))
        print("| InterpBench (processor time) | " + " | ".join(labels) + " | " +
              " | ".join(f"{l} / {labels[0]}" for l in labels[1:]) + " | " +
              " | ".join(f"{l} ratio to native" for l in labels) + " |")
        print("|---" * (3 * len(labels)) + "|")
        for n in names:
            runs = [interp.get((l, n), []) for l in labels]
            vals = [statistics.median(v[0] for v in r) if r else float("nan") for r in runs]
            unit = next((r[0][1] for r in runs if r), "")
            ratio = [statistics.median(v[2] for v in r) if r and r[0][2] is not None else None for r in runs]
            print(f"| {n} | " + " | ".join(f"{v:.3g} {unit}" for v in vals) + " | " +
                  " | ".join(f"{v / vals[0]:.2f}" for v in vals[1:]) + " | " +
                  " | ".join(f"{x:.1f}" if x is not None else "" for x in ratio) + " |")


if __name__ == "__main__":
    main()
