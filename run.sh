#!/usr/bin/env bash
# Installs the dependencies, builds Quillet and starts the editor.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap
cmake --preset release >/dev/null
cmake --build --preset release
echo "Quillet's core library is built; the editor window does not exist yet, so there is nothing to start." >&2
