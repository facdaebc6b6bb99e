"""The real program under X, as the bench probes drive it (save_probe,
find_probe, idle_probe, restore_probe): a copy of a note in a throw-away home,
keys and clicks through xdotool, and CPU time read from /proc."""
import os, shutil, subprocess, tempfile, time


def xdo(display, *args):
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.strip()


def thread_ns(pid, tid):
    try:
        return int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
    except (OSError, ValueError):
        return 0


def process_ns(pid):
    return sum(thread_ns(pid, tid) for tid in os.listdir(f"/proc/{pid}/task"))


def wait_idle(pid, quiet_s=1.5, limit_s=180, step_s=0.5, busy_ns=8e6):
    """Until the whole process spent under busy_ns per step for quiet_s."""
    end = time.monotonic() + limit_s
    last_busy = time.monotonic()
    before = process_ns(pid)
    while time.monotonic() < end:
        time.sleep(step_s)
        now = process_ns(pid)
        if now - before > busy_ns:
            last_busy = time.monotonic()
        before = now
        if time.monotonic() - last_busy >= quiet_s:
            return


class Home:
    """A throw-away home holding a copy of the note (its `doc`)."""

    def __init__(self, note, prefix):
        self.path = tempfile.mkdtemp(prefix=prefix)
        for d in ("run", ".config", ".local/share", ".cache", "docs"):
            os.makedirs(os.path.join(self.path, d), exist_ok=True)
        os.chmod(os.path.join(self.path, "run"), 0o700)
        self.doc = os.path.join(self.path, "docs", os.path.basename(note))
        shutil.copy(note, self.doc)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def start_program(program, home, display):
    """The program on the home's note: its process and window ("" if none
    showed in three minutes), once it is idle."""
    h = home.path
    env = dict(os.environ, DISPLAY=display, HOME=h, XDG_CONFIG_HOME=h + "/.config",
               XDG_DATA_HOME=h + "/.local/share", XDG_CACHE_HOME=h + "/.cache",
               XDG_RUNTIME_DIR=h + "/run", QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([program, home.doc], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = ""
    for _ in range(360):
        time.sleep(0.5)
        window = xdo(display, "search", "--name", os.path.basename(home.doc)).split("\n")[0]
        if window:
            break
    if window:
        wait_idle(process.pid, 3.0)
    return process, window


def stop(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_alternated(note, programs, rounds, probe):
    """Each program in turn, round after round, so a loaded machine weighs on them alike."""
    for _ in range(rounds):
        for program in programs:
            print(f"{os.path.basename(note)} {program}: {probe(program)}", flush=True)
