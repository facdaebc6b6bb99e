#!/usr/bin/env bash
# The real program on a virtual display that goes away, as the X server does
# at a logout: Qt then ends the program at once, and what was typed a moment
# before, not written yet in a pause, is kept for the next start all the same.
#   display_gone_keeps_unsaved.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/fresh_home.sh"
source "$here/program.sh"

cd "$work"
# A display of the script's own to take away, on a number the server finds
# free (the one the script runs on is left to its runner).
Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
server=$!
trap '[ -n "$app" ] && kill -9 "$app" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "${work:?}"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
printf '# Notes\n' >a.md
buffers="$XDG_DATA_HOME/Quillet/recovery"

start a.md
type_text a.md " typed last"
# The keys reached the program; the buffer is written only after a pause.
sleep 0.3

kill "$server"
server=""
timeout 30 tail --pid="$app" -f /dev/null
app=""

kept=""
for buffer in "$buffers"/*.md; do
  if [ -f "$buffer" ] && cmp -s <(tail -n +2 "$buffer") <(printf '# Notes\n typed last'); then
    kept="$buffer"
  fi
done
if [ -z "$kept" ]; then
  echo "the text typed before the display went was not kept:" >&2
  for buffer in "$buffers"/*.md; do
    [ -f "$buffer" ] && od -c "$buffer" >&2
  done
  exit 1
fi
echo "the text typed before the display went was kept"
