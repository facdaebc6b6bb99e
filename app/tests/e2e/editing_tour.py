"""A tour of editing in the real program over a note that holds every block
kind (fixtures/every_block.md). In each view mode (editor and preview side
by side; the editor alone after the preview was shown; the preview alone)
the caret goes into every block, characters are typed, Return, Tab,
Shift+Tab and Backspace pressed and undone, plain and HTML text pasted, and
undo and redo run; then a table and a list are typed, the outline jumps
and drags a section, and both panes scroll. After every step the program
must still run, and each save must write exactly the text expected.

    editing_tour.py QUILLET NOTE
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Died, Program  # noqa: E402

# (what, line, where): the fixture's lines, 1-based. Lines after the wide
# table (whose rows wrap in the editor) are reached from the end, the rest
# from the top, so a move of the caret by a line is always one line.
BLOCKS = [
    ("front matter", 2, "end"),
    ("heading 1", 6, "end"),
    ("styled paragraph", 8, "end"),
    ("code and link", 9, "end"),
    ("heading 2", 11, "end"),
    ("bullet", 13, "end"),
    ("nested bullet", 14, "end"),
    ("bullet three deep", 15, "end"),
    ("ordered", 18, "end"),
    ("ordered three deep", 20, "end"),
    ("task", 23, "end"),
    ("task three deep", 25, "end"),
    ("heading 3", 28, "end"),
    ("quote", 30, "end"),
    ("list in a quote", 31, "end"),
    ("heading 4", 34, "end"),
    ("narrow table header", 36, "end"),
    ("narrow table row", 38, "end"),
    ("python fence", 43, "end"),
    ("rust fence", 48, "end"),
    ("json fence", 52, "end"),
    ("html block", 56, "end"),
    ("image", 59, "end"),
    ("links", 61, "end"),
    ("wide table header", 65, "start"),
    ("wide table row", 67, "end"),
    ("long code block", 322, "end"),
    ("last paragraph", 574, "end"),
]
FIRST_FROM_END = 66
# One block of each kind takes Return, Tab, Shift+Tab and Backspace and their
# undo, side by side (each undo step is checked through a save).
SMART_KEYS = {"front matter", "heading 1", "styled paragraph", "nested bullet",
              "ordered three deep", "task three deep", "list in a quote", "narrow table row",
              "python fence", "html block", "wide table row", "long code block"}


class Tour:
    def __init__(self, quillet, note):
        self.note = note
        with open(note, encoding="utf-8") as file:
            self.lines = file.read().split("\n")  # the last entry is "" (final newline)
        self.program = Program(quillet, note, os.path.join(os.path.dirname(note), "quillet.log"))
        p = self.program
        self.editor_x = 0.4 * p.width
        self.preview_x = 0.8 * p.width
        self.step = "start"
        self.started = time.monotonic()

    def expected(self):
        return "\n".join(self.lines)

    def check_saved(self, what):
        text = self.program.saved_text()
        if text != self.expected():
            import difflib
            diff = "".join(difflib.unified_diff(
                self.expected().splitlines(True), text.splitlines(True), "expected", "saved"))
            raise AssertionError(f"after {what}, the file differs from the text expected:\n{diff}")

    def goto(self, line, where):
        p = self.program
        if line < FIRST_FROM_END:
            p.key("ctrl+Home")
            if line > 1:
                p.key("Down", repeat=line - 1)
        else:
            p.key("ctrl+End")
            p.key("Up", repeat=len(self.lines) - line)
        p.key("End" if where == "end" else "Home")

    def type_at(self, line, where, text):
        self.program.type(text)
        self.program.wait_unsaved(f"typing {text!r}")
        i = line - 1
        self.lines[i] = self.lines[i] + text if where == "end" else text + self.lines[i]

    def smart_keys_undone(self, what, before):
        """Return, Tab, Shift+Tab and Backspace, then undone step by step
        until the text is back; redone and undone again to the same text.
        Typing may join the character typed before them into their undo
        step: the undo then lands on `before`, and it is typed again."""
        p = self.program
        p.key("Return")
        p.type("y")
        p.key("Tab")
        p.key("shift+Tab")
        p.key("BackSpace")
        p.wait_unsaved("the keys")
        for undone in range(1, 11):
            p.key("ctrl+z")
            text = p.saved_text()
            if text in (self.expected(), before):
                break
        else:
            self.check_saved(f"undoing the keys in {what}")
        p.key("ctrl+shift+z", repeat=undone)
        p.settle()
        p.key("ctrl+z", repeat=undone)
        if p.saved_text() != text:
            raise AssertionError(f"redoing and undoing the keys in {what} left other text")
        if text == before:
            p.key("End")
            p.type("x")
        self.check_saved(f"the keys undone in {what}")

    def edit_every_block(self, mode, smart_keys):
        p = self.program
        p.click(self.editor_x, 300)
        for what, line, where in BLOCKS:
            self.step = f"{mode}: {what}"
            print(f"  {time.monotonic() - self.started:5.1f} s  {self.step}", flush=True)
            self.goto(line, where)
            before = self.expected()
            self.type_at(line, where, "x")
            if where == "end":
                if smart_keys and what in SMART_KEYS:
                    self.smart_keys_undone(self.step, before)
                p.set_clipboard("pq")
                p.key("ctrl+v")
                p.wait_unsaved("pasting")
                self.lines[line - 1] += "pq"
            p.key("ctrl+s")
        self.check_saved(f"{mode}: every block")

    def preview_alone(self):
        """The preview alone takes clicks, keys and scrolls; the text stays."""
        p = self.program
        before = self.expected()
        for y in range(120, p.height - 60, 90):
            self.step = f"preview alone: click at {y}"
            p.click(p.width * 0.55, y)
            p.key("z", "Return", "Tab", "BackSpace", "ctrl+a", "ctrl+c")
            p.wheel(p.width * 0.55, y, turns=4)
            p.settle()
        for _ in range(20):
            p.key("Page_Down")
        p.wheel(p.width * 0.55, p.height / 2, down=False, turns=30)
        p.settle()
        if self.expected() != before:
            raise AssertionError("the preview changed the text")
        self.check_saved("the preview alone")

    def type_new_blocks(self):
        """A table and a list typed at the end, in the split view."""
        p = self.program
        self.step = "typing a table and a list"
        p.click(self.editor_x, 300)
        p.key("ctrl+End")
        p.type("| n | m |")
        p.key("Return")
        p.settle()
        p.type("|---|---|")
        p.settle()
        p.key("Return")
        p.type("| 1 | 2 |")
        p.key("Return")
        p.key("Return")
        p.type("- first")
        p.key("Return")
        p.type("second")
        p.key("Return")
        p.key("Tab")
        p.type("nested")
        p.key("Return")
        p.key("Return")
        p.settle()
        return p.saved_text()

    def outline_and_scrolls(self):
        p = self.program
        self.step = "outline and scrolls"
        p.key("ctrl+End")
        sidebar_x = 0.08 * p.width
        for y in range(90, 400, 24):
            p.click(sidebar_x, y)
            p.settle(0.05)
        # A section dragged in the outline to another place.
        p.drag(sidebar_x, 170, sidebar_x, 110)
        p.settle(0.5)
        for x in (self.editor_x, self.preview_x):
            p.wheel(x, p.height / 2, turns=15)
            p.wheel(x, p.height / 2, down=False, turns=5)
        for y in range(100, p.height - 60, 60):
            p.wheel(self.preview_x, y, sideways=True, turns=3)
            p.xdotool("keydown", "shift")
            p.wheel(self.preview_x, y, turns=2)
            p.xdotool("keyup", "shift")
        p.settle(0.5)

    def run(self):
        p = self.program
        self.started = time.monotonic()
        self.edit_every_block("side by side", True)
        p.key("ctrl+shift+p")  # the preview alone
        p.settle()
        p.key("ctrl+shift+p")  # the editor alone, the preview shown before
        p.settle()
        self.edit_every_block("editor alone", False)
        p.key("ctrl+shift+p")  # side by side
        p.key("ctrl+shift+p")  # the preview alone
        p.settle()
        self.preview_alone()
        p.key("ctrl+shift+p")  # the editor alone
        p.key("ctrl+shift+p")  # side by side
        p.settle()
        above = self.expected()
        typed = self.type_new_blocks()
        # Return goes on with the list, Tab nests the item, and Return on an
        # empty nested item takes it back out.
        wanted = above + "| n | m |\n|---|---|\n| 1 | 2 |\n\n- first\n- second\n  - nested\n- "
        if typed != wanted:
            raise AssertionError(f"typing a table and a list saved {typed[len(above):]!r}")
        self.outline_and_scrolls()
        p.check()
        print(f"tour done in {time.monotonic() - self.started:.0f} s")


def main():
    tour = Tour(sys.argv[1], sys.argv[2])
    try:
        tour.run()
    except (Died, Exception) as failure:  # noqa: B014 - any failure names its step
        print(f"editing tour FAILED at '{tour.step}': {failure}", file=sys.stderr)
        shot = os.environ.get("QUILLET_E2E_FAILURE_SHOT")
        if shot:
            os.system(f"xwd -root -silent > '{shot}'")
        tour.program.quit()
        return 1
    tour.program.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
