#!/usr/bin/env bash
# Start-up benchmark of the real program, run by hand (not by CI): time from
# exec to the first painted window with no document and with a 10 MB
# Markdown document, and the resident memory with that document open, after
# the window is narrowed and after typing in it.
# Goals: empty under 0.3 s; the 10 MB document's text painted under 1 s;
# under 400 MiB resident.
#   app/bench/startup.sh [BUILD_DIR] [RUNS]    (default build/release, 5 runs)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$repo/build/release}"
runs="${2:-5}"
bench="$build/app/bench/bench_app_startup"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 - "$work/large.md" <<'PY'
import sys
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
    while size < 10 * 1024 * 1024:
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
