#!/usr/bin/env bash
# scripts/online-e2e.sh says why it stops, for every way it can stop before a
# match: a build folder without the programs (or none at all), a bad option,
# a program of the run that fails. Each case must exit non-zero and print a
# line starting "online-e2e:" that names the cause in words, without shell
# text ("failed at line", "line N:"). A failed run keeps its temporary work
# folder (both games' logs and screenshots) and names it. A number out of its
# bounds (--frames, --timeout, --cut-for, and the impairments with the
# bounds the services apply) or an option without its value is refused
# within seconds with status 2, before anything is started or made, in words
# that name the option, its bounds and the value. Bounds go by value: a
# number in bounds is taken whatever its leading zeros, and the services get
# its value.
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
  if grep -Eq 'failed at line|line [0-9]+:|Bad file descriptor' <<<"$out"; then
    echo "FAIL ($label): shell text in the output:"; echo "$out"
    failures=$((failures + 1)); return
  fi
  echo "ok ($label): exit $status"
}

check "no such build folder" "no build folder" --build "$scratch/none"
check "a build folder without the programs" "is not built under" --build "$scratch/empty"
check "an unknown option" "unknown option" --bogus
check "a failing program" "td-romkit for the host could not write its files" \
  --build "$scratch/broken" --timeout 5

# Refusals before anything starts: a "build folder" whose programs (and an
# xvfb-run first on PATH) record any call. Each run is bounded by 20 s, so a
# script that takes such a number and runs with it fails here instead of
# running on.
mkdir -p "$scratch/recording" "$scratch/bin"
for name in TarvekDoravev td-romkit td-reskit td-loopback-services td-checksum-compare; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 0\n' "$name" "$scratch" \
    >"$scratch/recording/$name"
  chmod +x "$scratch/recording/$name"
done
cp "$scratch/recording/td-romkit" "$scratch/bin/xvfb-run"
sed -i 's/td-romkit/xvfb-run/' "$scratch/bin/xvfb-run"
# The services say they are ready, as the real ones do, so that a script that
# took the number would go on to the games.
cat >>"$scratch/recording/td-loopback-services" <<'EOF'
while [ $# -gt 0 ]; do [ "$1" = --env-file ] && env_file=$2; shift; done
printf 'TD_LOOPBACK_CLIENT_ID=id\nTD_LOOPBACK_CLIENT_SECRET=secret\n' >"$env_file"
echo "ready $env_file"
EOF
sed -i '/^exit 0$/d' "$scratch/recording/td-loopback-services"
# One run on those stand-ins with the work folder $scratch/FOLDER (removed
# first), bounded by 20 s: its output in `out`, its exit status in `status`.
run_recorded() {
  local folder=$1
  shift
  rm -rf "$scratch/calls" "${scratch:?}/$folder"
  status=0
  out=$(cd "$scratch" && PATH="$scratch/bin:$PATH" timeout 20 bash \
    "$root/scripts/online-e2e.sh" --build "$scratch/recording" --work "$scratch/$folder" "$@" \
    2>&1) || status=$?
}
refused() {
  local label=$1 expected=$2
  shift 2
  local began=$SECONDS
  run_recorded refused "$@"
  if [[ $status -ne 2 ]]; then
    echo "FAIL (refused: $label): exit status $status after $((SECONDS - began)) s, not 2;" \
      "output:"; echo "$out" | tail -n 5
  elif ! grep -qF "online-e2e: $expected" <<<"$out"; then
    echo "FAIL (refused: $label): no message \"$expected\"; output:"; echo "$out"
  elif [[ -e "$scratch/calls" || -e "$scratch/refused" ]]; then
    echo "FAIL (refused: $label): something was started or made:"
    cat "$scratch/calls" 2>/dev/null; ls -d "$scratch/refused" 2>/dev/null
  else
    echo "ok (refused: $label): $expected"
    return
  fi
  failures=$((failures + 1))
}
# Runs FUNCTION LABEL EXPECTED OPTIONS... for each line
# "label|options|expected" of the standard input (the options split at
# spaces).
each_row() {
  local label options expected
  while IFS='|' read -r label options expected; do
    read -r -a options <<<"$options"
    "$1" "$label" "$expected" "${options[@]}"
  done
}
# label|options|the start of the refusal
each_row refused <<'EOF'
frames past any integer|--frames 99999999999999999999|--frames takes a number of frames
frames of zero|--frames 0|--frames takes a number of frames
frames past an hour of play|--frames 216001|--frames takes a number of frames
frames not a number|--frames 2e3|--frames takes a number of frames
timeout past any integer|--timeout 99999999999999999999|--timeout takes a number of seconds
timeout of zero|--timeout 0|--timeout takes a number of seconds
timeout past four hours|--timeout 14401|--timeout takes a number of seconds
cut past any integer|--scenario cut-resume --cut-for 99999999999999999999|--cut-for takes
frames without a value|--frames|--frames needs a value
start cut later than the services delay one|--scenario cut-at-start --latency 29851|--latency in scenario cut-at-start is at most 29850 ms
EOF
# One option and its value as given (spaces kept), and the whole refusal.
# label|option|value|the refusal
ms="a number of milliseconds from 0 to 60000"
rate="a rate from 0 to 1 (a decimal number such as 0.05, at most 9 places)"
while IFS='|' read -r label option value expected; do
  refused "$label" "${expected//@/$option takes }" "$option" "$value"
done <<EOF
latency negative|--latency|-5|@$ms, not '-5'
latency in exponent form|--latency|1e9|@$ms, not '1e9'
latency past its bound|--latency|60001|@$ms, not '60001'
latency past any integer|--latency|99999999999|@$ms, not '99999999999'
latency with a leading space|--latency| 100|@$ms, not ' 100'
jitter not a number|--jitter|abc|@$ms, not 'abc'
loss above one|--loss|2|@$rate, not '2'
loss just above one|--loss|1.000000001|@$rate, not '1.000000001'
loss negative|--loss|-0.5|@$rate, not '-0.5'
duplicate not a number|--duplicate|nan|@$rate, not 'nan'
reorder in exponent form|--reorder|1e-3|@$rate, not '1e-3'
reorder past nine places|--reorder|0.0000000001|@$rate, not '0.0000000001'
seed past 32 bits|--seed|4294967296|@a whole number from 0 to 4294967295, not '4294967296'
seed negative|--seed|-1|@a whole number from 0 to 4294967295, not '-1'
frames past their bound after leading zeros|--frames|0000216001|@a number of frames (an hour of play at most) from 1 to 216000, not '0000216001'
EOF

# Numbers in bounds are taken by value: the run goes on (to the stand-ins'
# end, where no match was played) and the services get the value.
accepted() {
  local label=$1 expected=$2
  shift 2
  run_recorded accepted "$@"
  if [[ $status -eq 2 || $status -eq 124 ]] || grep -q "needs a value\| takes .*, not '" <<<"$out"
  then
    echo "FAIL (accepted: $label): exit status $status; output:"; echo "$out" | tail -n 5
  elif ! grep -q -- "^td-loopback-services .* $expected$" "$scratch/calls"; then
    echo "FAIL (accepted: $label): the services were not given \"$expected\":"
    cat "$scratch/calls"
  else
    echo "ok (accepted: $label): the services were given $expected"
    return
  fi
  failures=$((failures + 1))
}
# label|options|what the services are given, last (a run takes seconds: one
# holds every number at its bound or past nine characters)
each_row accepted <<'EOF'
numbers at their bounds by value|--frames 0000000300 --latency 0000000300 --jitter 060000 --seed 04294967295 --loss 1.0000000000 --duplicate 0.000000001 --reorder .5|--latency 300 --jitter 60000 --seed 4294967295 --loss 1.0000000000 --duplicate 0.000000001 --reorder .5
start cut as late as the services take|--scenario cut-at-start --latency 29850|--latency 29850
EOF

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
