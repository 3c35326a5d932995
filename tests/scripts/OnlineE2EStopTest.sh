#!/usr/bin/env bash
# scripts/online-e2e.sh stops a run under way and keeps its work folder.
#   signals: Ctrl-C (SIGINT to the script's process group, as a terminal
#     sends it), SIGTERM and SIGHUP to the script each stop every process of
#     the run (both games, their X servers, the services) within seconds; the
#     script exits 130, 143 or 129, says it was stopped and names its kept
#     temporary work folder.
#   time-limit: a run past its --timeout says in words that the time limit
#     ran out and what was still running, stops every process the same way,
#     exits non-zero, keeps and names the folder, and prints no shell text
#     ("failed at line", "Bad file descriptor", "line N:", "Terminated").
#   long-steps: SIGTERM or SIGHUP to the script while one of its long steps
#     runs (cmake's configuration, the build, the comparison of the checksum
#     logs) stops it within seconds, that step with all it started too, with
#     the script's own words first and no shell text.
# The run's programs are stand-ins: a build folder of small scripts and an
# xvfb-run first on PATH that record their pids and sleep (the xvfb-run one
# with an "X server" of its own), so that the run stays under way until it is
# stopped; for long-steps, a cmake first on PATH and a comparer that sleep
# with a child (a compiler, say) and the games exit at once with a checksum
# log each.
# Arguments: the project root, then signals, time-limit or long-steps.
set -uo pipefail
# Job control: the script runs in a process group of its own with SIGINT not
# ignored, as a command started from a terminal does.
set -m
root=$1 which=$2
# shellcheck source=tests/scripts/OnlineE2EStandIns.sh
. "$(dirname "$0")/OnlineE2EStandIns.sh"
scratch=$(mktemp -d)
# The running case's stand-ins append "name pid" lines here.
pids="$scratch/pids"
# A process that has exited counts as gone even while nobody has collected
# it (an orphan's zombie under a PID 1 that does not reap).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ -n "$state" && $state != Z* ]]
}
leftovers() {
  local name pid
  [[ -f "$pids" ]] || return 0
  while read -r name pid; do alive "$pid" && echo "$name $pid"; done <"$pids"
}
# Whatever a run left is ended here, so that a failing case leaves nothing.
end_leftovers() {
  local name pid
  [[ -f "$pids" ]] || return 0
  while read -r name pid; do kill -KILL "$pid" 2>/dev/null; done <"$pids"
}
cleanup() {
  end_leftovers
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/build" "$scratch/bin"
for name in td-romkit td-reskit td-checksum-compare; do
  printf '#!/bin/sh\nexit 0\n' >"$scratch/build/$name"
done
services_stand_in "$scratch/build/td-loopback-services" "echo \"services \$\$\" >>\"$pids\""
cat >"$scratch/build/TarvekDoravev" <<EOF
#!/bin/sh
echo "game \$\$" >>"$pids"
exec sleep 600
EOF
cat >"$scratch/bin/xvfb-run" <<EOF
#!/usr/bin/env bash
echo "xvfb-run \$\$" >>"$pids"
sleep 600 &
x_server=\$!
echo "x-server \$x_server" >>"$pids"
while [[ \$1 == -* ]]; do
  case \$1 in -s|-f|-e|-n|-p|-w) shift 2 ;; *) shift ;; esac
done
"\$@"
status=\$?
kill \$x_server
exit \$status
EOF
chmod +x "$scratch/build/"* "$scratch/bin/xvfb-run"

# A long step's stand-in: records its pid and that of a child it waits for.
sleeper() {
  cat >"$2" <<EOF
#!/usr/bin/env bash
echo "$1 \$\$" >>"$pids"
sleep 600 &
echo "$1-child \$!" >>"$pids"
wait
EOF
  chmod +x "$2"
}

failures=0
fail() {
  echo "FAIL ($label): $*"
  echo "-- output:"
  cat "$scratch/out"
  failures=$((failures + 1))
}
now_ms() { echo $((${EPOCHREALTIME//[!0-9]/} / 1000)); }
# Starts a run in the background (`run` its pid and process group) with a
# temporary work folder under $scratch/tmp-N, on the stand-ins' build folder
# (a --build among the options replaces it). With SCRIPT_ROOT set, the copy
# of the script there runs, without a build folder: it finds its own.
start_run() {
  end_leftovers
  rm -f "$pids"
  tmp="$scratch/tmp-$1"
  mkdir -p "$tmp"
  shift
  local build=(--build "$scratch/build")
  [[ -z ${SCRIPT_ROOT:-} ]] || build=()
  TMPDIR=$tmp PATH="$scratch/bin:$PATH" bash "${SCRIPT_ROOT:-$root}/scripts/online-e2e.sh" \
    "${build[@]}" "$@" >"$scratch/out" 2>&1 &
  run=$!
}
# Waits up to 20 s for a line "NAME pid" from the stand-ins.
await_started() {
  local end=$(($(now_ms) + 20000))
  while ! grep -q "^$1 " "$pids" 2>/dev/null && alive "$run" && (($(now_ms) < end)); do
    sleep 0.05
  done
  grep -q "^$1 " "$pids" 2>/dev/null
}
# Waits up to SECONDS for the run to end; its exit status in `status`.
await_end() {
  local end=$(($(now_ms) + $1 * 1000))
  while alive "$run" && (($(now_ms) < end)); do sleep 0.05; done
  if alive "$run"; then
    kill -KILL -- "-$run" 2>/dev/null
    wait "$run"
    status=timeout
    return 1
  fi
  wait "$run"
  status=$?
}
# What every stopped run must show: all recorded processes gone, the lines
# given said, and no shell text. Arguments: patterns of lines the output must
# have.
check_gone_and_said() {
  local left line
  left=$(leftovers | paste -sd " ")
  [[ -z "$left" ]] || { fail "processes of the run still alive: $left"; return 1; }
  for line in "$@"; do
    grep -q "^online-e2e: $line" "$scratch/out" || { fail "no line \"$line\""; return 1; }
  done
  if grep -Eq 'failed at line|Bad file descriptor|line [0-9]+:|Terminated|Hangup' \
    "$scratch/out"; then
    fail "shell text in the output"; return 1
  fi
}
# The same, and the work folder kept, named and complete. Arguments: how the
# folder's line says the run ended, then patterns of lines the output must
# have.
check_stopped() {
  local ended=$1 kept
  shift
  check_gone_and_said "$@" || return
  kept=$(sed -n "s/^online-e2e: the run $ended; its work folder is kept: \([^ ]*\) .*/\1/p" \
    "$scratch/out")
  [[ -n "$kept" && "$kept" == "$tmp"/td-online-e2e.* && -f "$kept/host/walk.script" ]] ||
    { fail "the work folder was not kept and named"; return; }
  echo "ok ($label): exit $status, ${elapsed_ms} ms, kept $kept"
}

case "$which" in
  signals)
    # label|signal|sent to the script's process group or the script|exit status
    cases=("Ctrl-C|INT|group|130" "SIGTERM|TERM|script|143" "SIGHUP|HUP|script|129")
    for n in "${!cases[@]}"; do
      IFS='|' read -r label signal target expected <<<"${cases[n]}"
      start_run "$n" --timeout 120
      end=$(($(now_ms) + 20000))
      while [[ $(grep -c '^game ' "$pids" 2>/dev/null) -lt 2 ]] && alive "$run" &&
        (($(now_ms) < end)); do
        sleep 0.05
      done
      # The run is under way: both games and the services are started.
      sent=$(now_ms)
      if [[ $target == group ]]; then kill -s "$signal" -- "-$run"; else kill -s "$signal" "$run"; fi
      if ! await_end 10; then
        fail "the script did not stop within 10 s of SIG$signal"; continue
      fi
      elapsed_ms=$(($(now_ms) - sent))
      if [[ $status != "$expected" ]]; then
        fail "exit status $status, not $expected"; continue
      fi
      ((elapsed_ms <= 5000)) || { fail "stopping took $elapsed_ms ms"; continue; }
      [[ $(grep -c '^game ' "$pids") -eq 2 ]] || { fail "the games were not both started"; continue; }
      check_stopped "was stopped" "stopped by .*SIG$signal"
    done
    ;;
  time-limit)
    # Time enough for the stand-ins' run to be under way on a loaded machine.
    label="a run past its --timeout 5"
    start_run 0 --timeout 5
    sent=$(now_ms)
    if ! await_end 20; then
      fail "the script did not stop within 20 s"
    elif [[ $status == 0 ]]; then
      elapsed_ms=$(($(now_ms) - sent))
      fail "exit status 0"
    else
      elapsed_ms=$(($(now_ms) - sent))
      check_stopped failed "the time limit of 5 s ran out while " \
        "still running then: .*the services"
    fi
    ;;
  long-steps)
    # A copy of the script with no build folder beside it (it builds in
    # build/release there: a configuration first, then the build), one whose
    # build/release was configured (the build only), and a build folder
    # whose games exit at once with a checksum log each and whose comparer
    # takes its time.
    for copy in fresh configured; do
      mkdir -p "$scratch/$copy/scripts"
      cp -r "$root/scripts/online-e2e.sh" "$root/scripts/online-e2e" "$scratch/$copy/scripts/"
    done
    mkdir -p "$scratch/configured/build/release"
    touch "$scratch/configured/build/release/CMakeCache.txt"
    sleeper cmake "$scratch/bin/cmake"
    cp -r "$scratch/build" "$scratch/comparing"
    cat >"$scratch/comparing/TarvekDoravev" <<'EOF'
#!/usr/bin/env bash
while (($#)); do [[ $1 == --checksum-log ]] && echo "1 2a" >"$2"; shift; done
EOF
    sleeper compare "$scratch/comparing/td-checksum-compare"
    # label|signal|exit status|where the script runs (a copy, or the build
    # folder given)|the step's stand-in|what the script says it was doing
    n=0
    while IFS='|' read -r label signal expected where step doing; do
      n=$((n + 1))
      case $where in
        comparing) start_run "$n" --build "$scratch/comparing" ;;
        *) SCRIPT_ROOT="$scratch/$where" start_run "$n" ;;
      esac
      if ! await_started "$step"; then
        fail "the step never started"; continue
      fi
      sent=$(now_ms)
      kill -s "$signal" "$run"
      if ! await_end 10; then
        fail "the script did not stop within 10 s of SIG$signal"; continue
      fi
      elapsed_ms=$(($(now_ms) - sent))
      [[ $status == "$expected" ]] || { fail "exit status $status, not $expected"; continue; }
      ((elapsed_ms <= 5000)) || { fail "stopping took $elapsed_ms ms"; continue; }
      # The script's words come first.
      [[ $(head -n 1 "$scratch/out") == online-e2e:* ]] || { fail "shell text first"; continue; }
      if [[ $where == comparing ]]; then
        check_stopped "was stopped" "stopped by SIG$signal while $doing"
      elif check_gone_and_said "stopped by SIG$signal while $doing"; then
        echo "ok ($label): exit $status, ${elapsed_ms} ms"
      fi
    done <<'EOF'
SIGTERM during the configuration|TERM|143|fresh|cmake|configuring the build
SIGTERM during the build|TERM|143|configured|cmake|building
SIGHUP during the build|HUP|129|configured|cmake|building
SIGTERM during the comparison|TERM|143|comparing|compare|comparing the settled frames
EOF
    ;;
  *) echo "unknown case $which"; exit 2 ;;
esac
exit $((failures > 0))
