#!/usr/bin/env python3
"""What printing a note to a PDF file costs the interface thread, in the real
program under X.

usage: app/bench/print_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--rounds 2]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home; once it is idle, Ctrl+Alt+Shift+P opens the
print dialog, whose default "Print to File (PDF)" is confirmed with Return.
Until the program is idle again: the interface thread's longest stretch
without blocking (it never went back to wait in its event loop), by wall time
and by the CPU it used meanwhile (wall also counts waiting for a core on a
loaded machine), the interface thread's CPU, the whole process's CPU, the
wall time, and the PDF's size. Goal: no stretch above 100 ms of CPU.
"""
import argparse, os, threading, time

from probe_program import Home, process_ns, run_alternated, start_program, stop, thread_ns, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
a = ap.parse_args()


def switches(pid):
    status = open(f"/proc/{pid}/task/{pid}/status").read()
    return int(status.split("voluntary_ctxt_switches:")[1].split()[0])


class Stretches(threading.Thread):
    """The interface thread's longest stretch without a voluntary switch."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.done, self.wall, self.cpu = pid, False, 0.0, 0.0

    def run(self):
        last_switches, last_t, last_cpu = switches(self.pid), time.monotonic(), thread_ns(self.pid, self.pid)
        while not self.done:
            time.sleep(0.005)
            now_switches, now, cpu = switches(self.pid), time.monotonic(), thread_ns(self.pid, self.pid)
            if now_switches != last_switches:
                self.wall = max(self.wall, now - last_t)
                self.cpu = max(self.cpu, (cpu - last_cpu) / 1e9)
                last_switches, last_t, last_cpu = now_switches, now, cpu


def probe(program):
    home = Home(a.note, "qprint-")
    process, window = start_program(program, home, a.display)
    pid = process.pid
    try:
        xdo(a.display, "mousemove", "400", "300", "click", "1")
        time.sleep(0.5)
        xdo(a.display, "key", "ctrl+alt+shift+p")
        dialog = ""
        for _ in range(100):
            time.sleep(0.2)
            dialog = xdo(a.display, "search", "--name", "^Print$").split("\n")[0]
            if dialog:
                break
        time.sleep(1.0)
        pdf = os.path.splitext(os.path.join(home.path, os.path.basename(a.note)))[0] + ".pdf"
        watch = Stretches(pid)
        cpu, main, start = process_ns(pid), thread_ns(pid, pid), time.monotonic()
        watch.start()
        xdo(a.display, "key", "--window", dialog, "Return")
        wait_idle(pid, 2.0, 600)
        wall = time.monotonic() - start - 2.0
        watch.done = True
        watch.join()
        size = os.path.getsize(pdf) if os.path.exists(pdf) else -1
        return (f"longest stretch {watch.wall * 1000:.0f} ms wall, {watch.cpu * 1000:.0f} ms CPU; "
                f"interface CPU {(thread_ns(pid, pid) - main) / 1e9:.2f} s, "
                f"process CPU {(process_ns(pid) - cpu) / 1e9:.1f} s, wall {wall:.1f} s, pdf {size} bytes")
    finally:
        stop(process)
        home.remove()


run_alternated(a.note, a.programs, a.rounds, probe)
