#!/usr/bin/env bash
# Builds the tests of the given modules (by default those that run threads, child processes
# and the store, and the parsers of untrusted disc images) with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and
# runs them. `--all` takes every test executable. STREV_JOBS bounds the build and test
# parallelism (default: every core).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-sanitize"
jobs="${STREV_JOBS:-$(nproc)}"

modules=(base json db releaseworkflow filelock discscanner dolbyvision hdr10plus)
if (($#)); then
  if [ "$1" = "--all" ]; then
    modules=()
  else
    modules=("$@")
  fi
fi

# Every test runs in a process of its own, so start-up counts: linked position-dependent, an
# instrumented test executable starts without applying the two million relocations that the
# sanitizers' metadata needs in a position-independent one, about three times as fast.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTREV_SANITIZE=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-no-pie >/dev/null
fi

# A finding ends the test with a report; leaks are findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if ((${#modules[@]})); then
  targets=()
  for m in "${modules[@]}"; do targets+=("strev_${m}_tests"); done
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  filter="^($(IFS='|'; echo "${modules[*]}"))\\."
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$filter"
else
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
