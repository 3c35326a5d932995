#!/usr/bin/env bash
# Online play on one machine, for testing and for trying it out: starts the
# loopback services (when built), the UDP impairment relay and two game
# processes under Xvfb, each with its own writable folder holding synthetic
# ROM sets and placeholder resources, drives both through the menus with the
# --script files in scripts/online-e2e/, compares their checksum logs and
# prints what the games logged about the match.
#
#   scripts/online-e2e.sh [--build DIR] [--work DIR] [--timeout S]
#                         [--latency MS] [--loss R] [--reorder R] [--seed N]
#                         [--cut-at MS --cut-for MS]
#
# Everything listens on 127.0.0.1 only. Every process is bounded by
# --timeout (default 240 s) and stopped when the script ends. Exit status 0
# when both games exit 0 and no confirmed frame differs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/dev"
work=""
timeout_s=240
relay_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --latency|--loss|--reorder|--seed|--jitter|--duplicate|--cut-at|--cut-for)
      relay_args+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "online-e2e: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ "$timeout_s" =~ ^[0-9]+$ ]] || { echo "online-e2e: --timeout needs seconds" >&2; exit 2; }

find_tool() {
  local found
  found=$(find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1)
  echo "$found"
}
game=$(find_tool TarvekDoravev)
romkit=$(find_tool td-romkit)
reskit=$(find_tool td-reskit)
relay=$(find_tool td-udp-relay)
compare=$(find_tool td-checksum-compare)
services=$(find_tool td-loopback-services)
for tool in game romkit reskit relay compare; do
  if [[ -z "${!tool}" ]]; then echo "online-e2e: $tool is not built under $build" >&2; exit 2; fi
done
command -v xvfb-run >/dev/null || { echo "online-e2e: xvfb-run is needed" >&2; exit 2; }

if [[ -z "$work" ]]; then work=$(mktemp -d /tmp/td-online-e2e.XXXXXX); fi
mkdir -p "$work/artifacts"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The loopback services write the client settings the games read.
if [[ -n "$services" ]]; then
  timeout "$timeout_s" "$services" --folder "$work/services" >"$work/services.log" 2>&1 &
  pids+=($!)
  echo "online-e2e: loopback services started (log $work/services.log)"
else
  echo "online-e2e: td-loopback-services is not built; the games start without online services"
fi

# The relay between the two games' peers. Until the games' peer ports are
# known from the services it relays to a placeholder port of its own choosing.
coproc RELAY { exec timeout "$timeout_s" "$relay" --target 127.0.0.1:9 "${relay_args[@]}" --duration "$timeout_s"; }
pids+=("$RELAY_PID")
read -r -t 10 relay_line <&"${RELAY[0]}" || { echo "online-e2e: the relay did not start" >&2; exit 1; }
echo "online-e2e: relay $relay_line"

prepare_player() {
  local name=$1 folder="$work/$1"
  mkdir -p "$folder"
  "$romkit" "$folder" >/dev/null
  "$reskit" "$folder" >/dev/null
  sed "s|@ARTIFACTS@|$work/artifacts|g" "$here/online-e2e/$name.script" >"$folder/walk.script"
}
prepare_player host
prepare_player guest

run_player() {
  local name=$1 folder="$work/$1"
  timeout "$timeout_s" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$game" --data-dir "$folder" --size 1024x768 --script "$folder/walk.script" \
    --checksum-log "$folder/checksums.log" >"$folder/game.log" 2>&1
}
run_player host & host_pid=$!
pids+=("$host_pid")
run_player guest & guest_pid=$!
pids+=("$guest_pid")
status=0
wait "$host_pid" || { echo "online-e2e: host exited $?" >&2; status=1; }
wait "$guest_pid" || { echo "online-e2e: guest exited $?" >&2; status=1; }
echo "quit" >&"${RELAY[1]}" 2>/dev/null || true

# The confirmed frames of both sides, when a match was played.
host_log="$work/host/checksums.log" guest_log="$work/guest/checksums.log"
if [[ -s "$host_log" && -s "$guest_log" ]]; then
  if ! "$compare" "$host_log" "$guest_log"; then status=1; fi
else
  echo "online-e2e: no match was played: no checksum logs to compare"
fi

# What each game logged about the match.
for name in host guest; do
  echo "== $name"
  for key in latency rollbacks "deepest rollback" "stall frames" "time-sync waits" "frame-time p99"; do
    line=$(grep -i -m 1 "$key" "$work/$name/game.log" || true)
    echo "  $key: ${line:-not logged}"
  done
done
echo "online-e2e: artefacts in $work/artifacts"
exit "$status"
