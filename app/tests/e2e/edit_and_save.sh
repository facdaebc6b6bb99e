#!/usr/bin/env bash
# The real program on a virtual display: opens a CR LF Markdown file, then a
# UTF-16 one, types into each through real key events, asks to quit while
# the text is unsaved (and cancels the question), saves with the shortcut,
# quits, and checks the bytes on disk.
#   edit_and_save.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
source "$(dirname "${BASH_SOURCE[0]}")/fresh_home.sh"

printf '# Title\r\nline\r\n' >"$work/crlf.md"
# UTF-16LE with a byte-order mark: "# Wide é\n"
printf '\xff\xfe#\x00 \x00W\x00i\x00d\x00e\x00 \x00\xe9\x00\n\x00' >"$work/wide.md"

# session FILE LINE...: starts the program on FILE, waits for its tab, types
# the lines at the end of the text (Return between them), tries to quit and
# cancels the question, then saves and quits, and waits for the program to end.
session() {
  local file="$1"; shift
  local name; name="$(basename "$file")"
  "$quillet" "$file" &
  local app=$!
  local window
  window="$(await_window --name "^$name .*Quillet\$")"
  xdotool windowfocus --sync "$window"
  # The editor lies between the sidebar and the preview.
  xdotool mousemove --window "$window" 450 200 click 1
  xdotool key --window "$window" ctrl+End
  xdotool type --delay 20 "$1"; shift
  local line
  for line in "$@"; do
    xdotool key Return type --delay 20 "$line"
  done
  # Unsaved: quitting asks first; Escape cancels and the program stays.
  xdotool key ctrl+q
  local question
  question="$(await_window --name '^Quillet$')"
  xdotool windowfocus --sync "$question" key Escape
  await_no_window --name '^Quillet$'
  kill -0 "$app"
  xdotool windowfocus --sync "$window" key ctrl+s
  await_window --name "^$name — Quillet\$" >/dev/null
  xdotool key ctrl+q
  timeout 30 tail --pid="$app" -f /dev/null
  wait "$app"
}

expect_bytes() {
  local file="$1" expected="$2"
  if ! cmp -s "$file" <(printf "$expected"); then
    echo "unexpected bytes in $(basename "$file"):" >&2
    od -c "$file" >&2
    exit 1
  fi
}

session "$work/crlf.md" "typed" "more"
session "$work/wide.md" "ok"
expect_bytes "$work/crlf.md" '# Title\r\nline\r\ntyped\r\nmore'
expect_bytes "$work/wide.md" '\xff\xfe#\x00 \x00W\x00i\x00d\x00e\x00 \x00\xe9\x00\n\x00o\x00k\x00'
echo "both files saved as typed"
