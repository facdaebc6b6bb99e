#!/usr/bin/env bash
# CPU per typed key in the real program (bench_app_typing), run by hand (not
# by CI): a 100 KB note with a heading every 2 KB, 10 MB notes with few
# headings (one every 100 KB) and with many (one every 110 bytes, about
# 95,000; LF and CR LF), and a 100 MB note; keys 0.12 s and 0.3 s apart.
# Prose comes in paragraphs of about 700 bytes; one case types into a
# section that is a single 100 KB paragraph.
# Each line also gives the program's CPU rate from 0.5 s to 1.9 s after the
# last key (its rest after typing, the recovery write coming at 2 s).
# Given several programs (say an older build's copy), runs them in turn for
# each case, so a loaded machine weighs on them alike.
# Goals: under 4 ms per key at every size, and a rest under 1 ms/s.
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
  "--bytes 102400 --section-bytes 2048 --interval 120"
  "--bytes 102400 --section-bytes 2048 --interval 300"
  "--bytes 10485760 --section-bytes 102400 --interval 120"
  "--bytes 10485760 --section-bytes 102400 --interval 300"
  "--bytes 10485760 --section-bytes 102400 --paragraph-lines 0 --interval 300"
  "--bytes 10485760 --section-bytes 110 --interval 120"
  "--bytes 10485760 --section-bytes 110 --interval 300"
  "--bytes 10485760 --section-bytes 110 --crlf --interval 300"
  "--bytes 104857600 --section-bytes 2048 --interval 120"
  "--bytes 104857600 --section-bytes 2048 --interval 300"
)
for options in "${cases[@]}"; do
  for program in "${programs[@]}"; do
    home="$(mktemp -d "$work/home.XXXX")"
    printf '%s: ' "$program"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      "$program" $options "$@" 2>/dev/null | tail -1
  done
done
