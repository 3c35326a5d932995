#!/usr/bin/env bash
# Builds one libFuzzer target with clang (libFuzzer + ASan + UBSan) in its own
# folder and runs it for a fixed number of inputs from a small seed corpus.
#   run_fuzzer.sh FUZZ_DIR WORK_DIR RUNS [-DNAME=VALUE...]
# FUZZ_DIR holds the fuzzer's FuzzProject.cmake and fuzzer.sh; the -D values
# are handed to the fuzzer's CMake project, which also sees TD_FUZZ_DIR and
# td_add_fuzzer (FuzzTarget.cmake). fuzzer.sh is sourced and sets
#   fuzz_target    the executable that FuzzProject.cmake builds
#   fuzz_project   the CMake project name
#   fuzz_max_len   libFuzzer's -max_len
#   fuzz_seeds     a function writing the seed inputs into the folder $1
#                  (with the helper seed, see below)
#   fuzz_check     optional: a function checking the inputs before the build
#   fuzz_project_dir  optional: the folder of the FuzzProject.cmake to build
#                  (FUZZ_DIR when unset); fuzzers that share one project pass
#                  the same WORK_DIR and build it once
# Exits 77 (reported as skipped by ctest) when clang++ or its fuzzing runtime
# is missing.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 FUZZ_DIR WORK_DIR RUNS [-DNAME=VALUE...]" >&2
  exit 2
fi
fuzz_dir=$(cd "$1" && pwd)
support_dir=$(cd "$(dirname "$0")" && pwd)
work=$2
runs=$3
shift 3
cmake_defines=("$@")
# The -D values by name, for fuzz_check.
declare -A defines=()
for define in "${cmake_defines[@]}"; do
  define=${define#-D}
  defines[${define%%=*}]=${define#*=}
done

fuzz_check() { :; }
fuzz_project_dir=$fuzz_dir

# Helpers for fuzzer.sh:
#   seed NAME TEXT          in fuzz_seeds: writes TEXT with its backslash
#                           escapes (\xHH, \n, ...) as the seed file NAME
#   seed_text NAME TEXT     the same, TEXT taken literally
#   require_generated NAME... in fuzz_check: stops the run unless the folder
#                           given as -DZP_GENERATED_DIR holds NAME.pb.cc
seed() { printf '%b' "$2" > "$fuzz_seed_dir/$1"; }
seed_text() { printf '%s' "$2" > "$fuzz_seed_dir/$1"; }
require_generated() {
  local generated=${defines[ZP_GENERATED_DIR]:-}
  local name
  for name in "$@"; do
    if [ ! -f "$generated/$name.pb.cc" ]; then
      echo "generated source $generated/$name.pb.cc is missing: build zentra_protocols first" >&2
      exit 1
    fi
  done
}
# End of helpers

# shellcheck source=/dev/null
source "$fuzz_dir/fuzzer.sh"

clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
  echo "SKIPPED: clang++ not found (scripts/install-deps.sh installs clang and libclang-rt-14-dev)"
  exit 77
fi

fuzz_check

mkdir -p "$work/project"
build="$work/build"

# The fuzzing runtime comes in a separate package; probe for it before the
# first build.
if [ ! -x "$build/$fuzz_target" ]; then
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
project($fuzz_project LANGUAGES CXX)
set(TD_FUZZ_DIR \"$fuzz_project_dir\")
include(\"$support_dir/FuzzTarget.cmake\")
include(\"$fuzz_project_dir/FuzzProject.cmake\")"
if [ ! -f "$work/project/CMakeLists.txt" ] ||
   [ "$(cat "$work/project/CMakeLists.txt")" != "$project_text" ]; then
  printf '%s\n' "$project_text" > "$work/project/CMakeLists.txt"
fi

# The compiler cache, when there is one, as the main build uses it: a fresh
# build folder (a new clone, CI) then rebuilds the instrumented libraries
# from the cache instead of compiling them again.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache)")
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  env -u CXXFLAGS -u LDFLAGS cmake -S "$work/project" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER="$clangxx" \
    "${launcher[@]}" \
    "${cmake_defines[@]}" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# Seeds, corpus and findings of each fuzzer apart, for a work folder that
# several fuzzers share.
fuzz_seed_dir="$work/seeds/$fuzz_target"
corpus="$work/corpus/$fuzz_target"
artifacts="$work/artifacts/$fuzz_target"
mkdir -p "$fuzz_seed_dir"
fuzz_seeds "$fuzz_seed_dir"

# A fresh corpus folder each run keeps the run reproducible and the folder small.
# libFuzzer exits with 77 on a finding by default, which ctest would report as
# "skipped": findings and time-outs exit with 1 instead.
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
echo "running $fuzz_target for $runs inputs"
"$build/$fuzz_target" "$corpus" "$fuzz_seed_dir" \
  -runs="$runs" -seed=1 -max_len="$fuzz_max_len" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" -error_exitcode=1 -timeout_exitcode=1
