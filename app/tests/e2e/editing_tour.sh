#!/usr/bin/env bash
# The real program on a virtual display: a tour of editing every block kind
# in every view mode (see editing_tour.py). It must stay up throughout and
# save exactly the text expected.
#   editing_tour.sh PATH/TO/quillet
set -euo pipefail
quillet="$1"
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/fresh_home.sh"
cp "$here/fixtures/every_block.md" "$work/every_block.md"
python3 -c "import sys; sys.path.insert(0, '$here'); import drive; drive.write_png('$work/pic.png')"
python3 "$here/editing_tour.py" "$quillet" "$work/every_block.md"
