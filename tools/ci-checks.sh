#!/usr/bin/env bash
# The checks CI runs after the README's test command (bash tools/test.sh),
# which has built build/native and build/win:
#   asan   a clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#          (build/asan) runs the whole native suite, fuzz seeds included
#   fuzz   each libFuzzer target (build/fuzz; one per folder of fuzz/corpus)
#          runs for KARVEX_FUZZ_SECONDS (default 60) on a copy of its seed folder
#   bench  every benchmark once, at minimum time; an error (a missing input
#          among them) fails
#   demo   the README's demo command (bash tools/demo.sh)
#   package  the release packages (bash tools/package.sh), then the package
#          test of build/native, which unpacks the Windows one and runs its
#          karvex.exe under Wine; here it must pass, not skip
#   tools/ci-checks.sh [step ...]     all five steps when none is named
# Every step runs; the script fails when one of them failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
sanitizers=address,undefined

step_asan() {
  local flags="-fsanitize=$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKARVEX_TESTS=ON -DKARVEX_BENCH=OFF -DKARVEX_FUZZ=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
    -DKARVEX_WIN_BUILD_DIR="$root/build/win" >/dev/null || return 1
  cmake --build build/asan -j "$jobs" >build/asan-build.log 2>&1 || { tail -50 build/asan-build.log; return 1; }
  rm -f build/asan/karvex-start-retries.log
  local status=0
  # A finding ends a process with code 86, which no karvex run gives (0 or 1).
  rm -f build/asan/asan-tests.xml
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:exitcode=86 \
     ctest -j "$jobs" --output-on-failure --timeout 900 --output-junit asan-tests.xml) || status=1
  # The seed corpora replay as ordinary tests (suites named <Something>FuzzSeeds),
  # one per fuzz target (a folder of fuzz/corpus): the test list must hold one
  # for each target, and every one of them must have passed here (not failed,
  # not skipped), as ctest's report of the run says.
  local targets listed name replayed=0
  targets=$(find fuzz/corpus -mindepth 1 -maxdepth 1 -type d | wc -l)
  mapfile -t listed < <(cd build/asan && ctest -N --show-only=json-v1 -R '^[A-Za-z]+FuzzSeeds\.' \
                          | grep -o '"name" : "[A-Za-z]*FuzzSeeds\.[A-Za-z]*"' | cut -d'"' -f4)
  for name in "${listed[@]}"; do
    if grep -q "<testcase name=\"$name\" [^>]*status=\"run\"" build/asan/asan-tests.xml 2>/dev/null; then
      replayed=$((replayed + 1))
    else
      echo "FAILED: the seed replay $name did not pass under the sanitizers"
    fi
  done
  echo "fuzz seed replays passed under the sanitizers: $replayed of ${#listed[@]} listed, for $targets fuzz targets"
  [ "${#listed[@]}" -eq "$targets" ] || { echo "FAILED: the test list holds ${#listed[@]} seed replays for $targets fuzz targets (fuzz/corpus)"; status=1; }
  [ "$replayed" -eq "${#listed[@]}" ] || status=1
  bash tools/test-summary.sh sanitizers=build/asan
  return $status
}

step_fuzz() {
  local seconds=${KARVEX_FUZZ_SECONDS:-60}
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKARVEX_FUZZ=ON -DKARVEX_TESTS=OFF -DKARVEX_BENCH=OFF >/dev/null || return 1
  cmake --build build/fuzz -j "$jobs" >build/fuzz-build.log 2>&1 || { tail -50 build/fuzz-build.log; return 1; }
  local status=0 target work targets=()
  # Every seed folder is a target's; each must have been built.
  for work in fuzz/corpus/*/; do
    target=$(basename "$work")
    [ -x "build/fuzz/fuzz/$target" ] || { echo "FAILED: fuzz/corpus/$target has no target build/fuzz/fuzz/$target"; status=1; continue; }
    targets+=("$target")
  done
  # The archive, index and FSH targets write work files on every run:
  # on a memory file system when there is one, their syncs cost nothing.
  local tmp=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
  for target in "${targets[@]}"; do
    # A copy of the seeds: libFuzzer adds the inputs it finds to the folder.
    work=$(mktemp -d "/tmp/karvex-$target-XXXXXX")
    cp -r "fuzz/corpus/$target" "$work/corpus"
    echo "-- $target, ${seconds} s, $(ls "$work/corpus" | wc -l) seeds, work folder $work"
    if TMPDIR=$tmp "build/fuzz/fuzz/$target" "$work/corpus" -max_total_time="$seconds" -timeout=60 \
         -artifact_prefix="$work/" -print_final_stats=1 >"$work/log" 2>&1; then
      grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs|^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log" || true
      rm -rf "$work"
    else
      echo "FAILED: $target found a problem (exit code other than 0); its log ends:"
      tail -60 "$work/log"
      echo "the input that failed, and the log, are kept in $work"
      status=1
    fi
  done
  return $status
}

step_bench() {
  local bench=build/native/bench/karvex_bench
  [ -x "$bench" ] || { echo "FAILED: $bench was not built (Google Benchmark missing?)"; return 1; }
  local out
  out=$(mktemp /tmp/karvex-bench-XXXXXX.json)
  # One short run of each: a smoke run, not a measurement.
  "$bench" --benchmark_min_time=0.000001 --benchmark_out="$out" --benchmark_out_format=json || {
    echo "FAILED: $bench exited with an error"; rm -f "$out"; return 1; }
  local ran errors
  ran=$(grep -c '"run_name":' "$out" || true)
  errors=$(grep -c '"error_occurred": true' "$out" || true)
  rm -f "$out"
  echo "benchmarks run: $ran, with an error: $errors"
  [ "$ran" -gt 0 ] || { echo "FAILED: no benchmark ran"; return 1; }
  [ "$errors" -eq 0 ] || { echo "FAILED: $errors benchmark(s) ended with an error (ERROR OCCURRED above)"; return 1; }
}

step_demo() {
  bash tools/demo.sh
}

step_package() {
  bash tools/package.sh || return 1
  [ -f build/native/CMakeCache.txt ] || { echo "FAILED: build/native is missing (bash tools/test.sh builds it)"; return 1; }
  cmake --build build/native --target karvex_tests -j "$jobs" >build/package-test-build.log 2>&1 \
    || { tail -50 build/package-test-build.log; return 1; }
  local out status=0
  out=$(cd build/native && ctest -R '^ReleasePackage\.' --no-tests=error --output-on-failure --timeout 600 2>&1) || status=1
  echo "$out"
  # A skipped test passes ctest; this step needs it run.
  if ! grep -Eq '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ReleasePackage\.[A-Za-z]+ \.+ +Passed' <<<"$out"; then
    echo "FAILED: the package test did not pass here (skipped?)"
    status=1
  fi
  return $status
}

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan fuzz bench demo package)
mkdir -p build
results=()
failed=0
for s in "${steps[@]}"; do
  declare -F "step_$s" >/dev/null || { echo "unknown step: $s (asan, fuzz, bench, demo, package)"; exit 2; }
  echo
  echo "==== CI check: $s  ($(date -u +%H:%M:%S) UTC)"
  start=$SECONDS
  if "step_$s"; then result=passed; else result=FAILED; failed=1; fi
  took=$((SECONDS - start))
  line=$(printf '%-6s %-7s %3d min %02d s' "$s" "$result" $((took / 60)) $((took % 60)))
  echo "==== CI check: $line"
  results+=("$line")
done
echo
echo "==== CI checks"
printf '  %s\n' "${results[@]}"
exit $failed
