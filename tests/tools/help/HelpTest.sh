#!/usr/bin/env bash
# For each program given: "-h" and "--help" exit 0 with the usage (a line
# naming the program) on standard output and nothing on standard error.
set -uo pipefail
work=$(mktemp -d /tmp/td-help.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
for program in "$@"; do
  name=$(basename "$program")
  for flag in -h --help; do
    "$program" "$flag" </dev/null >"$work/out" 2>"$work/err"
    rc=$?
    if [[ $rc -ne 0 ]]; then
      echo "FAIL: $name $flag exited $rc"; failed=1
    elif ! grep -qi "usage.*$name" "$work/out"; then
      echo "FAIL: $name $flag printed no usage on standard output"; failed=1
    elif [[ -s "$work/err" ]]; then
      echo "FAIL: $name $flag wrote to standard error:"; cat "$work/err"; failed=1
    fi
  done
done
[[ $# -gt 0 ]] || { echo "FAIL: no programs"; exit 1; }
[[ $failed -eq 0 ]] && echo "$# programs answer -h and --help"
exit "$failed"
