#!/usr/bin/env bash
# scripts/test.sh -h and --help print the usage and exit 0 without installing
# or building anything; an unknown option is named, with the usage, as an
# error (status 2), also before any install. The script runs from a copy of the scripts folder
# whose installer, and the commands it would build and test with, are
# stand-ins that record any call.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/bin"
cp "$source_root/scripts/test.sh" "$work/root/scripts/"
printf '#!/bin/sh\necho "install-deps.sh $*" >> "%s/calls"\n' "$work" \
  >"$work/root/scripts/install-deps.sh"
for tool in cmake ninja ctest apt-get sudo xvfb-run; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

failures=0
# flag|expected exit status|where the usage goes (stdout or stderr)|a line
# standard error must have
for case in "-h|0|stdout|" "--help|0|stdout|" "--bogus|2|stderr|unknown option --bogus"; do
  IFS='|' read -r flag expected stream said <<<"$case"
  rm -f "$work/calls"
  status=0
  PATH="$work/bin:$PATH" bash "$work/root/scripts/test.sh" "$flag" >"$work/stdout" \
    2>"$work/stderr" || status=$?
  if [[ $status != "$expected" ]]; then
    echo "FAIL $flag: exit status $status, not $expected"; failures=$((failures + 1))
  elif ! grep -qF "Usage: scripts/test.sh" "$work/$stream" ||
    ! grep -qF -- "--target T" "$work/$stream"; then
    echo "FAIL $flag: no usage on $stream:"; cat "$work/stdout" "$work/stderr"
    failures=$((failures + 1))
  elif [[ -n $said ]] && ! grep -qF -- "$said" "$work/stderr"; then
    echo "FAIL $flag: standard error does not say \"$said\":"; cat "$work/stderr"
    failures=$((failures + 1))
  elif [[ -e "$work/calls" ]]; then
    echo "FAIL $flag: it installed or built something:"; cat "$work/calls"
    failures=$((failures + 1))
  else
    echo "ok $flag: exit $status, usage on $stream"
  fi
done
[[ $failures == 0 ]]
