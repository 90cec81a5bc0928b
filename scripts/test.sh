#!/usr/bin/env bash
# Builds and runs every test twice: g++ with warnings as errors, then clang++
# with AddressSanitizer and UndefinedBehaviorSanitizer; in between, the web
# page in a real browser against the g++ program, the unit tests of the
# frame, the conversion and the library (where the helper threads are) under
# ThreadSanitizer, and the library built without threads or libpng.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BRASKO_JOBS:-$(nproc)}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DBRASKO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
run_suite build/gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The web page, built with Emscripten and run in headless Chromium, against the program just built.
BRASKO_JOBS=$jobs bash web/test.sh build/gcc/brasko
cmake -S . -B build/bare -G Ninja -DBRASKO_WERROR=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DBRASKO_THREADS=OFF -DBRASKO_PNG=OFF >/dev/null
cmake --build build/bare -j "$jobs" --target brasko_static library_c_test
build/bare/tests/library_c_test examples
if nm -u build/bare/libbrasko.a | grep -E ' U (pthread_create|.*_M_start_thread|png_)'; then
  echo "FAIL: the library built without threads or libpng still needs them" >&2
  exit 1
fi
cmake -S . -B build/clang-threads -G Ninja -DBRASKO_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASKO_SANITIZE_THREADS=ON >/dev/null
cmake --build build/clang-threads -j "$jobs" --target frame_tests convert_tests library_tests
for program in frame_tests convert_tests library_tests; do
  TSAN_OPTIONS=halt_on_error=1 build/clang-threads/tests/$program --gtest_brief=1
done
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/clang-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DBRASKO_SANITIZE=ON
