#!/usr/bin/env bash
# The many-rounds check: runs the test command's test phases round after round
# beside busy neighbours, and prints for every test how many rounds it failed.
#   bash scripts/rounds.sh [release rounds (10)] [sanitizer rounds (3)]
# The first <sanitizer rounds> rounds run both builds on the test command's
# schedule (scripts/test-phases.sh); the rest run the release build alone.
# Every round runs every test, the ones labelled "alone" included (alone
# within their build, as in the test command, but with the neighbours beside
# them). The neighbours: six processes that keep a core busy each, and
# scripts/port_churn.py, which keeps binding 2,000 UDP sockets to port 0 and
# closing them a tenth of a second apart. Nothing is retried. Logs, each
# phase's JUnit report and the list of reports the round should write are kept
# in build/rounds/<round>/; the table (scripts/rounds_table.py) is printed
# whatever happened, and its status is the script's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/test-phases.sh

release_rounds=${1:-10}
sanitizer_rounds=${2:-3}
bash scripts/install-deps.sh
mkdir -p build build-asan
bash scripts/build.sh build
if [ "$sanitizer_rounds" -gt 0 ]; then
  bash scripts/build.sh build-asan -DBF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  touch build-asan/built
fi

neighbours=()
stop_neighbours() {
  for pid in "${neighbours[@]}"; do stop_tree "$pid"; done
}
trap stop_neighbours EXIT
for _ in 1 2 3 4 5 6; do
  sh -c 'while :; do :; done' &
  neighbours+=($!)
done
/usr/bin/python3 scripts/port_churn.py 2000 &
neighbours+=($!)

rm -rf build/rounds
rounds=$((release_rounds > sanitizer_rounds ? release_rounds : sanitizer_rounds))
for round in $(seq 1 "$rounds"); do
  phase_reports=$root/build/rounds/$round
  mkdir -p "$phase_reports"
  with_sanitizer=no
  [ "$round" -gt "$sanitizer_rounds" ] || with_sanitizer=yes
  printf '%s\n' release-others release-alone >"$phase_reports/expected"
  [ "$with_sanitizer" = no ] || printf '%s\n' asan-others asan-alone >>"$phase_reports/expected"
  echo "== round $round of $rounds (sanitizer build: $with_sanitizer, ${SECONDS} s in) =="
  (
    # The neighbours outlive the round; run_phases sets its own trap.
    trap - EXIT
    if run_phases "$with_sanitizer" "" ""; then echo passed; else echo "some tests failed"; fi
  ) >"$phase_reports/log.txt" 2>&1 || true
  tail -1 "$phase_reports/log.txt"
  if [ "$with_sanitizer" = yes ]; then
    cp build-asan/tests.log "$phase_reports/asan-others.log" || echo "round $round: no sanitizer test log"
  fi
done
trap - EXIT
stop_neighbours
/usr/bin/python3 scripts/rounds_table.py build/rounds
