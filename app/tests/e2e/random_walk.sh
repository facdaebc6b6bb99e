#!/usr/bin/env bash
# The real program on a virtual display, walked at random over a note that
# holds every block kind (see random_walk.py): it must stay up throughout, and
# at each checkpoint the file, the editor and the preview must agree.
# The seed is printed; QUILLET_WALK_SEED and QUILLET_WALK_ACTIONS replay or
# lengthen a walk.
#   random_walk.sh PATH/TO/quillet [--seed N] [--actions N]
set -euo pipefail
quillet="$1"; shift
here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/fresh_home.sh"
cp "$here/fixtures/every_block.md" "$work/every_block.md"
python3 -c "import sys; sys.path.insert(0, '$here'); import drive; drive.write_png('$work/pic.png')"
python3 "$here/random_walk.py" "$quillet" "$work/every_block.md" "$@"
