#!/usr/bin/env bash
# The one benchmark command: builds build-release (Release, benchmarks on),
# runs every benchmark and writes the table of figures against their budgets
# to docs/performance.md. Not part of the test command; takes about 40 minutes,
# half of it the match benchmark (BM_ServerMatch: six matches of four minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
if [ ! -f build-release/build.ninja ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBF_BENCH=ON -DBF_TESTS=OFF >/dev/null
fi
cmake --build build-release -j"$(nproc)"

out=$root/build-release/bench-results
rm -rf "$out"
mkdir -p "$out"
# Sound to the null backend; Mesa's software renderer with two threads.
export ALSOFT_DRIVERS=null
export LP_NUM_THREADS=2

run() {
  local name=$1; shift
  echo "== $name"
  if ! "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.log" 2>&1; then
    echo "   $name failed; see $out/$name.log"
  fi
  # A benchmark that stopped on a failed check (players that did not spread
  # over the map, blocks that were not built, a server that did not start)
  # says so here, not only in its log.
  if [ -f "$out/$name.json" ]; then
    /usr/bin/python3 - "$out/$name.json" <<'PY'
import json, sys
for run in json.load(open(sys.argv[1])).get("benchmarks", []):
    if run.get("error_occurred"):
        print("   FAILED CHECK %s: %s" % (run["name"], run.get("error_message", "")))
PY
  fi
}

for exe in build-release/bench/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  case $name in
    # The game-scene frame: its window, its multisampling, its pictures.
    bench_frame)
      run "$name" bash scripts/with-xserver.sh 99 "$exe" ;;
    bench_drawing|bench_editor|bench_perf_client|bench_game)
      run "$name" bash scripts/with-xserver.sh 99 "$exe" ;;
    *)
      run "$name" "$exe" ;;
  esac
done

# The game-scene frame once more in a window without multisampling (the
# shipped config asks for 4 samples).
if [ -x build-release/bench/bench_frame ]; then
  run bench_frame_samples0 bash scripts/with-xserver.sh 99 build-release/bench/bench_frame --samples=0
fi

/usr/bin/python3 bench/table.py "$out" docs/performance.md
echo "Table written to docs/performance.md; raw output in $out"
