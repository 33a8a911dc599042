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

# The next build compiles while a build's tests run, at the lowest priority:
# it takes the cores the tests leave idle (most of them wait on real time),
# and the tests keep the CPU they need.
background=
build_behind() {
  local log=$1; shift
  nice -n 19 "$@" >"$log" 2>&1 &
  background=$!
}
finish_behind() {
  local log=$1
  if ! wait "$background"; then
    grep -v '^\[' "$log" | tail -40
    echo "test: the build behind the tests failed (log $log)" >&2
    exit 1
  fi
  background=
}
trap '[ -n "$background" ] && kill "$background" 2>/dev/null; true' EXIT

status=0
mkdir -p build-asan build-fuzz
build_behind build-asan/behind.log bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests (release build) =="
run_ctest build || status=1
finish_behind build-asan/behind.log

build_behind build-fuzz/behind.log bash scripts/fuzz.sh --build
echo "== tests (sanitizer build) =="
# The tests that draw turn the leak check off for themselves (tests/CMakeLists.txt).
run_ctest build-asan || status=1
finish_behind build-fuzz/behind.log

# ---- fuzzing ----
# Every fuzz target for 15 s, in parallel, in its own clang build (build-fuzz);
# a longer run: bash scripts/fuzz.sh <seconds per target>.
echo "== fuzz targets =="
bash scripts/fuzz.sh 15 || status=1
[ "$status" -eq 0 ]
