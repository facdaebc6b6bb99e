#!/usr/bin/env bash
# The real program on a virtual display: opens the Settings window, then
# quits from the main window's menu shortcut (Ctrl+Q). The program must end,
# with status 0, the Settings window with it.
#   quit_with_settings_open.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
source "$(dirname "${BASH_SOURCE[0]}")/fresh_home.sh"

cd "$work"
printf '# Notes\n' >a.md

"$quillet" a.md &
app=$!
window="$(await_window --name '^a\.md .*Quillet$')"
xdotool windowfocus --sync "$window" key ctrl+comma
await_window --name '^Settings$' >/dev/null

xdotool windowfocus --sync "$window" key ctrl+q
if ! timeout 30 tail --pid="$app" -f /dev/null; then
  echo "the program still runs after Quit with the Settings window open" >&2
  exit 1
fi
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "the program ended with status $status" >&2; exit 1; }
echo "Quit ended the program with the Settings window open"
