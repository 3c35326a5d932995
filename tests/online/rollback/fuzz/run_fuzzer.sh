#!/usr/bin/env bash
# Builds the rollback message fuzzer with clang (libFuzzer + ASan + UBSan) in
# its own folder and runs it for a fixed number of inputs from a small seed
# corpus.
#   run_fuzzer.sh SOURCE_ROOT WORK_DIR [RUNS]
# Exits 77 (reported as skipped by ctest) when clang++ or its fuzzing runtime
# is missing.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE_ROOT WORK_DIR [RUNS]" >&2
  exit 2
fi
source_root=$1
work=$2
runs=${3:-200000}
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
if [ ! -x "$build/rollback_message_fuzzer" ]; then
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
project(RollbackMessageFuzz LANGUAGES CXX)
include(\"$fuzz_dir/FuzzProject.cmake\")"
if [ ! -f "$work/project/CMakeLists.txt" ] ||
   [ "$(cat "$work/project/CMakeLists.txt")" != "$project_text" ]; then
  printf '%s\n' "$project_text" > "$work/project/CMakeLists.txt"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  env -u CXXFLAGS -u LDFLAGS cmake -S "$work/project" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER="$clangxx" \
    -DRB_SOURCE_ROOT="$source_root" -DRB_FUZZ_DIR="$fuzz_dir" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# Seeds: one message of each type from the peer (magic 0x5555), including
# input messages with changes, so the fuzzer starts past the header checks.
seed() { printf "$2" > "$work/seeds/$1"; }
seed keep_alive     '\x55\x55\x10\x00\x06'
seed sync_request   '\x55\x55\x11\x00\x01\x34\x12\x00\x00'
seed sync_reply     '\x55\x55\x12\x00\x02\x34\x12\x00\x00'
seed quality_report '\x55\x55\x13\x00\x04\xfd\x10\x27\x00\x00'
seed quality_reply  '\x55\x55\x14\x00\x05\x10\x27\x00\x00'
seed input_ack      '\x55\x55\x15\x00\x07\x05\x00\x00\x00'
seed input_empty    '\x55\x55\x16\x00\x03\xfe\xff\xff\xff\xfe\xff\xff\xff\xfe\xff\xff\xff\xfe\xff\xff\xff\x00\x00\x00\x00\xfe\xff\xff\xff\x00\x00\x00'
seed input_bit8     '\x55\x55\x17\x00\x03\x16\x00\x00\x00\xfe\xff\xff\xff\xfe\xff\xff\xff\xfe\xff\xff\xff\x00\x00\x00\x00\x12\x00\x00\x00\x0c\x00\x04\x23\x00'
seed input_three    '\x55\x55\x18\x00\x03\xfe\xff\xff\xff\xfe\xff\xff\xff\xfe\xff\xff\xff\xfe\xff\xff\xff\x00\x00\x00\x00\xfe\xff\xff\xff\x03\x00\x04\x00'

# A fresh corpus folder each run keeps the run reproducible and the folder small.
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
echo "running rollback_message_fuzzer for $runs inputs"
"$build/rollback_message_fuzzer" "$work/corpus" "$work/seeds" \
  -runs="$runs" -seed=1 -max_len=600 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/"
