#!/usr/bin/env python3
"""What each key of a find query costs the interface thread, in the real program under X.

usage: app/bench/find_probe.py NOTE PROGRAM [PROGRAM...] [--query o] [--display :45]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home; once it is idle Ctrl+F opens the find bar and
the query is typed a key at a time. For each key: the interface thread's CPU
(its schedstat) from the key until the program is idle again (the count's
worker, the highlights and the painting counted), and the wall time until
the window's find bar shows a count is not taken: see the model benchmark
bench_app_big_notes for that. Goal: under 16 ms per key at any size.
"""
import argparse, os

from probe_program import Home, run_alternated, start_program, stop, thread_ns, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--query", default="o")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--repeat", type=int, default=3, help="times the query is typed afresh")
a = ap.parse_args()


def keys_idle(pid):
    wait_idle(pid, quiet_s=1.0, step_s=0.25, busy_ns=4e6)


def probe(program):
    home = Home(a.note, "qfind-")
    process, window = start_program(program, home, a.display)
    pid = process.pid
    per_key = []
    try:
        if not window:
            return "no window"
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        xdo(a.display, "key", "--clearmodifiers", "ctrl+Home")
        xdo(a.display, "key", "--clearmodifiers", "ctrl+f")
        keys_idle(pid)
        for _ in range(a.repeat):
            for key in a.query:
                start = thread_ns(pid, pid)
                xdo(a.display, "type", "--delay", "0", key)
                keys_idle(pid)
                # Less the idle second wait_idle ends with (the caret's blink).
                per_key.append((thread_ns(pid, pid) - start) / 1e6)
            xdo(a.display, "key", "--clearmodifiers", "ctrl+a", "BackSpace")
            keys_idle(pid)
    finally:
        stop(process)
        home.remove()
    return (f"interface thread {sum(per_key) / len(per_key):.1f} ms per key of {a.query!r} "
            f"({', '.join(f'{c:.1f}' for c in per_key)})")


run_alternated(a.note, a.programs, a.rounds, probe)
