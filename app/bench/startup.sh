#!/usr/bin/env bash
# Start-up benchmark of the real program, run by hand (not by CI): time from
# exec to the first painted window with no document and with a 10 MB
# Markdown document, and the resident memory with that document open, after
# the window is narrowed and after typing in it.
# The 10 MB document is a generated one of short lines by default, or a
# given note (say a few real ones put together) repeated to 10 MB.
# Goals: empty under 0.3 s; the 10 MB document's text painted under 1 s;
# under 400 MiB resident, and under 8 MiB per MB of note above the empty
# program's figure.
#   app/bench/startup.sh [BUILD_DIR] [RUNS] [NOTE]   (default build/release, 5 runs)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$repo/build/release}"
runs="${2:-5}"
note="${3:-}"
bench="$build/app/bench/bench_app_startup"
source "$repo/app/tests/e2e/fresh_home.sh"

python3 - "$work/large.md" "$note" <<'PY'
import sys
size_goal = 10 * 1024 * 1024
if sys.argv[2]:
    with open(sys.argv[2], "rb") as source:
        sample = source.read()
    with open(sys.argv[1], "wb") as out:
        for _ in range(size_goal // len(sample)):
            out.write(sample)
        rest = sample[: size_goal % len(sample)]
        out.write(rest[: rest.rfind(b"\n") + 1])  # whole lines, whole characters
    sys.exit(0)
section = (
    "## Section {n}\n\n"
    "Some *emphasis*, a [link](https://example.com/{n}) and `code` in a paragraph that runs on "
    "for a while so the line wraps in the editor and the preview alike.\n\n"
    "- first item with **strong** text\n- second item\n  - nested item\n\n"
    "```python\nprint({n})\n```\n\n"
    "| a | b |\n|---|---|\n| {n} | x |\n\n"
)
with open(sys.argv[1], "w") as out:
    out.write("# A large document\n\n")
    n = 0
    size = 0
    while size < size_goal:
        text = section.format(n=n)
        out.write(text)
        size += len(text)
        n += 1
PY
echo "document: $(du -h "$work/large.md" | cut -f1)"

# One run: a fresh settings folder, so no session is restored, and the
# clock read just before the exec.
run() {
  rm -rf "$HOME/.config" "$HOME/.local"
  xvfb-run -a -s "-screen 0 1280x800x24" \
    bash -c 'QUILLET_EXEC_NS="$(date +%s%N)" exec "$0" "$@"' "$bench" "$@"
}
for i in $(seq "$runs"); do
  echo "-- empty, run $i"
  run
done
for i in $(seq "$runs"); do
  echo "-- 10 MB document, run $i"
  run "$work/large.md"
done
