#!/usr/bin/env bash
# The real program on a virtual display, twice on one home: the unsaved text
# of a copy that runs is its own, and a second copy neither offers it as
# recovered nor removes it. Once the first copy is killed, the next start
# offers it; text typed there before the answer survives Restore: Undo
# brings it back, and its own buffer stays beside the restored one.
#   recovery_two_copies.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/fresh_home.sh"
source "$here/program.sh"
drive="$here/drive.py"
first=""
trap '[ -n "$first" ] && kill -9 "$first" 2>/dev/null; [ -n "$app" ] && kill -9 "$app" 2>/dev/null; rm -rf "${work:?}"' EXIT

cd "$work"
printf '# Notes\n' >a.md
printf '# Other\n' >b.md
buffers="$XDG_DATA_HOME/Quillet/recovery"

fail() { echo "$1" >&2; exit 1; }

expect_bytes() {
  if ! cmp -s a.md <(printf "$1"); then
    echo "unexpected bytes in a.md ($2):" >&2
    od -c a.md >&2
    exit 1
  fi
}

buffer_count() { find "$buffers" -name '*.md' 2>/dev/null | wc -l; }
buffers_are() { [ "$(buffer_count)" -eq "$1" ]; }

# buffer_holds TEXT: a buffer keeps TEXT (a printf format), after its line
# naming the file. Buffers are written a while after the typing pauses.
buffer_holds() {
  local buffer
  for buffer in "$buffers"/*.md; do
    [ -f "$buffer" ] && cmp -s <(tail -n +2 "$buffer") <(printf "$1") && return 0
  done
  return 1
}

# within WHAT COMMAND...: runs the command until it succeeds, for up to 30 s;
# fails saying WHAT when it never does. The program writes and removes
# buffers on a thread of its own, so each check waits for its outcome.
within() {
  local what="$1" deadline=$((SECONDS + 30))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what"
    sleep 0.1
  done
}

# restore_point: where the recovery notice's Restore button is in the window,
# as "X Y", or nothing while none shows.
restore_point() { python3 "$drive" restore-point "$window"; }
no_restore_point() { [ -z "$(restore_point)" ]; }

# The first copy types and pauses: its buffer is written.
start a.md
type_text a.md " typed in the first copy"
within "the first copy kept no buffer of its text" buffer_holds '# Notes\n typed in the first copy'
[ "$(buffer_count)" -eq 1 ] || fail "the first copy kept more than one buffer"
first="$app"
first_window="$window"

# A second copy on the same home: nothing to offer, nothing removed.
start b.md
sleep 2
[ -z "$(restore_point)" ] || fail "the second copy offered the first copy's live text"
[ "$(buffer_count)" -eq 1 ] || fail "the second copy removed the first copy's buffer"
xdotool windowfocus --sync "$window" key ctrl+q
timeout 30 tail --pid="$app" -f /dev/null
app=""
[ "$(buffer_count)" -eq 1 ] || fail "the first copy's buffer went when the second quit"

# The first copy crashes; the next start offers its text. Typing comes
# before the answer.
kill -9 "$first"
wait "$first" 2>/dev/null || true
first=""
start a.md
type_text a.md " typed since the start"
point=""
for _ in $(seq 50); do
  point="$(restore_point)"
  [ -n "$point" ] && break
  sleep 0.2
done
[ -n "$point" ] || fail "no Restore button showed after the first copy crashed"
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $point click 1
within "the recovery notice stayed after Restore" no_restore_point
# The text typed since the start is kept beside the restored one.
within "Restore dropped the buffer of the text typed since the start" buffers_are 2
xdotool mousemove --window "$window" 450 200 click 1
xdotool windowfocus --sync "$window" key ctrl+s
await_window --pid "$app" --name '^a\.md — Quillet$' >/dev/null
expect_bytes '# Notes\n typed in the first copy' "after Restore"
# Restore was one edit: Undo brings back what was typed since the start.
xdotool windowfocus --sync "$window" key ctrl+z
await_window --pid "$app" --name '^a\.md • — Quillet$' >/dev/null
xdotool windowfocus --sync "$window" key ctrl+s
await_window --pid "$app" --name '^a\.md — Quillet$' >/dev/null
expect_bytes '# Notes\n typed since the start' "after Undo"
within "buffers were left after the save" buffers_are 0
xdotool windowfocus --sync "$window" key ctrl+q
timeout 30 tail --pid="$app" -f /dev/null
app=""
echo "a running copy's buffer stayed its own, and Restore kept the text typed since the start"
