#!/usr/bin/env bash
# The CI checks beyond the test command: ThreadSanitizer on the concurrency tests and a
# bounded run of every fuzz target on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-12}

echo "== ThreadSanitizer (concurrency tests) ($(date +%T))"
make build BUILD=build-tsan BUILD_TYPE=Debug TARGETS=kestrin_concurrency_tests \
  CMAKE_FLAGS="-DKESTRIN_WERROR=ON -DKESTRIN_SANITIZE=thread -DKESTRIN_BENCH=OFF -DKESTRIN_SHELL=OFF -DKESTRIN_PAGE=OFF -DCMAKE_CXX_FLAGS_DEBUG=-O1\ -g1"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Concurrency'

echo "== fuzz targets (clang libFuzzer, ${fuzz_seconds}s each) ($(date +%T))"
make configure BUILD=build-fuzz BUILD_TYPE=Debug \
  CMAKE_FLAGS="-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF -DKESTRIN_SHELL=OFF -DKESTRIN_PAGE=OFF -DCMAKE_CXX_FLAGS_DEBUG=-O1\ -g1"
targets=$(cut -d= -f1 build-fuzz/fuzz-targets.txt | tr '\n' ' ')
if [ -z "${targets// /}" ]; then
  echo "no fuzz targets"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build build-fuzz -j "$jobs" --target $targets
# The targets run side by side, one per core, each for its full time.
fuzz_one() {  # fuzz_one NAME CORPUS
  local name=$1 corpus=$2 work seeds=()
  work=$(mktemp -d)
  if [ -d "$corpus" ]; then seeds=("$corpus"); fi
  # New inputs go to the scratch folder (the first one), never into the committed seeds.
  if ASAN_OPTIONS=detect_leaks=1 "build-fuzz/bin/$name" -max_total_time="$fuzz_seconds" -timeout=5 \
      -rss_limit_mb=2048 -print_final_stats=0 "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    echo "-- $name: ok"
    rm -rf "$work" "$work.log"
  else
    tail -n 60 "$work.log"
    echo "fuzz target $name failed"
    rm -rf "$work" "$work.log"
    return 1
  fi
}
pids=()
failed=0
while IFS='=' read -r name corpus; do
  [ -n "$name" ] || continue
  fuzz_one "$name" "$corpus" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done < build-fuzz/fuzz-targets.txt
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
[ "$failed" -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
