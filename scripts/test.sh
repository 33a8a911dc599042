#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once in the AddressSanitizer + UndefinedBehaviorSanitizer build,
# then every fuzz target for 15 s. The schedule is in scripts/test-phases.sh;
# the fuzz targets build at the lowest priority once the sanitizer build is
# done, beside that build's tests:
#
#   nice 19:   ... sanitizer build | fuzz build (beside the sanitizer tests) | fuzz runs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/test-phases.sh

bash scripts/install-deps.sh
# The tree keeps one style: a drifting file fails the run before anything builds.
bash scripts/format.sh --check

status=0
mkdir -p build build-asan build-fuzz
rm -f build-asan/built
fuzz_build=
run_phases yes "bash scripts/build.sh build" \
  'nice -n 19 bash scripts/fuzz.sh --build >build-fuzz/behind.log 2>&1 & fuzz_build=$!' || status=1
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
