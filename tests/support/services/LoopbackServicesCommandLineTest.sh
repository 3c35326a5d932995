#!/usr/bin/env bash
# td-loopback-services as a process: bad options and secret files exit 2 with
# the usage; while running it answers "counts", "cut MS" and "cut-at-start
# DELAY MS" lines on standard input, reports other lines as unknown, keeps running after standard input
# ends, and on SIGTERM prints the forwarder's counts and exits 0.
set -uo pipefail
services=$1
work=$(mktemp -d /tmp/td-loopback-cli.XXXXXX)
pid=
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/out "$work"/err; do [[ -f "$f" ]] && { echo "== $f"; cat "$f"; }; done
  exit 1
}

printf '0aB1ff00\n' >"$work/secret"
printf 'not hex\n' >"$work/bad-secret"
env="--env-file $work/env"
bad_cases=(
  ""
  "--seconds 1"
  "--env-file"
  "$env --seconds 0"
  "$env --seconds x"
  "$env --latency -1"
  "$env --latency 60001"
  "$env --jitter 1.5"
  "$env --loss 1.5"
  "$env --duplicate -0.1"
  "$env --reorder nan"
  "$env --seed 4294967296"
  "$env --steam-ticket-secret $work/missing"
  "$env --steam-ticket-secret $work/bad-secret"
  "$env --unknown"
)
for args in "${bad_cases[@]}"; do
  # shellcheck disable=SC2086
  "$services" $args </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  [[ $rc -eq 2 ]] || fail "'$args' exited $rc, not 2"
  grep -q '^usage: td-loopback-services' "$work/err" || fail "'$args' printed no usage"
  [[ ! -e "$work/env" ]] || fail "'$args' wrote the environment file"
done

# Waits (at most 10 s) until the output holds a line matching $1.
await() {
  for _ in $(seq 200); do
    grep -q -- "$1" "$work/out" && return 0
    sleep 0.05
  done
  fail "no line matching '$1'"
}

mkfifo "$work/in"
"$services" --env-file "$work/env" --steam-ticket-secret "$work/secret" --latency 20 --loss 0.05 \
  --reorder 0.1 --seed 9 <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
await "^ready $work/env\$"
[[ -s "$work/env" ]] || fail "no environment file"
printf 'counts\ncut 250\nbogus\ncut\ncut 12x\n' >&3
printf 'cut-at-start 300 12000\ncut-at-start 300\ncut-at-start 60001 5\ncut-at-start x 5\n' >&3
await '^cut-at-start 300 12000$'
await '^cut 250$'
grep -q '^counts forwarded=0 dropped=0 cut=0 forwardings=0$' "$work/out" || fail "no counts line"
for _ in $(seq 200); do
  [[ $(grep -c '^unknown command$' "$work/err") -eq 6 ]] && break
  sleep 0.05
done
[[ $(grep -c '^unknown command$' "$work/err") -eq 6 ]] || fail "unknown lines not reported"
[[ $(grep -c '^cut' "$work/out") -eq 2 ]] || fail "a malformed cut was answered"

# The end of standard input is not a stop.
exec 3>&-
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "stopped when standard input ended"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[[ $rc -eq 0 ]] || fail "exited $rc after SIGTERM"
grep -q '^served forwarder forwarded=0 dropped=0 cut=0$' "$work/out" || fail "no forwarder counts"
[[ ! -e "$work/env" ]] || fail "the environment file was left behind"
echo "options, standard-input commands and the stop behave"
