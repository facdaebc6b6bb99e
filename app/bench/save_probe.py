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
import argparse, os, shutil, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--saves", type=int, default=3)
ap.add_argument("--rounds", type=int, default=1)
a = ap.parse_args()
xenv = dict(os.environ, DISPLAY=a.display)


def xdo(*args):
    return subprocess.run(["xdotool", *args], env=xenv, capture_output=True, text=True).stdout.strip()


def thread_ns(pid, tid):
    try:
        return int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
    except (OSError, ValueError):
        return 0


def process_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        total += thread_ns(pid, tid)
    return total


def wait_idle(pid, quiet_s=1.5, limit_s=180):
    # Until the whole process spent under 8 ms per half second for quiet_s.
    end = time.monotonic() + limit_s
    last_busy = time.monotonic()
    before = process_ns(pid)
    while time.monotonic() < end:
        time.sleep(0.5)
        now = process_ns(pid)
        if now - before > 8e6:
            last_busy = time.monotonic()
        before = now
        if time.monotonic() - last_busy >= quiet_s:
            return


def probe(program):
    home = tempfile.mkdtemp(prefix="qsave-")
    for d in ("run", ".config", ".local/share", ".cache", "docs"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    doc = os.path.join(home, "docs", os.path.basename(a.note))
    shutil.copy(a.note, doc)
    env = dict(os.environ, DISPLAY=a.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
               XDG_RUNTIME_DIR=home + "/run", QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([program, doc], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    pid = process.pid
    results = []
    try:
        window = ""
        for _ in range(360):
            time.sleep(0.5)
            window = xdo("search", "--name", os.path.basename(doc)).split("\n")[0]
            if window:
                break
        if not window:
            return "no window"
        wait_idle(pid, 3.0)
        xdo("mousemove", "--window", window, "460", "400", "click", "1")
        xdo("key", "--clearmodifiers", "ctrl+End")
        wait_idle(pid)
        for _ in range(a.saves):
            xdo("type", "--delay", "0", "x")
            wait_idle(pid)
            size = os.path.getsize(doc)
            start_ns = thread_ns(pid, pid)
            start = time.monotonic()
            xdo("key", "--clearmodifiers", "ctrl+s")
            written = None
            while time.monotonic() - start < 120:
                time.sleep(0.005)
                if os.path.getsize(doc) != size:
                    written = time.monotonic() - start
                    break
            wait_idle(pid)
            results.append(((thread_ns(pid, pid) - start_ns) / 1e6, written))
    finally:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    cpu = [r[0] for r in results]
    walls = [f"{r[1]:.2f}s" if r[1] is not None else "never" for r in results]
    return (f"interface thread {sum(cpu) / len(cpu):.1f} ms per save "
            f"({', '.join(f'{c:.1f}' for c in cpu)}), written after {', '.join(walls)}")


for _ in range(a.rounds):
    for program in a.programs:
        print(f"{os.path.basename(a.note)} {program}: {probe(program)}", flush=True)
