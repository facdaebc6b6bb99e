"""Word counts of the notes in a folder."""
from __future__ import annotations

import re
import sys
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

TAG = re.compile(r"(?:^|\s)#([\w-]+)")


@dataclass
class Note:
    title: str
    tags: list[str] = field(default_factory=list)
    words: int = 0

    @classmethod
    def read(cls, path: Path) -> "Note":
        text = path.read_text(encoding="utf-8")
        first, _, rest = text.partition("\n")
        return cls(first.lstrip("# "), TAG.findall(text), len(rest.split()))


def summary(folder: Path, top: int = 5) -> dict[str, int]:
    counts: Counter[str] = Counter()
    for path in sorted(folder.glob("**/*.md")):
        try:
            note = Note.read(path)
        except (OSError, UnicodeDecodeError) as error:
            print(f"skipped {path}: {error}", file=sys.stderr)
            continue
        counts.update({tag: note.words for tag in note.tags})
    return dict(counts.most_common(top))


if __name__ == "__main__":
    for tag, words in summary(Path(sys.argv[1] if len(sys.argv) > 1 else ".")).items():
        print(f"{tag:>20} {words:6d}")
