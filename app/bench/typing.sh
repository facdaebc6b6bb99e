#!/usr/bin/env bash
# CPU per typed key in the real program (bench_app_typing), run by hand (not
# by CI), keys through the X server when $DISPLAY is set and xdotool is at
# hand (as shared/tools/typing-probe.py types), every follow-up counted until
# the program is idle again. Cases: a key at the end of each kind of block
# (paragraph, a paragraph of one 3 KB line, list item, quote, the last cell
# of a 70-row and of a 500-row table, a code fence's line, a heading) at the
# end of a 100 KB note (a heading every 2 KB) and of a 10 MB one (a heading
# every 100 KB); then the
# prose cases of before: in the middle of 100 KB, 10 MB with few and with
# many headings (one every 110 bytes, LF and CR LF) and 100 MB notes, keys
# 0.12 s and 0.3 s apart, and a section that is a single 100 KB paragraph.
# Each line also gives the CPU until 1.9 s after the last key (the recovery
# write of a pause comes at 2 s) and the program's CPU rate from 0.5 s to
# 1.9 s after the last key (its rest after typing).
# Given several programs (say an older build's copy), runs them in turn for
# each case, so a loaded machine weighs on them alike. With PROBE set to
# typing-probe.py and APPS to the matching `quillet` programs, each block
# case is typed by the probe too (same note, same keys), for comparison.
# Goals: under 4 ms per key at every size, and a rest under 1 ms/s.
#   app/bench/typing.sh [PROGRAM...] [-- EXTRA OPTIONS]   (default build/release's, on $DISPLAY or offscreen)
#   CASES=blocks|prose selects one group of cases.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#programs[@]} -eq 0 ] && programs=("$repo/build/release/app/bench/bench_app_typing")
read -r -a apps <<<"${APPS:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=offscreen; fi

blocks=()
for size in "--bytes 102400 --section-bytes 2048" "--bytes 10485760 --section-bytes 102400"; do
  for block in paragraph long-paragraph list quote "table --rows 70" "table --rows 500" code heading; do
    blocks+=("$size --block $block --keys 50 --interval 120")
  done
done
prose=(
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
case "${CASES:-all}" in
  blocks) cases=("${blocks[@]}") ;;
  prose) cases=("${prose[@]}") ;;
  *) cases=("${blocks[@]}" "${prose[@]}") ;;
esac

for options in "${cases[@]}"; do
  for program in "${programs[@]}"; do
    home="$(mktemp -d "$work/home.XXXX")"
    printf '%s: ' "$program"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      "$program" $options "$@" 2>/dev/null | tail -1
  done
  if [ -n "${PROBE:-}" ] && [ ${#apps[@]} -gt 0 ] && [[ "$options" == *--block* ]]; then
    "${programs[0]}" $options --write "$work/note.md"
    for app in "${apps[@]}"; do
      printf '%s: probe: ' "$app"
      PROBE_TMP="$work" "$PROBE" "$app" "$work/note.md" --keys 50 --interval 0.12 \
        --display "${DISPLAY:-:0}" | tail -1
    done
  fi
done
