#!/usr/bin/env bash
# The real program on a virtual display: types into a note without saving,
# then clicks a link in its preview to a note that is not open yet. The
# program must stay up with the linked note open in a tab of its own.
#   follow_link_unsaved.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
source "$(dirname "${BASH_SOURCE[0]}")/fresh_home.sh"

cd "$work"
printf '# Garden plan\n\nSee [Ideas](Ideas.md).\n' >G.md
printf '# Ideas\n' >Ideas.md

"$quillet" G.md &
app=$!
window="$(await_window --name '^G\.md .*Quillet$')"
xdotool windowfocus --sync "$window"
# The editor lies between the sidebar and the preview; the line typed stays
# unsaved.
xdotool mousemove --window "$window" 450 200 click 1
xdotool key --window "$window" ctrl+End
xdotool type --delay 20 "typed"
sleep 1

# The link's place in the preview: "Ideas" on the line under the title, a
# little past the middle of the window's width (the preview is its right
# part); a few points around it, so a pixel's shift in the fonts still hits.
read -r width < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH/{print $2}')
found=""
for y in 145 141 149; do
  for x in $((width * 2 / 3 - 4)) $((width * 2 / 3 + 4)) $((width * 2 / 3 + 12)); do
    xdotool mousemove --window "$window" "$x" "$y" click 1
    if await_window_for 3 --name '^Ideas\.md .*Quillet$' >/dev/null 2>&1; then
      found=yes
      break 2
    fi
    kill -0 "$app" || { echo "the program died after a click at $x,$y" >&2; exit 1; }
  done
done
[ -n "$found" ] || { echo "no click opened Ideas.md" >&2; exit 1; }
sleep 1
kill -0 "$app"
echo "alive with Ideas.md open"
