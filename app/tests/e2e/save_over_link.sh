#!/usr/bin/env bash
# The real program on a virtual display: a note with unsaved text whose name
# another program turns into a link to another note. Saving asks first, and
# Save Anyway puts the note in the link's place: the other note keeps its
# bytes.
#   save_over_link.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
source "$(dirname "${BASH_SOURCE[0]}")/fresh_home.sh"

cd "$work"

expect_bytes() {
  if ! cmp -s "$1" <(printf "$2"); then
    echo "unexpected bytes in $1 ($3):" >&2
    od -c "$1" >&2
    exit 1
  fi
}

# question: waits for the window-modal question and prints its window, once
# it takes keys (its default button holds the focus by then).
question() {
  await_window --name '^Quillet$'
  sleep 0.5
}

# answer WINDOW KEY...: types the keys into the question's window through the
# input focus, as a keyboard would.
answer() {
  local question="$1"; shift
  xdotool windowfocus --sync "$question" key "$@"
}

gone() {
  await_no_window --name "$1"
}

printf '# A\n' >a.md
printf '# Other\nkept\n' >other.md
"$quillet" a.md &
app=$!
window="$(await_window --name '^a\.md .*Quillet$')"
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 450 200 click 1
xdotool key --window "$window" ctrl+End
xdotool type --delay 20 " mine"
await_window --name '^a\.md • — Quillet$' >/dev/null

rm a.md
ln -s other.md a.md

# Cancel: nothing is written, the link stays.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Escape
gone '^Quillet$'
expect_bytes other.md '# Other\nkept\n' "after Cancel"
[ -L a.md ] || { echo "a.md is no longer a link after Cancel" >&2; exit 1; }

# Save Anyway, the button after the default one.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Tab space
await_window --name '^a\.md — Quillet$' >/dev/null
expect_bytes other.md '# Other\nkept\n' "after Save Anyway"
if [ -L a.md ] || [ ! -f a.md ]; then
  echo "a.md is not a file of its own after Save Anyway:" >&2
  ls -l a.md >&2
  exit 1
fi
expect_bytes a.md '# A\n mine' "after Save Anyway"

xdotool windowfocus --sync "$window" key ctrl+q
status=0
timeout 30 tail --pid="$app" -f /dev/null
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; exit 1; }
echo "a save never writes through a link made under an open note"
