#!/usr/bin/env python3
"""What restoring recovered text costs the window, in the real program under X.

usage: app/bench/restore_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--rounds 1]

For each program in turn (so a loaded machine weighs on them alike): a
throw-away home, NOTE opened in it, a few keys typed at its end and the
program killed once the recovery write is made; started again, it offers the
text back, and the notice's Restore is clicked. With --replaced-by, the
note's file is replaced by that other text while the program is down, so
the recovered text shares nothing with the one the tab opens with. Reports, from the click until
the program is idle: the longest time between two polls of the interface
thread for events (strace: the window cannot answer meanwhile), its CPU
(slowed by the tracing), and the wall time.
"""
import argparse, os, shutil, signal, subprocess, time

from probe_program import Home, run_alternated, start_program, stop, thread_ns, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--shot", default="", help="a picture of the screen once idle (xwd)")
ap.add_argument("--replaced-by", default="", help="a text the note's file holds on the restart")
ap.add_argument("--restore-at", default="1080,723", help="the Restore button, in the window")
a = ap.parse_args()


def probe(program):
    home = Home(a.note, "qrestore-")
    try:
        process, window = start_program(program, home, a.display)
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        xdo(a.display, "key", "--clearmodifiers", "ctrl+End")
        xdo(a.display, "type", "--delay", "20", "kept")
        time.sleep(6)
        process.send_signal(signal.SIGKILL)
        process.wait()
        if a.replaced_by:
            shutil.copy(a.replaced_by, home.doc)
        process, window = start_program(program, home, a.display)
        pid = process.pid
        x, y = a.restore_at.split(",")
        xdo(a.display, "mousemove", "--window", window, x, y)
        # Every turn of the event loop polls for events: the longest time
        # between two polls is the longest the window could not answer.
        trace_file = os.path.join(home.path, "polls.txt")
        tracer = subprocess.Popen(["strace", "-q", "-p", str(pid), "-e", "trace=poll,ppoll",
                                   "-ttt", "-o", trace_file], stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        begin = time.monotonic()
        cpu0 = thread_ns(pid, pid)
        xdo(a.display, "click", "1")
        quiet_since, last_cpu = None, cpu0
        while time.monotonic() - begin < 240:
            time.sleep(0.05)
            now, cpu = time.monotonic(), thread_ns(pid, pid)
            if cpu - last_cpu > 5e6:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = now
            elif now - quiet_since > 1.5:
                break
            last_cpu = cpu
        tracer.terminate()
        tracer.wait()
        stamps = []
        for line in open(trace_file):
            try:
                stamps.append(float(line.split()[0]))
            except (ValueError, IndexError):
                pass
        longest = max((b - a for a, b in zip(stamps, stamps[1:])), default=0.0)
        spent = (thread_ns(pid, pid) - cpu0) / 1e6
        wall = (quiet_since or time.monotonic()) - begin
        if a.shot:
            subprocess.run(f"xwd -root -display {a.display} > {a.shot}.xwd", shell=True)
        stop(process)
    finally:
        home.remove()
    return (f"longest turn of the event loop {longest * 1000:.0f} ms, interface thread {spent:.0f} ms, "
            f"idle after {wall:.1f} s")


run_alternated(a.note, a.programs, a.rounds, probe)
