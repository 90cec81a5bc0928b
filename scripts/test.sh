#!/usr/bin/env bash
# Builds and runs every test twice: g++ with warnings as errors, then clang++
# with AddressSanitizer and UndefinedBehaviorSanitizer; in between, the web
# page in a real browser against the g++ program, and the unit tests of the
# frame and the conversion (where the helper threads are) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BRASKO_JOBS:-$(nproc)}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DBRASKO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
run_suite build/gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The web page, built with Emscripten and run in headless Chromium, against the program just built.
BRASKO_JOBS=$jobs bash web/test.sh build/gcc/brasko
cmake -S . -B build/clang-threads -G Ninja -DBRASKO_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASKO_SANITIZE_THREADS=ON >/dev/null
cmake --build build/clang-threads -j "$jobs" --target frame_tests convert_tests
for program in frame_tests convert_tests; do
  TSAN_OPTIONS=halt_on_error=1 build/clang-threads/tests/$program --gtest_brief=1
done
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/clang-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DBRASKO_SANITIZE=ON
