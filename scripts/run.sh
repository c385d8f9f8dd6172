#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the tests and
# benchmarks) and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_TARGET=stampel_programs scripts/build.sh
exec "${BUILD_DIR:-build}/bin/stampel" "$@"
