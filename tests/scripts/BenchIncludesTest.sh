#!/usr/bin/env bash
# Fixtures that tests and benchmarks share live in tests/support/: a benchmark
# that includes a header from any other test folder fails this check, which
# names the file and the include.
set -euo pipefail
source_root=$1
cd "$source_root"
if bad=$(grep -rnE '^#include "tests/' bench --include='*.cpp' --include='*.h' |
         grep -vE '^[^:]+:[0-9]+:#include "tests/support/'); then
  echo "FAIL: benchmarks include test headers outside tests/support/:"
  echo "$bad"
  exit 1
fi
echo "benchmarks include only tests/support/ from the tests"
