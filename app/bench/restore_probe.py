#!/usr/bin/env python3
"""What restoring recovered text costs the window, in the real program under X.

usage: app/bench/restore_probe.py NOTE PROGRAM [PROGRAM...] [--display :45] [--rounds 1]

For each program in turn (so a loaded machine weighs on them alike): a
throw-away home, NOTE opened in it, a few keys typed at its end and the
program killed once the recovery write is made; started again, it offers the
text back, and the notice's Restore is clicked. Reports, from the click until
the program is idle: the longest time between two polls of the interface
thread for events (strace: the window cannot answer meanwhile), its CPU
(slowed by the tracing), and the wall time.
"""
import argparse, os, shutil, signal, subprocess, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("note")
ap.add_argument("programs", nargs="+")
ap.add_argument("--display", default=os.environ.get("DISPLAY", ":0"))
ap.add_argument("--rounds", type=int, default=1)
ap.add_argument("--shot", default="", help="a picture of the screen once idle (xwd)")
ap.add_argument("--restore-at", default="1080,723", help="the Restore button, in the window")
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


def wait_idle(pid, quiet_s=1.5, limit_s=240):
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


def start(program, home, doc):
    env = dict(os.environ, DISPLAY=a.display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
               XDG_RUNTIME_DIR=home + "/run", QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([program, doc], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = ""
    for _ in range(360):
        time.sleep(0.5)
        window = xdo("search", "--name", os.path.basename(doc)).split("\n")[0]
        if window:
            break
    wait_idle(process.pid, 3.0)
    return process, window


def stop(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def probe(program):
    home = tempfile.mkdtemp(prefix="qrestore-")
    for d in ("run", ".config", ".local/share", ".cache", "docs"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    doc = os.path.join(home, "docs", os.path.basename(a.note))
    shutil.copy(a.note, doc)
    try:
        process, window = start(program, home, doc)
        xdo("mousemove", "--window", window, "460", "400", "click", "1")
        xdo("key", "--clearmodifiers", "ctrl+End")
        xdo("type", "--delay", "20", "kept")
        time.sleep(6)
        process.send_signal(signal.SIGKILL)
        process.wait()
        process, window = start(program, home, doc)
        pid = process.pid
        x, y = a.restore_at.split(",")
        xdo("mousemove", "--window", window, x, y)
        # Every turn of the event loop polls for events: the longest time
        # between two polls is the longest the window could not answer.
        trace_file = os.path.join(home, "polls.txt")
        tracer = subprocess.Popen(["strace", "-q", "-p", str(pid), "-e", "trace=poll,ppoll",
                                   "-ttt", "-o", trace_file], stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        begin = time.monotonic()
        cpu0 = thread_ns(pid, pid)
        xdo("click", "1")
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
        shutil.rmtree(home, ignore_errors=True)
    return (f"longest turn of the event loop {longest * 1000:.0f} ms, interface thread {spent:.0f} ms, "
            f"idle after {wall:.1f} s")


for _ in range(a.rounds):
    for program in a.programs:
        print(f"{os.path.basename(a.note)} {program}: {probe(program)}", flush=True)
