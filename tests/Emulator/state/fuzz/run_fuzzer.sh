#!/usr/bin/env bash
# Builds the save-state fuzzer with clang (libFuzzer + ASan + UBSan) in its own
# folder and runs it for a fixed number of inputs from a small seed corpus.
#   run_fuzzer.sh SOURCE_DIR WORK_DIR [RUNS]
# Exits 77 (reported as skipped by ctest) when clang++ or its fuzzing runtime
# is missing.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE_DIR WORK_DIR [RUNS]" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
work=$2
runs=${3:-100000}
fuzz_dir=$(cd "$(dirname "$0")" && pwd)

clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
  echo "SKIPPED: clang++ not found (scripts/install-deps.sh installs clang and libclang-rt-14-dev)"
  exit 77
fi

mkdir -p "$work/project" "$work/seeds"
build="$work/build"

# The fuzzing runtime comes in a separate package; probe for it before the
# first build.
if [ ! -x "$build/emu_state_fuzzer" ]; then
  probe="$work/probe"
  mkdir -p "$probe"
  cat > "$probe/probe.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
CPP
  if ! "$clangxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
       >"$probe/log" 2>&1; then
    echo "SKIPPED: $clangxx cannot link -fsanitize=fuzzer,address,undefined (libclang-rt-14-dev missing?)"
    sed -n '1,5p' "$probe/log"
    exit 77
  fi
fi

# Rewritten only when it changes, so that a rerun does not reconfigure.
project_text="cmake_minimum_required(VERSION 3.25)
project(EmulatorStateFuzz LANGUAGES CXX)
include(\"$fuzz_dir/FuzzProject.cmake\")"
if [ ! -f "$work/project/CMakeLists.txt" ] ||
   [ "$(cat "$work/project/CMakeLists.txt")" != "$project_text" ]; then
  printf '%s\n' "$project_text" > "$work/project/CMakeLists.txt"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  env -u CXXFLAGS -u LDFLAGS cmake -S "$work/project" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER="$clangxx" \
    -DTD_SOURCE_DIR="$source_dir" -DTD_FUZZ_DIR="$fuzz_dir" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# Seeds: for each target, a block of zeros and one of 0xFF the size of its
# largest block (the fuzzer mutates from there).
for target in 0 1 2 3 4 5 6 7 8; do
  head -c 4000 /dev/zero | { printf "\\x$(printf %02x "$target")"; cat; } > "$work/seeds/zero$target"
  head -c 4000 /dev/zero | tr '\0' '\377' |
    { printf "\\x$(printf %02x "$target")"; cat; } > "$work/seeds/ff$target"
done

# A fresh corpus folder each run keeps the run reproducible and the folder small.
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
echo "running emu_state_fuzzer for $runs inputs"
"$build/emu_state_fuzzer" "$work/corpus" "$work/seeds" \
  -runs="$runs" -seed=1 -max_len=4000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/"
