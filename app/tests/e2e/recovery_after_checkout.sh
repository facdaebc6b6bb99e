#!/usr/bin/env bash
# The real program on a virtual display, in a git repository of notes: a
# note is edited, its unsaved text kept, then `git checkout` of another
# branch rewrites the note and the program is killed with SIGKILL. Started
# again, it offers the typed text (saying the file changed on disk since);
# restored and saved, the note holds it.
#   recovery_after_checkout.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/fresh_home.sh"
source "$here/program.sh"
drive="$here/drive.py"

cd "$work"
fail() { echo "$1" >&2; exit 1; }
git() { command git -c user.email=notes@example.com -c user.name=Notes "$@"; }

git init -q -b main notes
cd notes
printf '# Plan\n\nfirst line\n' >a.md
git add a.md
git commit -qm "first"
git checkout -qb other
printf '# Plan\n\nfirst line\nfrom the other branch\n' >a.md
git commit -qam "other"
git checkout -q main

start a.md
type_text a.md " TYPED"
sleep 3.5 # the text is kept
git checkout -q other
kill -9 "$app"
wait "$app" 2>/dev/null || true
app=""
cmp -s a.md <(printf '# Plan\n\nfirst line\nfrom the other branch\n') ||
  fail "the checkout did not rewrite a.md"

start a.md
point=""
for _ in $(seq 75); do
  point="$(python3 "$drive" restore-point "$window")"
  [ -n "$point" ] && break
  sleep 0.2
done
[ -n "$point" ] || fail "the typed text was not offered after the checkout"
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $point click 1
await_window --pid "$app" --name "$(title a.md •)" >/dev/null

# The notice said the file changed on disk since; saving writes the
# restored text (the checked-out one stays in git).
xdotool mousemove --window "$window" 450 200 click 1
xdotool windowfocus --sync "$window" key ctrl+s
await_window --pid "$app" --name "$(title a.md)" >/dev/null
cmp -s a.md <(printf '# Plan\n\nfirst line\n TYPED') ||
  fail "a.md holds: $(cat a.md)"
xdotool windowfocus --sync "$window" key ctrl+q
timeout 30 tail --pid="$app" -f /dev/null
app=""
[ -z "$(find "$XDG_DATA_HOME/Quillet/recovery" -name '*.md' 2>/dev/null)" ] ||
  fail "buffers were left after the text was saved"
echo "text typed before a checkout outlived SIGKILL and was saved"
