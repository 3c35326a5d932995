#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test (all
# labels; gui tests under a virtual X server).
#   scripts/test.sh            RelWithDebInfo build in build/test
#   scripts/test.sh --asan     AddressSanitizer + UndefinedBehaviorSanitizer, build/asan
#   scripts/test.sh --tsan     ThreadSanitizer, build/tsan
#   scripts/test.sh --target T build only target T and what it needs (e.g.
#                              td_unit_tests: the programs the unit tests run)
#   scripts/test.sh -- ARGS    extra arguments for ctest (e.g. -- -L unit)
#   scripts/test.sh -h|--help  this text (installs and builds nothing)
# CMAKE_BUILD_PARALLEL_LEVEL caps the build's and ctest's jobs (all cores by
# default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "Usage: scripts/test.sh [--asan|--tsan] [--target T] [-- CTEST ARGS]"
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
}

variant=test
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_WERROR=ON)
ctest_args=()
build_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) variant=asan; cmake_args+=(-DTD_SANITIZE=ON -DTD_BUILD_BENCH=OFF) ;;
    --tsan) variant=tsan; cmake_args+=(-DTD_TSAN=ON -DTD_BUILD_BENCH=OFF) ;;
    --target) [ $# -ge 2 ] || { echo "$0: --target needs a target" >&2; exit 2; }
              build_args+=(--target "$2"); shift ;;
    --) shift; ctest_args+=("$@"); break ;;
    -h|--help) usage; exit 0 ;;
    *) echo "$0: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
bash "$root/scripts/install-deps.sh"

build="$root/build/$variant"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j"$jobs" "${build_args[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" "${ctest_args[@]}"
