#!/usr/bin/env bash
# Configures and builds Stampel into ./build (Release with debug info), with
# ccache as the compiler launcher when it is installed. BUILD_TARGET builds
# one target (scripts/run.sh: the programs only) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@"
if [ -n "${BUILD_TARGET:-}" ]; then
  cmake --build "$BUILD_DIR" --target "$BUILD_TARGET"
else
  cmake --build "$BUILD_DIR"
fi
