#!/usr/bin/env bash
# The real program on a virtual display: another program rewrites a note
# that has unsaved text. Saving then asks first (Compare with Disk, Save
# Anyway, Cancel) and writes only on Save Anyway; with autosave on, the
# background save writes nothing over the change and asks nothing.
#   save_over_disk_change.sh PATH/TO/quillet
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

# start FILE: runs the program on the file and types " mine" at its end.
start() {
  name="$1"
  "$quillet" "$name" &
  app=$!
  window="$(await_window --name "^${name//./\\.} .*Quillet\$")"
  xdotool windowfocus --sync "$window"
  # The editor lies between the sidebar and the preview.
  xdotool mousemove --window "$window" 450 200 click 1
  xdotool key --window "$window" ctrl+End
  xdotool type --delay 20 " mine"
  await_window --name "^${name//./\\.} • — Quillet\$" >/dev/null
}

# question: waits for the window-modal question and prints its window, once
# it takes keys (its default button holds the focus by then).
question() {
  await_window --name '^Quillet$'
  sleep 0.5
}

# answer WINDOW KEY...: types the keys into the question's window, through
# the input focus as a keyboard would (keys sent to a window by --window
# reach it with the program's idea of the modifiers gone astray).
answer() {
  local question="$1"; shift
  xdotool windowfocus --sync "$question" key "$@"
}

# gone NAME: waits until no window shows the name.
gone() {
  await_no_window --name "$1"
}

quit() {
  xdotool windowfocus --sync "$window" key ctrl+q
  local status=0
  timeout 30 tail --pid="$app" -f /dev/null
  wait "$app" || status=$?
  app=""
  [ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; exit 1; }
}

printf '# B\n' >b.md
start b.md
printf '# B\nby another program\n' >b.md

# Cancel: nothing is written.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Escape
gone '^Quillet$'
expect_bytes b.md '# B\nby another program\n' "after Cancel"

# Compare with Disk, the default answer: the compare sheet, nothing written.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Return
sheet="$(await_window --name '^Compare with disk$')"
answer "$sheet" Escape
gone '^Compare with disk$'
expect_bytes b.md '# B\nby another program\n' "after Compare with Disk"

# Save Anyway, the button after the default one.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Tab space
await_window --name '^b\.md — Quillet$' >/dev/null
expect_bytes b.md '# B\n mine' "after Save Anyway"
quit

# Autosave after a second of rest; the settings are stored as JSON.
mkdir -p "$XDG_CONFIG_HOME/Quillet"
cat >"$XDG_CONFIG_HOME/Quillet/Quillet.conf" <<'INI'
[General]
com.quillet.preferences.v1="{\"autosaveEnabled\":true,\"autosaveInterval\":1}"
INI
printf '# C\n' >c.md
start c.md
printf '# C\nby another program\n' >c.md
sleep 3
if find_windows --name '^Quillet$' >/dev/null; then
  echo "the autosave asked a question" >&2
  exit 1
fi
kill -0 "$app"
expect_bytes c.md '# C\nby another program\n' "after the autosave's turn"
find_windows --name '^c\.md • — Quillet$' >/dev/null

# Once the change is saved over, the autosave writes again.
xdotool windowfocus --sync "$window" key ctrl+s
answer "$(question)" Tab space
await_window --name '^c\.md — Quillet$' >/dev/null
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 450 200 click 1
xdotool key --window "$window" ctrl+End
xdotool type --delay 20 " more"
await_window --name '^c\.md • — Quillet$' >/dev/null
await_window --name '^c\.md — Quillet$' >/dev/null
expect_bytes c.md '# C\n mine more' "after the autosave"
quit
echo "saves over another program's change ask first; the autosave only tells"
