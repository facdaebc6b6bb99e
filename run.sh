#!/usr/bin/env bash
# Installs the dependencies, builds the editor (the program and the core library
# it loads, nothing else) and starts it with the arguments given.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap
cmake --preset release >/dev/null
cmake --build --preset release --target quillet
exec build/release/app/quillet "$@"
