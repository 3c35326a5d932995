#!/usr/bin/env bash
# scripts/online-e2e.sh says why it stops, for every way it can stop before a
# match: a build folder without the programs (or none at all), a bad option,
# a step that fails under `set -e`. Each case must exit non-zero and print a
# line starting "online-e2e:" that names the cause. A failed run keeps its
# temporary work folder (both games' logs and screenshots) and names it.
# Argument: the project root.
set -uo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/empty"
# A "build folder" whose game is a program that fails: the script reaches
# its first step that runs a program and must name it.
mkdir -p "$scratch/broken"
for name in TarvekDoravev td-romkit td-reskit td-loopback-services td-checksum-compare; do
  printf '#!/bin/sh\nexit 3\n' >"$scratch/broken/$name"
  chmod +x "$scratch/broken/$name"
done

failures=0
check() {
  local label=$1 expected=$2
  shift 2
  local out status=0
  out=$(cd "$scratch" && bash "$root/scripts/online-e2e.sh" --work "$scratch/work" "$@" 2>&1) ||
    status=$?
  if [[ $status -eq 0 ]]; then
    echo "FAIL ($label): exit status 0"; failures=$((failures + 1)); return
  fi
  if ! grep -q "^online-e2e: .*$expected" <<<"$out"; then
    echo "FAIL ($label): no message naming \"$expected\"; output:"; echo "$out"
    failures=$((failures + 1)); return
  fi
  echo "ok ($label): exit $status"
}

check "no such build folder" "no build folder" --build "$scratch/none"
check "a build folder without the programs" "is not built under" --build "$scratch/empty"
check "an unknown option" "unknown option" --bogus
check "a failing step" "failed at line" --build "$scratch/broken" --timeout 5

# The same failing step in a temporary work folder of the script's own: the
# folder stays and the script says where.
mkdir -p "$scratch/tmp"
status=0
out=$(cd "$scratch" && TMPDIR="$scratch/tmp" bash "$root/scripts/online-e2e.sh" \
  --build "$scratch/broken" --timeout 5 2>&1) || status=$?
kept=$(sed -n 's/^online-e2e: the run failed; its work folder is kept: \([^ ]*\) .*/\1/p' <<<"$out")
if [[ $status -eq 0 ]]; then
  echo "FAIL (a failed run's work folder): exit status 0"; failures=$((failures + 1))
elif [[ -z "$kept" || "$kept" != "$scratch"/tmp/td-online-e2e.* || ! -d "$kept/host" ]]; then
  echo "FAIL (a failed run's work folder): not kept or not named; output:"; echo "$out"
  ls -la "$scratch/tmp"; failures=$((failures + 1))
else
  echo "ok (a failed run's work folder): exit $status, kept as $kept"
fi
exit $((failures > 0))
