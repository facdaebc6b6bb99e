#!/usr/bin/env python3
"""What big edits cost the interface thread, in the real program under X.

usage: app/bench/big_edit_probe.py NOTE PROGRAM [PROGRAM...] [--word mill] [--display :45]
       [--perf OPERATION]

Each program in turn (so a loaded machine weighs on them alike) opens a copy
of NOTE in a throw-away home with a marker line put in at a fifth of it. Once
it is idle: the text from the marker to the end is selected (through the find
bar) and cut, the cut undone and redone and undone again, then pasted at the
end and the paste undone; then every --word is replaced through the find bar's
Replace All and that undone. For each: the interface thread's CPU (its
schedstat) from the key or click until the program is idle again. The note is
saved after each edit and the file compared with what the edit must leave.
--perf names one operation (cut, undo-cut, redo-cut, paste, undo-paste,
replace-all, undo-replace; or several, with commas) to record with `perf record`
(DWARF call graphs, the interface thread only) into perf-<op>.data.
Goal: each under 1 s at 10 MB.
"""
import argparse, os, subprocess, time

from probe_program import Home, run_alternated, start_program, stop, thread_ns, wait_idle, xdo

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--word", default="mill")
ap.add_argument("--replacement", default="mole")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--perf", default="")
ap.add_argument("--replace-only", action="store_true", help="only Replace All and its undo")
a = ap.parse_args()

MARKER = b"Qmarkerq here.\n\n"


def marked_note():
    text = open(a.note, "rb").read()
    at = text.index(b"\n\n", len(text) // 5) + 2
    return text[:at] + MARKER + text[at:], at


def edits_idle(pid):
    wait_idle(pid, quiet_s=1.5, step_s=0.25, busy_ns=6e6)


def probe(program):
    text, at = marked_note()
    home = Home(a.note, "qbigedit-")
    open(home.doc, "wb").write(text)
    process, window = start_program(program, home, a.display)
    pid = process.pid
    costs = []
    faults = []

    def key(*keys):
        xdo(a.display, "key", "--clearmodifiers", *keys)

    def click(x, y):
        xdo(a.display, "mousemove", "--window", window, str(x), str(y), "click", "1")

    def measure(name, action):
        recorder = None
        if name in a.perf.split(","):
            recorder = subprocess.Popen(
                ["perf", "record", "-F", "400", "--call-graph", "dwarf,32768", "-t", str(pid),
                 "-o", f"perf-{name}.data"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
        start = thread_ns(pid, pid)
        began = time.monotonic()
        action()
        edits_idle(pid)
        # Less the quiet wait_idle ends with.
        costs.append(f"{name} {(thread_ns(pid, pid) - start) / 1e9:.2f}s"
                     f" (wall {time.monotonic() - began - 1.5:.1f}s)")
        if recorder:
            recorder.send_signal(2)
            recorder.wait()

    def saved_as(name, expected):
        click(460, 400)
        key("ctrl+s")
        edits_idle(pid)
        if open(home.doc, "rb").read() != expected:
            faults.append(f"after {name} the file differs")

    try:
        if not window:
            return "no window"
        click(460, 400)
        key("ctrl+Home")
        key("ctrl+f")
        edits_idle(pid)
        xdo(a.display, "type", "--delay", "0", MARKER[:8].decode())
        edits_idle(pid)
        key("Return")
        edits_idle(pid)
        key("Escape")
        key("Home")
        key("shift+ctrl+End")
        edits_idle(pid)
        tail = text[at:]
        if not a.replace_only:
            measure("cut", lambda: key("ctrl+x"))
            saved_as("cut", text[:at])
            measure("undo-cut", lambda: key("ctrl+z"))
            saved_as("undo-cut", text)
            measure("redo-cut", lambda: key("ctrl+shift+z"))
            saved_as("redo-cut", text[:at])
            key("ctrl+z")
            edits_idle(pid)
            key("ctrl+End")
            measure("paste", lambda: key("ctrl+v"))
            saved_as("paste", text + tail)
            measure("undo-paste", lambda: key("ctrl+z"))
            saved_as("undo-paste", text)

        key("ctrl+Home")
        key("ctrl+f")
        xdo(a.display, "type", "--delay", "0", a.word)
        edits_idle(pid)
        # The bar's disclosure button shows the Replace row; its field and
        # its "All" button sit under the find row.
        click(268, 70)
        edits_idle(pid)
        click(340, 101)
        xdo(a.display, "type", "--delay", "0", a.replacement)
        edits_idle(pid)
        measure("replace-all", lambda: click(653, 101))
        replaced = text.replace(a.word.encode(), a.replacement.encode())
        saved_as("replace-all", replaced)
        measure("undo-replace", lambda: key("ctrl+z"))
        saved_as("undo-replace", text)
    finally:
        stop(process)
        home.remove()
    return "interface thread " + ", ".join(costs) + ("; " + "; ".join(faults) if faults else "")


run_alternated(a.note, a.programs, a.rounds, probe)
