# Sourced by fresh_home.sh: waiting for the program's windows by name.
# Debian's xdotool dies with "BadWindow" when any window on the display goes
# away while it searches (Qt makes and drops small windows all the time), and
# exits 1 as it does when nothing matched; a search cut short that way is run
# again instead of being read as "no such window".

# find_windows ARGS...: the visible windows that meet every condition of ARGS
# (xdotool's own default is any of them: `--pid P --name N` would take every
# window of P), one per line, from a search that ran to its end; fails when
# none matched.
find_windows() {
  local found status
  while :; do
    status=0
    found="$(xdotool search --all --onlyvisible "$@" 2>"$work/xdotool-errors")" || status=$?
    grep -q 'X Error' "$work/xdotool-errors" || break
  done
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
  fi
  return "$status"
}

# await_window ARGS...: waits up to 30 s for a visible window matching ARGS
# and prints the first one; await_window_for SECONDS ARGS... waits that long.
await_window() { await_window_for 30 "$@"; }

await_window_for() {
  local found deadline=$((SECONDS + $1))
  shift
  until found="$(find_windows "$@")"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no window showed for: $*" >&2
      return 1
    fi
    sleep 0.1
  done
  printf '%s\n' "${found%%$'\n'*}"
}

# await_no_window ARGS...: waits up to 30 s until no visible window matches.
await_no_window() {
  local deadline=$((SECONDS + 30))
  while find_windows "$@" >/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "a window stayed for: $*" >&2
      return 1
    fi
    sleep 0.1
  done
}
