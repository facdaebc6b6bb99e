#!/usr/bin/env python3
"""What the real program spends while nobody types, under X.

usage: app/bench/idle_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--rounds 1]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home; once it is idle the caret goes to the end, a
few keys are typed, and after --settle seconds (the pause that lets the
recovery write go by) the process's CPU and each thread's wake-ups are taken
over --seconds. Reports ms of CPU per second and wake-ups per second, whole
process and by thread name. Goal: under 1 ms/s.
"""
import argparse, os, time
from collections import Counter

from probe_program import Home, run_alternated, start_program, stop, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--settle", type=float, default=6.0)
ap.add_argument("--seconds", type=float, default=10.0)
ap.add_argument("--rounds", type=int, default=1)
a = ap.parse_args()


def threads(pid):
    # name -> (cpu ns, wake-ups: voluntary + involuntary switches), summed
    # over the threads of that name.
    cpu, wakes = Counter(), Counter()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            cpu[name] += int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
            for line in open(f"/proc/{pid}/task/{tid}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    wakes[name] += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return cpu, wakes


def probe(program):
    home = Home(a.note, "qidle-")
    process, window = start_program(program, home, a.display)
    pid = process.pid
    try:
        if not window:
            return "no window"
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        xdo(a.display, "key", "--clearmodifiers", "ctrl+End")
        for _ in range(5):
            xdo(a.display, "type", "--delay", "0", "x")
            time.sleep(0.12)
        time.sleep(a.settle)
        cpu0, wakes0 = threads(pid)
        time.sleep(a.seconds)
        cpu1, wakes1 = threads(pid)
    finally:
        stop(process)
        home.remove()
    per_s = lambda c: c / a.seconds
    names = sorted(set(cpu1) | set(wakes1), key=lambda n: -(cpu1[n] - cpu0[n]))
    detail = ", ".join(f"{n} {per_s(cpu1[n] - cpu0[n]) / 1e6:.2f} ms/s "
                       f"{per_s(wakes1[n] - wakes0[n]):.1f}/s" for n in names
                       if wakes1[n] - wakes0[n] > 0)
    total_cpu = per_s(sum(cpu1.values()) - sum(cpu0.values())) / 1e6
    total_wakes = per_s(sum(wakes1.values()) - sum(wakes0.values()))
    return f"{total_cpu:.2f} ms/s, {total_wakes:.1f} wake-ups/s ({detail})"


run_alternated(a.note, a.programs, a.rounds, probe)
