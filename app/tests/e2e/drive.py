"""Drives the real program on an X display through xdotool, for the
end-to-end scripts: start it on a file, send keys, text, clicks and wheel
turns to its window, put plain or HTML text on the clipboard, save and read
the file back. Every gesture is followed by a check that the program still
runs; when it has died, Died is raised with what it wrote to stderr.

The shell scripts use it too: `drive.py restore-point WINDOW` prints where
the recovery notice's Restore button is.
"""

import os
import re
import struct
import subprocess
import sys
import time


class Died(Exception):
    pass


class Program:
    def __init__(self, quillet, path, log_path, env=None):
        self.path = path
        self.name = os.path.basename(path)
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen([quillet, path], stdout=self.log, stderr=self.log, env=env)
        title = "^" + re.escape(self.name) + " .*Quillet$"
        # The program's own window: one left by an earlier run on the same
        # display would take the keys.
        deadline = time.monotonic() + 60
        self.window = None
        while self.window is None:
            self.check()
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                   capture_output=True, text=True).stdout.split()
            for window in found:
                pid = self.xdotool_out("getwindowpid", window).strip()
                if pid == str(self.proc.pid):
                    self.window = window
            if time.monotonic() > deadline:
                raise AssertionError("the program's window never showed")
            time.sleep(0.1)
        self.xdotool("windowfocus", "--sync", self.window)
        self.width, self.height = self.settled_size()

    def settled_size(self):
        """The window's size once it stays the same for a moment: a window
        just mapped may still take its first size (seen on a busy machine),
        and every point the scripts click is a share of it."""
        def size():
            geometry = self.xdotool_out("getwindowgeometry", "--shell", self.window)
            values = dict(line.split("=", 1) for line in geometry.split())
            return int(values["WIDTH"]), int(values["HEIGHT"])
        deadline = time.monotonic() + 10
        last = size()
        while True:
            time.sleep(0.3)
            self.check()
            now = size()
            if now == last or time.monotonic() > deadline:
                return now
            last = now

    # -- the process -------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    def check(self):
        if not self.alive():
            self.log.flush()
            with open(self.log_path, "rb") as log:
                output = log.read().decode("utf-8", "replace")
            # A sanitizer's report from its start, else the last of the output.
            report = output.find("==ERROR:")
            shown = output[report:report + 8000] if report >= 0 else output[-4000:]
            raise Died(f"the program ended with status {self.proc.returncode}\n{shown}")

    def settle(self, seconds=0.15):
        """Lets queued work (reloads, geometry reports, paints) run, then checks."""
        time.sleep(seconds)
        self.check()

    def quit(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()
        self.log.close()

    # -- gestures ----------------------------------------------------------

    def xdotool(self, *args, timeout=30):
        subprocess.run(["xdotool", *args], check=True, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.check()

    def xdotool_out(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], check=True, timeout=timeout,
                              capture_output=True, text=True).stdout

    def key(self, *keys, repeat=1):
        args = ["key", "--clearmodifiers", "--delay", "12"]
        if repeat > 1:
            args += ["--repeat", str(repeat), "--delay", "3"]
        self.xdotool(*args, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "12", "--", text)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--window", self.window, str(int(x)), str(int(y)),
                     "click", str(button))

    def drag(self, x0, y0, x1, y1):
        self.xdotool("mousemove", "--window", self.window, str(int(x0)), str(int(y0)),
                     "mousedown", "1")
        for step in range(1, 9):
            x = x0 + (x1 - x0) * step / 8
            y = y0 + (y1 - y0) * step / 8
            self.xdotool("mousemove", "--window", self.window, str(int(x)), str(int(y)))
            time.sleep(0.03)
        self.xdotool("mouseup", "1")

    def wheel(self, x, y, down=True, sideways=False, turns=1):
        button = ("7" if down else "6") if sideways else ("5" if down else "4")
        self.xdotool("mousemove", "--window", self.window, str(int(x)), str(int(y)),
                     "click", "--repeat", str(turns), "--delay", "20", button)

    # -- the clipboard -----------------------------------------------------

    def set_clipboard(self, text, mime=None):
        args = ["xclip", "-selection", "clipboard", "-i"]
        if mime:
            args += ["-t", mime]
        # xclip stays behind to serve the text: it must not hold our output.
        subprocess.run(args, input=text.encode(), check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.1)

    def clipboard(self):
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"], check=True,
                              timeout=10, capture_output=True).stdout.decode("utf-8")

    def copy_all(self, x, y):
        """The text of the widget at (x, y) as the program copies it: a click
        there, Select All and Copy; then Left takes the selection away."""
        sentinel = "\x01nothing copied\x01"
        self.set_clipboard(sentinel)
        # A popup or a replaced text may take the first keys: tried thrice.
        for _ in range(3):
            self.click(x, y)
            self.key("ctrl+a")
            self.key("ctrl+c")
            deadline = time.monotonic() + 3
            while (text := self.clipboard()) == sentinel and time.monotonic() < deadline:
                self.check()
                time.sleep(0.05)
            if text != sentinel:
                self.key("Left")
                return text
        raise AssertionError(f"nothing was copied at {x:.0f},{y:.0f}")

    # -- commands ----------------------------------------------------------

    def run_command(self, title):
        """Runs a command by its title through the command palette, after
        Escape has closed whatever popup was open."""
        self.key("Escape")
        self.key("ctrl+p")
        self.settle(0.3)
        self.type(title)
        self.settle(0.3)
        self.key("Return")
        self.settle(0.3)

    # -- the file ----------------------------------------------------------

    def save(self):
        """Saves and waits until the title no longer shows unsaved text. The
        keys sent before are given a moment first: the title may show the
        last save until they are handled."""
        self.settle(0.2)
        self.key("ctrl+s")
        saved = f"{self.name} — Quillet"
        deadline = time.monotonic() + 30
        while (title := self.xdotool_out("getwindowname", self.window).strip()) != saved:
            self.check()
            if time.monotonic() > deadline:
                raise AssertionError(f"the title never showed the text saved: {title!r}")
            time.sleep(0.02)
        self.check()

    def unsaved(self):
        return self.xdotool_out("getwindowname", self.window).strip() != f"{self.name} — Quillet"

    def wait_unsaved(self, what):
        """Waits until the title shows unsaved text: the edit sent has been
        handled."""
        deadline = time.monotonic() + 30
        while not self.unsaved():
            self.check()
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} left the text as saved")
            time.sleep(0.02)

    def saved_text(self):
        self.save()
        with open(self.path, encoding="utf-8", newline="") as file:
            return file.read()


def restore_point(window):
    """Where the recovery notice's Restore button is in the window, as (x, y),
    or None while none shows. The notice bar lies above the status bar; of
    its two buttons only Restore is drawn in the accent colour (blue), so it
    is found in a dump of the window's bottom rows, right half."""
    data = subprocess.run(["xwd", "-id", str(window), "-silent"], check=True, timeout=30,
                          capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header, width, height, order, bpp, stride, ncolors = (
        fields[0], fields[4], fields[5], fields[7], fields[11], fields[12], fields[19])
    if bpp != 32:
        raise ValueError(f"unexpected picture depth {bpp}")
    pixels = data[header + ncolors * 12:]
    endian = "little" if order == 0 else "big"
    hits = []
    for y in range(max(0, height - 60), height):
        for x in range(width // 2, width):
            at = y * stride + x * 4
            value = int.from_bytes(pixels[at:at + 4], endian)
            r, b = (value >> 16) & 255, value & 255
            if b > 150 and b - r > 80:
                hits.append((x, y))
    if not hits:
        return None
    xs = sorted(x for x, _ in hits)
    ys = sorted(y for _, y in hits)
    return xs[len(xs) // 2], ys[len(ys) // 2]


def write_png(path, width=40, height=30):
    """A small solid PNG, written without any imaging library."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + b"\x30\x80\x40" * width for _ in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(rows)))
        file.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if sys.argv[1:2] == ["restore-point"] and len(sys.argv) == 3:
        point = restore_point(sys.argv[2])
        if point:
            print(*point)
    else:
        sys.exit("usage: drive.py restore-point WINDOW")
