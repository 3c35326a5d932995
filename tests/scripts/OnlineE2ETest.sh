#!/usr/bin/env bash
# Runs scripts/online-e2e.sh as far as it goes today: the relay starts, both
# games start on their own folders, reach the main menu through their walk
# scripts, save their screenshots and exit 0.
# Arguments: the project root, the build folder, the artefact folder.
set -euo pipefail
root=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
out=$(bash "$root/scripts/online-e2e.sh" --build "$build" --work "$work" --timeout 150 \
      --latency 80 --loss 0.05 --reorder 0.1 --seed 7 2>&1) || {
  echo "$out"; echo "FAIL: online-e2e.sh exited non-zero"; exit 1; }
echo "$out"
grep -q "^online-e2e: relay listening 127.0.0.1:[0-9]" <<<"$out" || { echo "FAIL: no relay"; exit 1; }
for shot in host-sign-in-popup.png guest-sign-in-popup.png; do
  [[ -s "$work/artifacts/$shot" ]] || { echo "FAIL: $shot missing"; exit 1; }
done
for name in host guest; do
  grep -q "== $name" <<<"$out" || { echo "FAIL: no report for $name"; exit 1; }
done
