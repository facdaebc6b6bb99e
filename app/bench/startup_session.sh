#!/usr/bin/env bash
# Start-up benchmark of a restored session, run by hand (not by CI): 14 tabs
# of about 2 MB each, the last one active. The session is made once by
# opening the notes and ending the program; each run then starts the program
# with that session and reports the time from exec until the window's title
# names the active note (the window shows its tabs). Builds given in turn are
# run alternately, so the machine's load falls on each alike.
# Goal: as fast as opening the active note alone.
#   app/bench/startup_session.sh RUNS QUILLET [QUILLET...]
set -euo pipefail
runs="$1"
shift
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$repo/app/tests/e2e/fresh_home.sh"
mkdir -p "$work/notes"
python3 - "$work/notes" <<'PY'
import sys
para = ("Some *emphasis*, a [link](https://example.com) and `code` in a paragraph that runs "
        "on for a while so the line wraps in the editor and the preview alike.\n\n")
for n in range(14):
    with open(f"{sys.argv[1]}/note{n:02}.md", "w") as out:
        out.write(f"# Note {n}\n\n")
        for s in range(2 * 1024 * 1024 // (len(para) + 16)):
            if s % 20 == 0:
                out.write(f"## Section {s}\n\n")
            out.write(para)
PY
export DISPLAY="${DISPLAY:?a display to run on}"

# The session: the program opens every note and keeps them for the next start.
"$1" "$work"/notes/*.md &
app=$!
timeout 120 xdotool search --sync --onlyvisible --pid "$app" --name "^note13\.md .*Quillet\$" >/dev/null
sleep 2
kill -TERM "$app"
wait "$app" || true
app=""
cp -a "$HOME" "$work/session-home"

for i in $(seq "$runs"); do
  for quillet in "$@"; do
    rm -rf "${HOME:?}"
    cp -a "$work/session-home" "$HOME"
    start=$(date +%s%N)
    "$quillet" &
    app=$!
    timeout 120 xdotool search --sync --onlyvisible --pid "$app" --name "^note13\.md .*Quillet\$" >/dev/null
    shown=$(date +%s%N)
    kill -9 "$app"
    wait "$app" 2>/dev/null || true
    app=""
    printf '%s run %d: restored window in %.3f s\n' "$quillet" "$i" "$(echo "($shown - $start) / 1000000000" | bc -l)"
  done
done
