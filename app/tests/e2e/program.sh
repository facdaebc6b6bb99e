# Sourced by the end-to-end scripts that start, type into and kill the real
# program themselves (after fresh_home.sh, with `quillet` set): its pid is
# kept in `app` and its window in `window`.

# title NAME [MARK]: the window title's pattern for the note, unsaved with
# MARK "•".
title() {
  local name="${1//./\\.}"
  name="${name//(/\\(}"
  name="${name//)/\\)}"
  echo "^${name} ${2:+$2 }— Quillet\$"
}

# start FILE: runs a copy of the program on the file and waits for its window.
start() {
  "$quillet" "$1" &
  app=$!
  window="$(await_window --pid "$app" --name "^${1//./\\.} .*Quillet\$")"
  xdotool windowfocus --sync "$window"
}

# type_text NAME TEXT [DELAY]: at the end of the note, in the editor, then
# waits for the title's unsaved mark. xdotool waits half of DELAY (ms)
# between a key's press and its release.
type_text() {
  xdotool mousemove --window "$window" 450 200 click 1
  xdotool key --window "$window" ctrl+End
  xdotool type --delay "${3:-20}" "$2"
  await_window --pid "$app" --name "$(title "$1" •)" >/dev/null
}
