#!/usr/bin/env bash
# Installs the dependencies, builds Quillet and starts the editor.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/app/quillet "$@"
