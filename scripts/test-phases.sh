# The test phases, shared by the test command (scripts/test.sh) and the
# many-rounds check (scripts/rounds.sh): their settings and their schedule.
# Sourced, with root set to the checkout.

# Sound goes to OpenAL Soft's null backend; windows open on a virtual X server.
export ALSOFT_DRIVERS=null
# Mesa's software renderer starts a drawing thread per core for each window,
# and a frame waits for all of them. With many windows at once the cores are
# oversubscribed, and a frame then waits for whichever of its threads is not
# running, for seconds on a busy machine: long enough for a server to drop an
# in-process game. Two threads a window keep the longest frames well under a
# second.
export LP_NUM_THREADS=2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)

# run_ctest <build dir> <name of the phase> [ctest options...]. Each phase
# writes its JUnit report as <name>.xml, in phase_reports when that names a
# directory, else in the build directory. A phase fails when its report lacks
# a test that the build lists for it (scripts/phase_count.py): a ctest that
# read a test list half-written would otherwise pass with tests left out.
run_ctest() {
  local dir=$1 name=$2; shift 2
  local report=${phase_reports:-$root/$dir}/$name.xml status=0
  rm -f "$report"
  bash "$root/scripts/with-xserver.sh" "${display:-99}" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" --output-junit "$report" "$@" ||
    status=1
  if ! ctest --test-dir "$dir" --show-only=json-v1 "$@" >"$dir/$name.list.json" ||
    ! /usr/bin/python3 "$root/scripts/phase_count.py" "$name" "$dir/$name.list.json" "$report"; then
    status=1
  fi
  return "$status"
}

# Stops a process and every process below it.
stop_tree() {
  local pids=("$1") i=0
  while [ "$i" -lt "${#pids[@]}" ]; do
    pids+=($(pgrep -P "${pids[$i]}" || true))
    i=$((i + 1))
  done
  kill "${pids[@]}" 2>/dev/null || true
}

# The schedule of one run. The release build's tests run at normal priority;
# the sanitizer build (when build-asan/built is missing, built first, at
# nice 14 beside the release build) runs its tests at lower priority, in the
# cores the release build's tests leave idle. Most tests wait on real time, so
# the cores they leave idle do the other build's work. The tests that run alone
# (label "alone": they measure real time) keep the CPU they need.
#
#   normal priority:  release build | release tests | release "alone" tests | sanitizer "alone" tests
#   nice 5:                                          | sanitizer build's other tests ............|
#   nice 19:         sanitizer build ...............|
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
# So the two builds' other tests never run at once: the tests that bind the
# default port 7777 are among them, and ctest gives that port to one test at a
# time within a build (the resource lock "port7777", tests/CMakeLists.txt).
# The leak check is on for every test of the sanitizer build.
#
# run_phases <with sanitizer: yes|no> <release build command> <command run
# once the sanitizer build is there>: either command may be empty. Returns
# non-zero when a test failed; exits when a build fails.
run_phases() {
  local with_sanitizer=$1 release_build=$2 when_built=$3
  local status=0 sanitizer=
  rm -f build/others-done
  if [ "$with_sanitizer" = yes ]; then
    (
      renice -n 5 -p "$BASHPID" >/dev/null
      if [ ! -e build-asan/built ]; then
        nice -n 14 bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
          >build-asan/behind.log 2>&1 || exit 99
        touch build-asan/built
      fi
      while [ ! -e build/others-done ]; do sleep 2; done
      echo "(started ${SECONDS} s into the test command)" >build-asan/tests.log
      display=200 run_ctest build-asan asan-others -LE alone >>build-asan/tests.log 2>&1
    ) &
    sanitizer=$!
    # A run that stops early (Ctrl+C, a failed build) takes the sanitizer
    # build or its tests with it, so that nothing goes on in the background.
    trap "stop_tree $sanitizer" EXIT
  fi
  # Tested with ||, a function runs without set -e: each failure is checked.
  if [ -n "$release_build" ] && ! eval "$release_build"; then
    echo "test: the release build failed" >&2
    exit 1
  fi
  echo "== tests (release build, ${SECONDS} s in) =="
  run_ctest build release-others -LE alone || status=1
  touch build/others-done
  echo "== tests (release build, alone, ${SECONDS} s in) =="
  run_ctest build release-alone -L alone || status=1
  [ "$with_sanitizer" = yes ] || return "$status"

  echo "== tests (sanitizer build, alone, ${SECONDS} s in) =="
  while [ ! -e build-asan/built ] && kill -0 "$sanitizer" 2>/dev/null; do sleep 2; done
  if [ ! -e build-asan/built ]; then
    grep -v '^\[' build-asan/behind.log | tail -40
    echo "test: the sanitizer build failed (log build-asan/behind.log)" >&2
    exit 1
  fi
  [ -z "$when_built" ] || eval "$when_built"
  run_ctest build-asan asan-alone -L alone || status=1

  echo "== tests (sanitizer build, ${SECONDS} s in) =="
  local sanitizer_status=0
  wait "$sanitizer" || sanitizer_status=$?
  trap - EXIT
  cat build-asan/tests.log
  [ "$sanitizer_status" -eq 0 ] || status=1
  return "$status"
}
