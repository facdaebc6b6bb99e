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
import argparse, os, shutil, subprocess, tempfile, time
from collections import Counter

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--settle", type=float, default=6.0)
ap.add_argument("--seconds", type=float, default=10.0)
ap.add_argument("--rounds", type=int, default=1)
a = ap.parse_args()
xenv = dict(os.environ, DISPLAY=a.display)


def xdo(*args):
    return subprocess.run(["xdotool", *args], env=xenv, capture_output=True, text=True).stdout.strip()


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


def wait_idle(pid, quiet_s=1.5, limit_s=180):
    end = time.monotonic() + limit_s
    last_busy = time.monotonic()
    before = sum(threads(pid)[0].values())
    while time.monotonic() < end:
        time.sleep(0.5)
        now = sum(threads(pid)[0].values())
        if now - before > 8e6:
            last_busy = time.monotonic()
        before = now
        if time.monotonic() - last_busy >= quiet_s:
            return


def probe(program):
    home = tempfile.mkdtemp(prefix="qidle-")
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
        for _ in range(5):
            xdo("type", "--delay", "0", "x")
            time.sleep(0.12)
        time.sleep(a.settle)
        cpu0, wakes0 = threads(pid)
        time.sleep(a.seconds)
        cpu1, wakes1 = threads(pid)
    finally:
        process.terminate()
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    per_s = lambda c: c / a.seconds
    names = sorted(set(cpu1) | set(wakes1), key=lambda n: -(cpu1[n] - cpu0[n]))
    detail = ", ".join(f"{n} {per_s(cpu1[n] - cpu0[n]) / 1e6:.2f} ms/s "
                       f"{per_s(wakes1[n] - wakes0[n]):.1f}/s" for n in names
                       if wakes1[n] - wakes0[n] > 0)
    total_cpu = per_s(sum(cpu1.values()) - sum(cpu0.values())) / 1e6
    total_wakes = per_s(sum(wakes1.values()) - sum(wakes0.values()))
    return f"{total_cpu:.2f} ms/s, {total_wakes:.1f} wake-ups/s ({detail})"


for _ in range(a.rounds):
    for program in a.programs:
        print(f"{os.path.basename(a.note)} {program}: {probe(program)}", flush=True)
