#!/usr/bin/env python3
"""Opening a big note in the real program under X: how soon it is usable, and
its memory.

usage: app/bench/open_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--rounds 2] [--save]

Each program in turn (so a loaded machine weighs on them alike) is started on
a copy of NOTE in a throw-away home. As soon as its window shows, a click in
the text places the caret and a key "x" is typed there, with --save Ctrl+S
right after it. The key waits 0.3 s after the window has the focus: on a
display without a window manager the program takes it late, and keys sent
before miss the window's shortcuts. Reported:
  window   seconds from the start until the window shows
  key      seconds from the start until the title marks the note unsaved
           (the key reached the document and the core), and from the key
  saved    with --save: seconds from the start until the file holds the key
  peak     the process's peak resident memory (VmHWM) in MiB per MB of note
  settled  its resident memory (VmRSS) once idle, in MiB per MB of note
Goal: any 50 MB note usable within 3 s, under 10 MiB per MB, peak included.
"""
import argparse, os, subprocess, time

from probe_program import Home, run_alternated, stop, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--save", action="store_true")
a = ap.parse_args()

MB = os.path.getsize(a.note) / 1e6


def status_kib(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def poll(condition, limit_s=60, step_s=0.02):
    start = time.monotonic()
    while time.monotonic() - start < limit_s:
        if condition():
            return True
        time.sleep(step_s)
    return False


def probe(program):
    home = Home(a.note, "qopen-")
    h = home.path
    env = dict(os.environ, DISPLAY=a.display, HOME=h, XDG_CONFIG_HOME=h + "/.config",
               XDG_DATA_HOME=h + "/.local/share", XDG_CACHE_HOME=h + "/.cache",
               XDG_RUNTIME_DIR=h + "/run", QT_QPA_PLATFORM="xcb")
    name = os.path.basename(home.doc)
    size = os.path.getsize(home.doc)
    start = time.monotonic()
    process = subprocess.Popen([program, home.doc], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    pid = process.pid
    found = {}
    try:
        def window_shows():
            found["window"] = xdo(a.display, "search", "--onlyvisible", "--name", name).split("\n")[0]
            return bool(found["window"])

        if not poll(window_shows):
            return "no window"
        window = found["window"]
        shown = time.monotonic() - start
        # No window manager gives it the keyboard: a click in the text does.
        xdo(a.display, "mousemove", "--window", window, "460", "400", "click", "1")
        # The click asks for the focus; keys sent before the program has it
        # miss its window's shortcuts.
        poll(lambda: xdo(a.display, "getwindowfocus") == window, limit_s=10, step_s=0.01)
        time.sleep(0.3)
        pressed = time.monotonic() - start
        xdo(a.display, "type", "--delay", "0", "x")
        if a.save:
            xdo(a.display, "key", "--clearmodifiers", "ctrl+s")
        key = None
        if poll(lambda: "•" in xdo(a.display, "getwindowname", window) or
                os.path.getsize(home.doc) != size):
            key = time.monotonic() - start
        saved = None
        if a.save and poll(lambda: os.path.getsize(home.doc) == size + 1):
            saved = time.monotonic() - start
        wait_idle(pid, 2.0)
        peak = status_kib(pid, "VmHWM") / 1024 / MB
        settled = status_kib(pid, "VmRSS") / 1024 / MB
        result = (f"window {shown:.2f}s key {key:.2f}s ({key - pressed:.2f}s after it was typed)"
                  if key is not None else f"window {shown:.2f}s key never")
        if a.save:
            result += (f" saved {saved:.2f}s" if saved is not None
                       else f" save LOST (size {os.path.getsize(home.doc) - size:+d})")
        return result + f" peak {peak:.1f} settled {settled:.1f} MiB/MB"
    finally:
        stop(process)
        home.remove()


run_alternated(a.note, a.programs, a.rounds, probe)
