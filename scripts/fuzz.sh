#!/usr/bin/env bash
# Builds the fuzz targets with clang (own build dir build-fuzz) and runs every
# one of them in parallel for the given number of seconds (default 15).
#   bash scripts/fuzz.sh            # the CI step: 15 s per target
#   bash scripts/fuzz.sh 600        # a longer run: 10 minutes per target
#   bash scripts/fuzz.sh 60 vox map # only some targets (names without "fuzz_")
#   bash scripts/fuzz.sh --build    # build the targets, run nothing
# Each run starts from the seed corpus (made fresh from valid files and
# messages), the kept regression inputs in tests/fuzz/regressions/<target>/ and
# the corpus grown by earlier runs in build-fuzz/corpus/<target>/. A crash is
# saved to build-fuzz/artifacts/<target>/; replay it with
#   build-fuzz/fuzz_<target> <file>
# Environment: BF_FUZZ_JOBS (targets at once, default: all),
# BF_FUZZ_BUILD_JOBS (compile jobs, default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_only=false
if [ "${1:-}" = "--build" ]; then
  build_only=true
  shift
fi
seconds=${1:-15}
shift || true
all_targets=(packet_server packet_client game_messages font vox map debug config wav ogg)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Longest input per target: a bit above the biggest real file or message.
declare -A max_len=(
  [packet_server]=2048 [packet_client]=4096 [game_messages]=8192 [font]=4096 [vox]=16384 [map]=8192
  [debug]=2048 [config]=4096 [wav]=16384 [ogg]=32768
)

build=$root/build-fuzz
if ! command -v clang++ >/dev/null; then
  bash scripts/install-deps.sh
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
echo "== fuzz: building =="
if ! cmake --build "$build" -j"${BF_FUZZ_BUILD_JOBS:-$(nproc)}" >"$build/build.log" 2>&1; then
  grep -v '^\[' "$build/build.log" | tail -40
  echo "fuzz: the build failed (log $build/build.log)" >&2
  exit 1
fi
$build_only && exit 0

rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds" >/dev/null

# A small quarantine and no malloc filling triple the speed of the targets
# that parse into many short-lived allocations; detection stays the same.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16:max_malloc_fill_size=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export ALSOFT_DRIVERS=null

run_target() {
  local t=$1 log=$build/logs/$1.log
  local dirs=("$build/corpus/$t")
  for d in "$build/seeds/fuzz_$t" "$root/tests/fuzz/regressions/$t"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$t]}" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "${dirs[@]}" >"$log" 2>&1
  echo $? >"$build/logs/$t.rc"
}

mkdir -p "$build/logs"
echo "== fuzz: ${#targets[@]} targets, ${seconds} s each =="
running=0
for t in "${targets[@]}"; do
  if [ -z "${max_len[$t]:-}" ]; then
    echo "unknown fuzz target: $t (known: ${all_targets[*]})" >&2
    exit 2
  fi
  rm -f "$build/logs/$t.rc"
  (set +e; run_target "$t") &
  running=$((running + 1))
  if [ -n "${BF_FUZZ_JOBS:-}" ] && [ "$running" -ge "$BF_FUZZ_JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done

wait
failed=0
for t in "${targets[@]}"; do
  log=$build/logs/$t.log
  if [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz_$t: clean, ${runs:-?} inputs (${rate:-?}/s), corpus $(ls "$build/corpus/$t" | wc -l)"
  else
    failed=1
    echo "fuzz_$t: FAILED (log $log)"
    grep -E 'ERROR|SUMMARY|Test unit written|^Base64' "$log" | head -8 | sed 's/^/  /'
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: failures above; replay an input with build-fuzz/fuzz_<target> <file>" >&2
  exit 1
fi
