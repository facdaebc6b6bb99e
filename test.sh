#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
scripts/bootstrap
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci
