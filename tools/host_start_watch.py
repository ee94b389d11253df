#!/usr/bin/env python3
"""Starts the host many times under Xvfb on a few loaded processors and watches each start: when no
frame has come within the watch time, or the process has not ended within 30 s of its SIGTERM,
every thread's stack is taken with gdb (thread apply all bt) into the output folder, beside the
threads' states and processor times. Looks for starts and quits that hang.

Usage: host_start_watch.py --host build/release/host --folder FOLDER [--runs 100] [--cores 4-7]
       [--busy 6] [--term-early 16] [--fresh-x] [--hostargs=-sy] [--minutes 25] [--out DIR]

FOLDER holds the main movie as KeloLoader.swf (`RD_SPRITE_MOVIE=FOLDER/KeloLoader.swf
build/rel/bench/bench_FrameBench` writes the 1,000-shape scene). Everything runs under taskset on
--cores, with --busy processes spinning there as load. --term-early sends SIGTERM at a random time
up to that many seconds after the launch (a quit during the start); otherwise the host gets its
SIGTERM up to 1.5 s after its first frame. The first frame is the log line "[App] First frame
shown.". gdb holds the process stopped while it reads the stacks (seconds on loaded processors):
a run's reported time leaves that out. Needs Xvfb and gdb.
"""
import argparse
import os
import random
import signal
import subprocess
import time

ap = argparse.ArgumentParser()
ap.add_argument("--host", required=True)
ap.add_argument("--folder", required=True)
ap.add_argument("--runs", type=int, default=100)
ap.add_argument("--cores", default="4-7")
ap.add_argument("--busy", type=int, default=6)
ap.add_argument("--display", default=":77")
ap.add_argument("--screen", default="1280x720x24")
ap.add_argument("--hostargs", default="")
ap.add_argument("--fresh-x", action="store_true", help="a new Xvfb for every run")
ap.add_argument("--watch", type=float, default=10.0, help="seconds to wait for the first frame")
ap.add_argument("--term-early", type=float, default=0.0)
ap.add_argument("--minutes", type=float, default=25.0)
ap.add_argument("--out", default="host_start_watch")
a = ap.parse_args()
os.makedirs(a.out, exist_ok=True)


def pinned(command, **kw):
    return subprocess.Popen(["taskset", "-c", a.cores] + command, **kw)


def start_x():
    x = pinned(["Xvfb", a.display, "-screen", "0", a.screen, "-nolisten", "tcp"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = "/tmp/.X11-unix/X" + a.display[1:]
    for _ in range(250):
        if os.path.exists(socket):
            break
        time.sleep(0.02)
    return x


def stacks(pid, name):
    """Takes the stacks; the seconds the process was held for it."""
    began = time.time()
    with open(os.path.join(a.out, name), "w") as f:
        subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt"],
                       stdout=f, stderr=subprocess.STDOUT, timeout=180)
    with open(os.path.join(a.out, name + ".threads"), "w") as f:
        for t in sorted(os.listdir(f"/proc/{pid}/task")):
            try:
                stat = open(f"/proc/{pid}/task/{t}/stat").read()
                comm = open(f"/proc/{pid}/task/{t}/comm").read().strip()
                fields = stat[stat.rindex(")") + 2:].split()
                f.write(f"{t} {comm} state={fields[0]} utime={fields[11]} stime={fields[12]}\n")
            except OSError:
                pass
    return time.time() - began


def first_frame(log):
    text = ""
    for path in (log, log + ".file"):
        if os.path.exists(path):
            text += open(path, errors="replace").read()
    return "[App] First frame shown." in text


quit_took = [None]  # seconds from the run's SIGTERM to its end


def end(p, i, when):
    """SIGTERM, then 30 s for the process to end; stacks and SIGKILL when it does not."""
    os.kill(p.pid, signal.SIGTERM)
    sent = time.time()
    try:
        p.wait(30)
        quit_took[0] = time.time() - sent
        return True
    except subprocess.TimeoutExpired:
        print(f"run {i}: no end 30 s after the SIGTERM {when}: stacks taken", flush=True)
        stacks(p.pid, f"run{i}.noquit.bt")
        p.kill()
        p.wait()
        return False


env = dict(os.environ, DISPLAY=a.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy",
           LP_NUM_THREADS=os.environ.get("LP_NUM_THREADS", "2"))
env.pop("XAUTHORITY", None)
x = start_x()
busy = [pinned(["sh", "-c", "while :; do :; done"]) for _ in range(a.busy)]
counts = {"ran": 0, "slow starts": 0, "hung starts": 0, "hung quits": 0, "exit 1": 0, "other exits": 0}
deadline = time.time() + a.minutes * 60
try:
    for i in range(a.runs):
        if time.time() > deadline:
            break
        if a.fresh_x:
            x.terminate()
            x.wait()
            x = start_x()
        log = os.path.join(a.out, f"run{i}.log")
        with open(log, "w") as out:
            p = pinned([a.host] + a.hostargs.split() + ["-quor.config", "logging=true", "logFile=" + log + ".file"],
                       cwd=a.folder, env=env, stdout=out, stderr=subprocess.STDOUT)
            t0 = time.time()
            held = 0.0  # seconds gdb held the process
            quit_took[0] = None
            if a.term_early > 0:
                at = random.uniform(0.2, a.term_early)
                while time.time() - t0 < at and p.poll() is None:
                    time.sleep(0.02)
                shown = first_frame(log)
                ended = p.poll() is not None or end(p, i, f"at {at:.1f} s")
                counts["hung quits"] += not ended
            else:
                shown = False
                while time.time() - t0 - held < 60 and p.poll() is None and not shown:
                    shown = first_frame(log)
                    if not shown and time.time() - t0 > a.watch and not os.path.exists(
                            os.path.join(a.out, f"run{i}.nostart.bt")):
                        print(f"run {i}: no frame in {a.watch} s: stacks taken", flush=True)
                        held += stacks(p.pid, f"run{i}.nostart.bt")
                    time.sleep(0.05)
                if shown and time.time() - t0 - held > a.watch:
                    counts["slow starts"] += 1
                elif not shown and p.poll() is None:
                    counts["hung starts"] += 1
                    print(f"run {i}: no frame in 60 s: stacks taken", flush=True)
                    held += stacks(p.pid, f"run{i}.nostart60.bt")
                if shown:
                    time.sleep(random.uniform(0.0, 1.5))
                ended = p.poll() is not None or end(p, i, "after the start")
                counts["hung quits"] += not ended
            counts["ran"] += 1
            if p.returncode == 1:
                counts["exit 1"] += 1
            elif p.returncode not in (0, -signal.SIGTERM, -signal.SIGKILL):
                counts["other exits"] += 1
            print(f"run {i}: first frame {'shown' if shown else 'not shown'}, exit {p.returncode}, "
                  f"{time.time() - t0 - held:.1f} s" +
                  (f", ended {quit_took[0]:.2f} s after its SIGTERM" if quit_took[0] is not None else "") +
                  (f" ({held:.1f} s more under gdb)" if held else ""), flush=True)
finally:
    for b in busy:
        b.kill()
    x.terminate()
    print(counts, flush=True)
