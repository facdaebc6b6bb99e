#!/usr/bin/env bash
# The real program on a virtual display, killed with SIGKILL (nothing runs
# at the end) in three everyday situations, then started again:
#  1. the note's file is touched after its buffer was written (as a git
#     checkout or a sync client does): the text is still offered, saying the
#     file changed on disk since;
#  2. typing goes on for over 10 s without a pause: nearly all of it is
#     offered (at most the last 5 s may be lost);
#  3. text typed in a note before answering its offer, then Restore, then the
#     kill: both the typed and the restored text are offered (the second
#     opens beside the note as "h (recovered).md").
# The offered text is restored and saved, and the files' bytes are checked.
#   recovery_after_kill.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/fresh_home.sh"
source "$here/program.sh"
drive="$here/drive.py"

cd "$work"
fail() { echo "$1" >&2; exit 1; }

expect_bytes() {
  if ! cmp -s "$1" <(printf "$2"); then
    echo "unexpected bytes in $1 ($3):" >&2
    od -c "$1" >&2 || true
    exit 1
  fi
}

kill_app() {
  kill -9 "$app"
  wait "$app" 2>/dev/null || true
  app=""
}

# restore NAME: clicks Restore on the offer and waits for NAME's unsaved mark.
restore() {
  local point="" tries
  for tries in $(seq 75); do
    point="$(python3 "$drive" restore-point "$window")"
    [ -n "$point" ] && break
    sleep 0.2
  done
  [ -n "$point" ] || fail "no Restore button showed ($1)"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $point click 1
  await_window --pid "$app" --name "$(title "$1" •)" >/dev/null
}

# save NAME: saves the active tab and waits for the mark to go.
save() {
  xdotool mousemove --window "$window" 450 200 click 1
  xdotool windowfocus --sync "$window" key ctrl+s
  await_window --pid "$app" --name "$(title "$1")" >/dev/null
}

quit() {
  xdotool windowfocus --sync "$window" key ctrl+q
  timeout 30 tail --pid="$app" -f /dev/null
  app=""
}

# 1. A touch after the buffer was written.
printf '# F\n\nbody\n' >f.md
start f.md
type_text f.md " TYPED"
sleep 3.5
touch f.md
kill_app
start f.md
restore f.md
save f.md
quit
expect_bytes f.md '# F\n\nbody\n TYPED' "a touch after the buffer was written"

# 2. Steady typing, 0.12 s a key for 11 s, then the kill right away
#    (xdotool's delay of 240 ms gives a key every 120 ms: it waits half of
#    it between a key's press and its release).
printf '# G\n' >g.md
typed="the quick brown fox jumps over the lazy dog and runs on past the mill, down to the river bank"
start g.md
type_text g.md " $typed" 240
kill_app
start g.md
restore g.md
save g.md
quit
kept="$(cat g.md)"
case "# G
 $typed" in
  "$kept"*) ;;
  *) fail "g.md holds text that was not typed: $kept" ;;
esac
# A crash loses at most the last 5 s of typing: about 42 keys at this pace.
lost=$(( ${#typed} + 5 - ${#kept} ))
[ "$lost" -le 42 ] || fail "steady typing lost $lost of ${#typed} keys: g.md holds '$kept'"

# 3. Typing before the answer, Restore, then the kill.
printf '# H\n' >h.md
start h.md
type_text h.md " first"
sleep 3.5
kill_app
start h.md
type_text h.md " early"
restore h.md
sleep 2
kill_app
start h.md
restore h.md
save h.md
restore "h (recovered).md"
save "h (recovered).md"
quit
texts="$( (tr '\n' '/' <h.md; echo; tr '\n' '/' <'h (recovered).md'; echo) | sort | tr '\n' '|')"
[ "$texts" = "# H/ early|# H/ first|" ] || fail "after Restore and a kill, the notes hold: $texts"
[ -z "$(find "$XDG_DATA_HOME/Quillet/recovery" -name '*.md' 2>/dev/null)" ] ||
  fail "buffers were left after every text was saved"
echo "a touched file, steady typing and text typed before Restore all outlived SIGKILL"
