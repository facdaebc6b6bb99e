#!/usr/bin/env python3
"""What a save by hand costs the interface thread, in the real program under X.

usage: app/bench/save_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--saves 3]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home; once it is idle a key makes the note unsaved and
Ctrl+S saves it, --saves times. For each save: the interface thread's CPU (its
schedstat) from the key press until the file is written and the program is
idle again, and the wall time until the file holds the key. Goal: under 50 ms
of interface-thread CPU per save at 22 MB and 100 MB.
"""
import argparse, os, time

from probe_program import Home, run_alternated, start_program, stop, thread_ns, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--saves", type=int, default=3)
ap.add_argument("--rounds", type=int, default=1)
a = ap.parse_args()


def probe(program):
    home = Home(a.note, "qsave-")
    doc = home.doc
    process, window = start_program(program, home, a.display)
    pid = process.pid
    results = []
    try:
        if not window:
            return "no window"
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        xdo(a.display, "key", "--clearmodifiers", "ctrl+End")
        wait_idle(pid)
        for _ in range(a.saves):
            xdo(a.display, "type", "--delay", "0", "x")
            wait_idle(pid)
            size = os.path.getsize(doc)
            start_ns = thread_ns(pid, pid)
            start = time.monotonic()
            xdo(a.display, "key", "--clearmodifiers", "ctrl+s")
            written = None
            while time.monotonic() - start < 120:
                time.sleep(0.005)
                if os.path.getsize(doc) != size:
                    written = time.monotonic() - start
                    break
            wait_idle(pid)
            results.append(((thread_ns(pid, pid) - start_ns) / 1e6, written))
    finally:
        stop(process)
        home.remove()
    cpu = [r[0] for r in results]
    walls = [f"{r[1]:.2f}s" if r[1] is not None else "never" for r in results]
    return (f"interface thread {sum(cpu) / len(cpu):.1f} ms per save "
            f"({', '.join(f'{c:.1f}' for c in cpu)}), written after {', '.join(walls)}")


run_alternated(a.note, a.programs, a.rounds, probe)
