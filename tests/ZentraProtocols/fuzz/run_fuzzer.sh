#!/usr/bin/env bash
# Builds the wire-schema fuzzer with clang (libFuzzer + ASan + UBSan) in its own
# folder, against the schema sources that the main build generated, and runs
# it for a fixed number of inputs from a small seed corpus.
#   run_fuzzer.sh GENERATED_DIR SOURCE_DIR WORK_DIR [RUNS]
# Exits 77 (reported as skipped by ctest) when clang++ or its fuzzing runtime
# is missing.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 GENERATED_DIR SOURCE_DIR WORK_DIR [RUNS]" >&2
  exit 2
fi
generated=$1
source_dir=$2
work=$3
runs=${4:-200000}
fuzz_dir=$(cd "$(dirname "$0")" && pwd)

clangxx=${CLANGXX:-$(command -v clang++ || true)}
if [ -z "$clangxx" ]; then
  echo "SKIPPED: clang++ not found (scripts/install-deps.sh installs clang and libclang-rt-14-dev)"
  exit 77
fi

for name in zentra_desktop_service zentra_peer_to_peer zentra_peer_to_server vyx_pb \
            zentra_connection; do
  if [ ! -f "$generated/$name.pb.cc" ]; then
    echo "generated source $generated/$name.pb.cc is missing: build zentra_protocols first" >&2
    exit 1
  fi
done

mkdir -p "$work/project" "$work/seeds"

build="$work/build"

# The fuzzing runtime comes in a separate package; probe for it before the
# first build.
if [ ! -x "$build/zentra_envelope_fuzzer" ]; then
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
project(ZentraProtocolsFuzz LANGUAGES CXX)
include(\"$fuzz_dir/FuzzProject.cmake\")"
if [ ! -f "$work/project/CMakeLists.txt" ] ||
   [ "$(cat "$work/project/CMakeLists.txt")" != "$project_text" ]; then
  printf '%s\n' "$project_text" > "$work/project/CMakeLists.txt"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  env -u CXXFLAGS -u LDFLAGS cmake -S "$work/project" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER="$clangxx" \
    -DZP_GENERATED_DIR="$generated" -DZP_SOURCE_DIR="$source_dir" -DZP_FUZZ_DIR="$fuzz_dir" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# Seeds: one valid payload per envelope family and a request and a response
# header, so the fuzzer starts past the identifier and type checks.
seed() { printf "$2" > "$work/seeds/$1"; }
seed ping           '\x89\x01\x08\x05'
seed pong           '\x89\x02\x08\xff\xff\xff\xff\x0f'
seed create_lobby   '\x87\x01\x09\x05\x00\x00\x00\x00\x00\x00\x01\x10\x03'
seed join_response  '\x87\x04\x09\x05\x00\x00\x00\x00\x00\x00\x01\x10\x01\x1a\x14\x09\x07\x00\x00\x00\x00\x00\x00\x00\x11\x09\x00\x00\x00\x00\x00\x00\x02\x18\x01'
seed member_joined  '\x87\x06\x09\x05\x00\x00\x00\x00\x00\x00\x01\x12\x14\x09\x07\x00\x00\x00\x00\x00\x00\x00\x11\x09\x00\x00\x00\x00\x00\x00\x02\x18\x03'
seed state_report   '\x87\x0a\x09\x05\x00\x00\x00\x00\x00\x00\x01\x11\x07\x00\x00\x00\x00\x00\x00\x00\x18\x02'
seed lobby_props    '\x88\x01\x12\x06\x0a\x01\x61\x12\x01\x62\x18\x02'
seed member_props   '\x88\x02\x1a\x06\x0a\x01\x61\x12\x01\x62'
seed custom_packet  '\x88\x03\x0a\x04roll\x10\x01'
seed lobby_message  '\x88\x04\x12\x02hi'
seed request_header '\x08\x01\x10\x03\x18\x0c\x20\x01'
seed response_head  '\x08\x01\x10\x04\x18\x28\xa0\x06\x05\xa8\x06\xc8\x01\xb2\x06\x02ok\xb8\x06\x1e'
seed auth_info      '\x0a\x03tok\x10\x01'

# A fresh corpus folder each run keeps the run reproducible and the folder small.
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
echo "running zentra_envelope_fuzzer for $runs inputs"
"$build/zentra_envelope_fuzzer" "$work/corpus" "$work/seeds" \
  -runs="$runs" -seed=1 -max_len=512 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/"
