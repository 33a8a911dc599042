#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once in the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
# The tree keeps one style: a drifting file fails the run before anything builds.
bash scripts/format.sh --check

# Sound goes to OpenAL Soft's null backend; windows open on a virtual X server.
export ALSOFT_DRIVERS=null
# Mesa's software renderer starts a drawing thread per core for each window,
# and a frame waits for all of them. With many windows at once the cores are
# oversubscribed, and a frame then waits for whichever of its threads is not
# running: beside the match test, the sanitizer build's in-process game took
# 5.4 s for one frame (0.2 s on a quiet machine), long enough for its server to
# drop it. With two threads a window its longest frame was 0.6 s.
export LP_NUM_THREADS=2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

run_ctest() {
  local dir=$1; shift
  xvfb-run -a -n "${display:-99}" -s "-screen 0 1024x768x24" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" "$@"
}

# The sanitizer build starts beside the release build, at the lowest priority,
# in the cores that build's slower steps (configuring, linking) leave idle.
# Most tests wait on real time, so the cores they leave idle do the next
# build's work at a lower priority. The tests that run alone (label "alone":
# they measure real time) keep the CPU they need.
#
#   normal priority:  release build | release tests | release "alone" tests | sanitizer "alone" tests | fuzz
#   nice 5:                                          | sanitizer build's other tests ............|
#   nice 19:         sanitizer build ...............|                       fuzz build
#
# The sanitizer build's other tests start when both that build and the
# release build's other tests are done: those fill every core at normal
# priority and would leave a lower priority nothing (an in-process game
# starved of its frames for 5 s is dropped by its server). Nice 5 rather than
# 19: beside the tests that run alone, which fill the cores in bursts (two
# clients drawing in software), a test at nice 19 gets next to no CPU and
# misses its deadlines; at nice 5 it keeps a quarter of a core it shares with
# one thread at normal priority, and the tests that run alone keep the rest.
# The sanitizer build's "alone" tests start as soon as both that build and the
# release build's "alone" tests are done; its other tests may still be running.
# The two builds' tests share no port: a test whose server binds the default
# port 7777 takes a lock file first (tests/support/serverprocess.h), so such
# tests take turns across the builds. The leak check is on for every test of
# the sanitizer build.
status=0
mkdir -p build build-asan build-fuzz
rm -f build-asan/built build/others-done
(
  renice -n 5 -p "$BASHPID" >/dev/null
  nice -n 14 bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >build-asan/behind.log 2>&1 || exit 99
  touch build-asan/built
  while [ ! -e build/others-done ]; do sleep 2; done
  echo "(started ${SECONDS} s into the test command)" >build-asan/tests.log
  display=200 run_ctest build-asan -LE alone >>build-asan/tests.log 2>&1
) &
sanitizer=$!
# A run that stops early (a failed release build, Ctrl+C) takes the sanitizer
# build or its tests with it, so that no build goes on in the background.
stop_tree() {
  local pids=("$1") i=0
  while [ "$i" -lt "${#pids[@]}" ]; do
    pids+=($(pgrep -P "${pids[$i]}" || true))
    i=$((i + 1))
  done
  kill "${pids[@]}" 2>/dev/null || true
}
trap '[ -z "$sanitizer" ] || stop_tree "$sanitizer"' EXIT

bash scripts/build.sh build
echo "== tests (release build, ${SECONDS} s in) =="
run_ctest build -LE alone || status=1
touch build/others-done
echo "== tests (release build, alone, ${SECONDS} s in) =="
run_ctest build -L alone || status=1

echo "== tests (sanitizer build, alone, ${SECONDS} s in) =="
while [ ! -e build-asan/built ] && kill -0 "$sanitizer" 2>/dev/null; do sleep 2; done
if [ ! -e build-asan/built ]; then
  grep -v '^\[' build-asan/behind.log | tail -40
  echo "test: the sanitizer build failed (log build-asan/behind.log)" >&2
  exit 1
fi
nice -n 19 bash scripts/fuzz.sh --build >build-fuzz/behind.log 2>&1 &
fuzz_build=$!
run_ctest build-asan -L alone || status=1

echo "== tests (sanitizer build, ${SECONDS} s in) =="
sanitizer_status=0
wait "$sanitizer" || sanitizer_status=$?
sanitizer=
cat build-asan/tests.log
[ "$sanitizer_status" -eq 0 ] || status=1
if ! wait "$fuzz_build"; then
  grep -v '^\[' build-fuzz/behind.log | tail -40
  echo "test: the fuzz build failed (log build-fuzz/behind.log)" >&2
  exit 1
fi

# ---- fuzzing ----
# Every fuzz target for 15 s, in parallel, in its own clang build (build-fuzz);
# a longer run: bash scripts/fuzz.sh <seconds per target>.
echo "== fuzz targets (${SECONDS} s in) =="
bash scripts/fuzz.sh 15 || status=1
[ "$status" -eq 0 ]
