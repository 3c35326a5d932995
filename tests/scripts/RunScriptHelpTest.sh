#!/usr/bin/env bash
# scripts/run.sh -h and --help print the usage at once and exit 0: nothing is
# installed or built for them. The game's options follow once the game is
# built. The script runs from a copy of the scripts folder whose commands for
# installing and building are stand-ins that record any call.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/bin"
cp "$source_root/scripts/run.sh" "$source_root/scripts/install-deps.sh" "$work/root/scripts/"
for tool in cmake ninja apt-get sudo dpkg dpkg-query xvfb-run; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
game="$work/root/build/release/cocos2dx/TarvekDoravev/TarvekDoravev"

failures=0
check() {  # name, flag, expected line in the output
  local name=$1 flag=$2 expected=$3 out status=0
  rm -f "$work/calls"
  out=$(PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" "$flag" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    echo "FAIL $name: exit status $status"; failures=$((failures + 1))
  elif ! grep -qF "Usage: scripts/run.sh" <<<"$out" || ! grep -qF "$expected" <<<"$out"; then
    echo "FAIL $name: the output lacks \"$expected\":"; echo "$out"; failures=$((failures + 1))
  elif [ -e "$work/calls" ]; then
    echo "FAIL $name: it installed or built something:"; cat "$work/calls"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

for flag in -h --help; do
  check "$flag before the game is built" "$flag" "once the game is built"
done
mkdir -p "$(dirname "$game")"
printf '#!/bin/sh\n[ "$1" = --help ] && echo "Usage: TarvekDoravev [options]"\n' > "$game"
chmod +x "$game"
for flag in -h --help; do
  check "$flag with the game built" "$flag" "Usage: TarvekDoravev [options]"
done
[ "$failures" = 0 ]
