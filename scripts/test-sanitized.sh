#!/usr/bin/env bash
# Builds the engine and the headless program with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-sanitize and runs the engine tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
# -O1 with line tables only: reports still name file and line, and the build
# takes a good part less time than a full debug-info build.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DSTAMPEL_SANITIZE=ON -DSTAMPEL_BUILD_GUI=OFF -DSTAMPEL_BUILD_BENCH=OFF "$@"
cmake --build "$BUILD_DIR"
# Qt's and fontconfig's caches live until exit by design; leaks are not what
# this run looks for. Any other report ends the test that caused it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" -L engine
