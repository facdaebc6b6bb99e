#!/usr/bin/env bash
# CPU per typed key in the real program (bench_app_typing), run by hand (not
# by CI): a 100 KB note with a heading every 2 KB, and 10 MB notes with a
# heading every 110 bytes (about 95,000), LF and CR LF, keys 0.3 s apart.
# Given several programs (say an older build's copy), runs them in turn for
# each case, so a loaded machine weighs on them alike.
# Goals: under 16 ms per key at 10 MB, and no more than twice the 100 KB figure.
#   app/bench/typing.sh [PROGRAM...] [-- EXTRA OPTIONS]   (default build/release's, on $DISPLAY or offscreen)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#programs[@]} -eq 0 ] && programs=("$repo/build/release/app/bench/bench_app_typing")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=offscreen; fi

cases=(
  "--bytes 102400 --section-bytes 2048"
  "--bytes 10485760 --section-bytes 110"
  "--bytes 10485760 --section-bytes 110 --crlf"
  "--bytes 102400 --section-bytes 2048 --crlf"
)
for options in "${cases[@]}"; do
  for program in "${programs[@]}"; do
    home="$(mktemp -d "$work/home.XXXX")"
    printf '%s: ' "$program"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      "$program" $options "$@" 2>/dev/null | tail -1
  done
done
