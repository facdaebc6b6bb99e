#!/usr/bin/env python3
"""The real program's resident memory on a big note, at rest and after
moving through it, under X.

usage: app/bench/memory_probe.py NOTE PROGRAM [PROGRAM...] [--display :45]
                                 [--rounds 2] [--pages 2000] [--wheel 2500] [--close]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home. Reported, in MiB and in MiB per MB of note:
  idle   resident memory (VmRSS) once the program is idle after opening
  paged  after --pages Page Down keys from the top (the caret passes every
         line), once idle again
  wheel  after --wheel more steps of the mouse wheel (the view passes the
         lines, the caret stays), once idle again
  closed with --close: after Ctrl+W closed the note's tab (the start view
         shows), once idle again; what the note left behind
Goal: under 8 MiB per MB at rest, moving through a note adds little, and a
closed note leaves about the program with no note.
"""
import argparse, os, time

from probe_program import Home, run_alternated, start_program, stop, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--pages", type=int, default=2000)
ap.add_argument("--wheel", type=int, default=2500)
ap.add_argument("--close", action="store_true")
a = ap.parse_args()

MB = os.path.getsize(a.note) / 1e6
BURST = 250


def rss_mib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def figure(mib):
    return f"{mib:.1f} MiB ({mib / MB:.2f}/MB)"


def probe(program):
    home = Home(a.note, "qmem-")
    process, window = start_program(program, home, a.display)
    pid = process.pid
    try:
        if not window:
            return "no window"
        idle = rss_mib(pid)
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        time.sleep(0.3)
        xdo(a.display, "key", "--clearmodifiers", "ctrl+Home")
        for done in range(0, a.pages, BURST):
            xdo(a.display, "key", "--repeat", str(min(BURST, a.pages - done)), "--delay", "2",
                "Next")
            wait_idle(pid, 1.0, step_s=0.25)
        wait_idle(pid, 2.0)
        paged = rss_mib(pid)
        for done in range(0, a.wheel, BURST):
            xdo(a.display, "click", "--repeat", str(min(BURST, a.wheel - done)), "--delay", "1",
                "5")
            wait_idle(pid, 1.0, step_s=0.25)
        wait_idle(pid, 2.0)
        wheel = rss_mib(pid)
        result = (f"idle {figure(idle)}, {a.pages} pages {figure(paged)}, "
                  f"{a.wheel} wheel steps {figure(wheel)}")
        if a.close:
            name = os.path.basename(home.doc)
            xdo(a.display, "key", "--clearmodifiers", "ctrl+w")
            for _ in range(50):
                time.sleep(0.1)
                if name not in xdo(a.display, "getwindowname", window):
                    break
            else:
                return result + ", the tab did not close"
            # Past the program's own settling after a close.
            wait_idle(pid, 4.0)
            result += f", closed {figure(rss_mib(pid))}"
        return result
    finally:
        stop(process)
        home.remove()


run_alternated(a.note, a.programs, a.rounds, probe)
