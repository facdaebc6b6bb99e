#!/usr/bin/env bash
# The real program on a virtual display: text typed and not saved outlives
# an end the program is not asked about. SIGTERM, SIGHUP and SIGINT end it
# with status 0 after it kept the text; a SIGKILL keeps what was typed before
# a pause. Each start offers the text back ("Recovered unsaved changes to
# “a.md”." with Restore and Discard), Restore puts it into the tab as unsaved
# changes, and the file on disk changes only when the text is saved. Quitting
# with Don't Save lets the text go.
#   signal_keeps_unsaved.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/fresh_home.sh"
drive="$here/drive.py"

cd "$work"
printf '# Notes\n' >a.md

expect_bytes() {
  if ! cmp -s a.md <(printf "$1"); then
    echo "unexpected bytes in a.md ($2):" >&2
    od -c a.md >&2
    exit 1
  fi
}

# start: runs the program on a.md and waits for its window.
start() {
  "$quillet" a.md &
  app=$!
  window="$(await_window --name '^a\.md .*Quillet$')"
  xdotool windowfocus --sync "$window"
}

# type TEXT: at the end of the note, in the editor (between the sidebar and
# the preview), then waits for the title's unsaved mark.
type_text() {
  xdotool mousemove --window "$window" 450 200 click 1
  xdotool key --window "$window" ctrl+End
  xdotool type --delay 20 "$1"
  await_window --name '^a\.md • — Quillet$' >/dev/null
  # The last keys reach the program before anything else is sent.
  sleep 0.5
}

# ended HOW STATUS: waits for the program to end and expects the status.
ended() {
  local status=0
  timeout 30 tail --pid="$app" -f /dev/null
  wait "$app" || status=$?
  app=""
  [ "$status" -eq "$2" ] || { echo "$1 ended the program with status $status, not $2" >&2; exit 1; }
}

# end_by SIGNAL STATUS: sends the signal and expects the status.
end_by() {
  kill -s "$1" "$app"
  ended "SIG$1" "$2"
}

# restore_point: where the recovery notice's Restore button is in the window,
# as "X Y", or nothing while none shows.
restore_point() { python3 "$drive" restore-point "$window"; }

# restore: clicks Restore on the notice and waits for the unsaved mark.
restore() {
  local point="" tries
  for tries in $(seq 50); do
    point="$(restore_point)"
    [ -n "$point" ] && break
    sleep 0.2
  done
  [ -n "$point" ] || { echo "no Restore button showed" >&2; exit 1; }
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $point click 1
  await_window --name '^a\.md • — Quillet$' >/dev/null
}

start
type_text "one"
end_by TERM 0
expect_bytes '# Notes\n' "after SIGTERM"

start
restore
expect_bytes '# Notes\n' "after Restore"
type_text " two"
end_by HUP 0

start
restore
type_text " three"
end_by INT 0

# A SIGKILL asks nothing and runs nothing: what was written after a pause in
# the typing is what is left.
start
restore
type_text " four"
sleep 4
end_by KILL 137
expect_bytes '# Notes\n' "after SIGKILL"

start
restore
xdotool windowfocus --sync "$window" key ctrl+s
await_window --name '^a\.md — Quillet$' >/dev/null
xdotool windowfocus --sync "$window" key ctrl+q
ended Quit 0
expect_bytes '# Notes\none two three four' "saved"

# Quitting with Don't Save ends the program, and what was not saved is not
# offered again.
start
type_text " five"
sleep 3
xdotool windowfocus --sync "$window" key ctrl+q
question="$(await_window --name '^Quillet$')"
# Don't Save: the button after the default one, Save, which holds the focus
# once the question takes keys.
sleep 0.5
xdotool windowfocus --sync "$question" key Tab space
ended "Quit with Don't Save" 0
start
sleep 1
[ -z "$(restore_point)" ] || { echo "text the user did not save was offered" >&2; exit 1; }
xdotool windowfocus --sync "$window" key ctrl+q
ended Quit 0
expect_bytes '# Notes\none two three four' "after Don't Save"
echo "the unsaved text outlived SIGTERM, SIGHUP, SIGINT and SIGKILL, and Don't Save let it go"
