#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once in the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
# The tree keeps one style: a drifting file fails the run before anything builds.
bash scripts/format.sh --check
bash scripts/build.sh build
bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# Sound goes to OpenAL Soft's null backend; windows open on a virtual X server.
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

run_ctest() {
  local dir=$1; shift
  xvfb-run -a -s "-screen 0 1024x768x24" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" "$@"
}

echo "== tests (release build) =="
run_ctest build
echo "== tests (sanitizer build) =="
# The tests that draw turn the leak check off for themselves (tests/CMakeLists.txt).
run_ctest build-asan

# ---- fuzzing ----
# Every fuzz target for 15 s, in parallel, in its own clang build (build-fuzz);
# a longer run: bash scripts/fuzz.sh <seconds per target>.
echo "== fuzz targets =="
bash scripts/fuzz.sh 15
