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
import argparse, os, shutil, subprocess, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--query", default="o")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--repeat", type=int, default=3, help="times the query is typed afresh")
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
    return sum(thread_ns(pid, tid) for tid in os.listdir(f"/proc/{pid}/task"))


def wait_idle(pid, quiet_s=1.0, limit_s=180):
    end = time.monotonic() + limit_s
    last_busy = time.monotonic()
    before = process_ns(pid)
    while time.monotonic() < end:
        time.sleep(0.25)
        now = process_ns(pid)
        if now - before > 4e6:
            last_busy = time.monotonic()
        before = now
        if time.monotonic() - last_busy >= quiet_s:
            return


def probe(program):
    home = tempfile.mkdtemp(prefix="qfind-")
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
    per_key = []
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
        xdo("key", "--clearmodifiers", "ctrl+Home")
        xdo("key", "--clearmodifiers", "ctrl+f")
        wait_idle(pid)
        for _ in range(a.repeat):
            for key in a.query:
                start = thread_ns(pid, pid)
                xdo("type", "--delay", "0", key)
                wait_idle(pid)
                # Less the idle second wait_idle ends with (the caret's blink).
                per_key.append((thread_ns(pid, pid) - start) / 1e6)
            xdo("key", "--clearmodifiers", "ctrl+a", "BackSpace")
            wait_idle(pid)
    finally:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    return (f"interface thread {sum(per_key) / len(per_key):.1f} ms per key of {a.query!r} "
            f"({', '.join(f'{c:.1f}' for c in per_key)})")


for _ in range(a.rounds):
    for program in a.programs:
        print(f"{os.path.basename(a.note)} {program}: {probe(program)}", flush=True)
