"""A seeded random walk through the real program over the note of every
block kind: caret moves and clicks, typing, Return, Tab, Backspace, pastes,
undo and redo, outline clicks, view switches, scrolls and wide-table
scrolls. The program must stay up through all of it, and at every
checkpoint (each CHECK_EVERY actions, and at the end):

- the file saved holds the editor's text, as the program copies it (Select
  All and Copy in the editor);
- the preview shows what a program started afresh on the saved file shows
  (Select All and Copy in the preview alone): no block the text no longer
  holds, none missing.

At the end every edit is undone: the file saved then is the note as it was,
byte for byte.

    random_walk.py QUILLET NOTE [--seed N] [--actions N]

The seed is printed first; the same seed and count replay the same walk. A
failure prints the seed, the number of the action and the last actions.
(QUILLET_WALK_SEED and QUILLET_WALK_ACTIONS set them too.)
"""

import argparse
import collections
import difflib
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Died, Program  # noqa: E402

MOVES = ["Up", "Down", "Left", "Right", "Home", "End", "Page_Up", "Page_Down",
         "ctrl+Home", "ctrl+End", "ctrl+Left", "ctrl+Right", "shift+Down", "shift+Right",
         "shift+End"]
WORDS = ["x", "ab", "| a | b |", "|---|", "- ", "1. ", "- [ ] ", "> ", "# ", "```",
         "**", "`", "[[", "]]", "](", "![i](pic.png)", "    ", "<div>", "---", "é✓",
         "~~", "\t"]
PLAIN = ["plain", "two\nlines", "| p | q |\n|---|---|\n| 1 | 2 |", "- a\n- b", "```\nc\n```"]
CHECK_EVERY = 100
HTML = ["<b>bold</b>", "<ul><li>one</li><li>two</li></ul>", "<p>para</p><p>graph</p>",
        "<table><tr><th>h</th></tr><tr><td>d</td></tr></table>", "<a href='x.md'>l</a>"]


def actions(rng, program):
    """An endless stream of (description, gesture) pairs."""
    w, h = program.width, program.height
    editor = (0.21 * w, 0.6 * w - 8)
    preview = (0.6 * w + 8, w - 20)
    sidebar = (10, 0.2 * w - 10)
    top, bottom = 80, h - 40

    def point(span):
        return rng.uniform(*span), rng.uniform(top, bottom)

    while True:
        kind = rng.choices(
            ["move", "click-editor", "click-preview", "type", "return", "tab", "backtab",
             "backspace", "delete", "paste-plain", "paste-html", "undo", "redo", "outline",
             "view", "scroll", "table-scroll", "save"],
            weights=[20, 6, 4, 16, 6, 3, 3, 6, 2, 2, 2, 5, 3, 3, 1, 4, 3, 1])[0]
        if kind == "move":
            key, count = rng.choice(MOVES), rng.randint(1, 6)
            yield f"key {key} x{count}", lambda k=key, n=count: program.key(k, repeat=n)
        elif kind in ("click-editor", "click-preview", "outline"):
            x, y = point({"click-editor": editor, "click-preview": preview,
                          "outline": sidebar}[kind])
            yield f"{kind} {x:.0f},{y:.0f}", lambda x=x, y=y: program.click(x, y)
        elif kind == "type":
            text = rng.choice(WORDS)
            if text == "\t":
                yield "key Tab", lambda: program.key("Tab")
            else:
                yield f"type {text!r}", lambda t=text: program.type(t)
        elif kind in ("return", "tab", "backtab", "backspace", "delete", "undo", "redo",
                      "view", "save"):
            key = {"return": "Return", "tab": "Tab", "backtab": "shift+Tab",
                   "backspace": "BackSpace", "delete": "Delete", "undo": "ctrl+z",
                   "redo": "ctrl+shift+z", "view": "ctrl+shift+p", "save": "ctrl+s"}[kind]
            count = rng.randint(1, 3) if kind in ("backspace", "undo", "redo") else 1
            yield f"key {key} x{count}", lambda k=key, n=count: program.key(k, repeat=n)
        elif kind == "paste-plain":
            text = rng.choice(PLAIN)

            def paste(t=text):
                program.set_clipboard(t)
                program.key("ctrl+v")
            yield f"paste plain {text!r}", paste
        elif kind == "paste-html":
            text = rng.choice(HTML)

            def paste(t=text):
                program.set_clipboard(t, "text/html")
                program.key("ctrl+v")
            yield f"paste html {text!r}", paste
        elif kind == "scroll":
            x, y = point(rng.choice([editor, preview]))
            down, turns = rng.random() < 0.6, rng.randint(1, 8)
            yield (f"wheel {'down' if down else 'up'} x{turns} at {x:.0f},{y:.0f}",
                   lambda x=x, y=y, d=down, n=turns: program.wheel(x, y, d, turns=n))
        else:
            x, y = point(preview)
            right, turns = rng.random() < 0.6, rng.randint(1, 6)
            yield (f"sideways wheel {'right' if right else 'left'} x{turns} at {x:.0f},{y:.0f}",
                   lambda x=x, y=y, d=right, n=turns: program.wheel(x, y, d, True, n))


def differences(expected, actual, expected_name, actual_name):
    return "".join(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                        expected_name, actual_name))


class Oracle:
    """What the walk's program shows, checked against its file and against
    a program started afresh on that file."""

    def __init__(self, quillet, program, note):
        self.quillet = quillet
        self.program = program
        self.note = note
        work = os.path.dirname(note)
        self.fresh_env = dict(os.environ, HOME=os.path.join(work, "fresh-home"),
                              XDG_CONFIG_HOME=os.path.join(work, "fresh-home", ".config"),
                              XDG_DATA_HOME=os.path.join(work, "fresh-home", ".local", "share"))
        os.makedirs(self.fresh_env["XDG_CONFIG_HOME"], exist_ok=True)
        self.fresh_log = os.path.join(work, "fresh.log")

    # The walk may hide the sidebar or move the dividers (Tab reaches them,
    # arrows move them): the text is read with one pane on screen, from a
    # point inside it whatever the sidebar's width (160 to 480 pixels, or
    # hidden).
    @staticmethod
    def editor_copy(program):
        """The editor's text, in Editor Only."""
        return program.copy_all(0.75 * program.width, 300)

    def editor_text(self):
        """The editor's text; the view is left split."""
        p = self.program
        p.run_command("Editor Only")
        text = self.editor_copy(p)
        p.run_command("Split")
        return text

    @staticmethod
    def preview_text(program):
        """The preview alone, copied from a click into the margin right of its
        column, left of the scroll bar (where no link or task box lies); the
        view is left split."""
        program.run_command("Preview Only")
        text = program.copy_all(program.width - 24, 300)
        program.run_command("Split")
        return text

    def check(self, what):
        p = self.program
        self.no_divergence(what)
        text = self.editor_text()
        saved = p.saved_text()
        self.no_divergence(what)
        if saved != text:
            raise AssertionError(f"{what}: the file saved is not the editor's text:\n"
                                 + differences(text, saved, "editor", "file"))

        fresh = Program(self.quillet, self.note, self.fresh_log, self.fresh_env)
        try:
            fresh.settle(1.0)
            expected = self.preview_text(fresh)
        finally:
            fresh.quit()
        p.xdotool("windowfocus", "--sync", p.window)
        # The walk's preview may still be catching up with the last edits.
        for _ in range(10):
            shown = self.preview_text(p)
            if shown == expected:
                print(f"  {what}: file and editor agree on {len(text)} characters, "
                      f"the preview on {len(shown)}", flush=True)
                return
            p.settle(0.5)
        raise AssertionError(f"{what}: the preview differs from a fresh program's:\n"
                             + differences(expected, shown, "fresh program", "walk's preview"))

    def no_divergence(self, what):
        """The editor finds a text that differs from the core's by itself and
        takes the core's: the user's edit is lost all the same."""
        p = self.program
        p.log.flush()
        with open(p.log_path, encoding="utf-8", errors="replace") as log:
            for line in log:
                if "diverged" in line:
                    raise AssertionError(f"{what}: the program reported {line.strip()!r}")

    def undo_everything(self, fixture):
        """Undoes in batches until the text stops changing; the file saved
        must then be the fixture."""
        p = self.program
        p.run_command("Editor Only")
        text = self.editor_copy(p)
        for _ in range(1000):
            p.key("ctrl+z", repeat=40)
            p.settle(0.2)
            before, text = text, self.editor_copy(p)
            if text == before:
                break
        p.save()
        # A divergence found while undoing takes the core's text and the
        # history with it: named here, not left to show as a wrong file.
        self.no_divergence("undoing everything")
        with open(self.note, "rb") as file:
            saved = file.read()
        if saved != fixture:
            raise AssertionError("undoing every edit did not bring the note back:\n" + differences(
                fixture.decode("utf-8", "replace"), saved.decode("utf-8", "replace"),
                "note", "file after undoing everything"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillet")
    parser.add_argument("note")
    parser.add_argument("--seed", type=int,
                        default=int(os.environ.get("QUILLET_WALK_SEED", "0")) or None)
    parser.add_argument("--actions", type=int,
                        default=int(os.environ.get("QUILLET_WALK_ACTIONS", "500")))
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2**31)
    print(f"random walk: seed {seed}, {args.actions} actions "
          f"(replay: --seed {seed} --actions {args.actions})", flush=True)
    rng = random.Random(seed)
    log = os.path.join(os.path.dirname(args.note), "quillet.log")
    with open(args.note, "rb") as file:
        fixture = file.read()
    program = Program(args.quillet, args.note, log)
    print(f"  the window is {program.width} by {program.height} pixels", flush=True)
    oracle = Oracle(args.quillet, program, args.note)
    last = collections.deque(maxlen=25)
    started = time.monotonic()
    done = 0
    try:
        program.click(0.4 * program.width, 200)
        for description, gesture in actions(rng, program):
            if done == args.actions:
                break
            last.append(f"{done}: {description}")
            gesture()
            done += 1
            if done % 10 == 0:
                program.settle(0.05)
            if done % CHECK_EVERY == 0 and done < args.actions:
                last.append(f"{done}: checkpoint")
                oracle.check(f"checkpoint after {done} actions")
            if done % 500 == 0:
                print(f"  {done} actions, {time.monotonic() - started:.0f} s", flush=True)
        program.settle(0.5)
        last.append(f"{done}: final check")
        oracle.check(f"at the end, after {done} actions")
        last.append(f"{done}: undoing everything")
        oracle.undo_everything(fixture)
    except (Died, Exception) as failure:  # noqa: B014 - any failure is reported with the seed
        print(f"random walk FAILED at action {done} of seed {seed}: {failure}", file=sys.stderr)
        print("last actions:\n  " + "\n  ".join(last), file=sys.stderr)
        print(f"replay: --seed {seed} --actions {done + 1}", file=sys.stderr)
        shot = os.environ.get("QUILLET_E2E_FAILURE_SHOT")
        if shot:
            os.system(f"xwd -root -silent > '{shot}'")
        if program.alive():
            program.log.flush()
            with open(program.log_path, encoding="utf-8", errors="replace") as output:
                print("the program's output ends:\n" + output.read()[-3000:], file=sys.stderr)
        program.quit()
        return 1
    program.quit()
    print(f"random walk: {done} actions in {time.monotonic() - started:.0f} s, alive throughout, "
          "every checkpoint's file and preview as the editor's text, every edit undone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
