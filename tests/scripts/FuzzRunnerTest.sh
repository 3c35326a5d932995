#!/usr/bin/env bash
# A fuzzer that finds a fault must fail its test: run_fuzzer.sh over a fuzzer
# that aborts on its first input has to exit with neither 0 nor 77 (ctest's
# "skipped"). Skipped itself when clang++ or its fuzzing runtime is missing.
set -uo pipefail
source_root=$1
work=$2
rm -rf "$work"
bash "$source_root/tests/support/fuzz/run_fuzzer.sh" \
  "$source_root/tests/support/fuzz/selftest" "$work" 10 >"$work.log" 2>&1
rc=$?
if grep -q '^SKIPPED:' "$work.log"; then
  cat "$work.log"
  exit 77
fi
if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then
  echo "FAIL: a failing fuzzer left run_fuzzer.sh with exit code $rc"
  tail -20 "$work.log"
  exit 1
fi
if ! ls "$work/artifacts/"*/crash-* >/dev/null 2>&1; then
  echo "FAIL: no crash input was kept"
  exit 1
fi
echo "a failing fuzzer fails the run (exit code $rc) and keeps its input"
