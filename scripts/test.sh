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
  xvfb-run -a -n "${display:-99}" -s "-screen 0 1024x768x24" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" "$@"
}

# Most tests wait on real time, so the cores they leave idle do the next
# build's work at the lowest priority. The tests that run alone (label
# "alone": they measure real time) keep the CPU they need.
#
#   normal priority:  release build | release tests | release "alone" tests | sanitizer "alone" tests | fuzz
#   lowest priority:                  sanitizer build, then its other tests   fuzz build
# In the sanitizer build, the tests that draw turn the leak check off for
# themselves (tests/CMakeLists.txt).
status=0
mkdir -p build-asan build-fuzz
(
  renice -n 19 -p "$BASHPID" >/dev/null
  bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >build-asan/behind.log 2>&1 || exit 99
  display=200 run_ctest build-asan -LE alone >build-asan/tests.log 2>&1
) &
sanitizer=$!
trap 'kill "$sanitizer" 2>/dev/null || true' EXIT

echo "== tests (release build) =="
run_ctest build -LE alone || status=1
run_ctest build -L alone || status=1

echo "== tests (sanitizer build) =="
sanitizer_status=0
wait "$sanitizer" || sanitizer_status=$?
if [ "$sanitizer_status" -eq 99 ]; then
  grep -v '^\[' build-asan/behind.log | tail -40
  echo "test: the sanitizer build failed (log build-asan/behind.log)" >&2
  exit 1
fi
cat build-asan/tests.log
[ "$sanitizer_status" -eq 0 ] || status=1
nice -n 19 bash scripts/fuzz.sh --build >build-fuzz/behind.log 2>&1 &
fuzz_build=$!
run_ctest build-asan -L alone || status=1
if ! wait "$fuzz_build"; then
  grep -v '^\[' build-fuzz/behind.log | tail -40
  echo "test: the fuzz build failed (log build-fuzz/behind.log)" >&2
  exit 1
fi

# ---- fuzzing ----
# Every fuzz target for 15 s, in parallel, in its own clang build (build-fuzz);
# a longer run: bash scripts/fuzz.sh <seconds per target>.
echo "== fuzz targets =="
bash scripts/fuzz.sh 15 || status=1
[ "$status" -eq 0 ]
