#!/usr/bin/env bash
# Online play on one machine, for testing and for trying it out: starts the
# loopback services (web services, desktop service, multiplayer server with
# its facilitator and coordinator, the forwarder and the NAT-detection
# server), then two game processes under Xvfb, each with its own writable
# folder holding synthetic ROM sets and placeholder resources. Both are driven
# through the real menus by the --script files in scripts/online-e2e/: the
# host signs in with the store stand-in's ticket, the guest (no store) through
# the desktop service; the host opens a lobby, the guest finds it in the
# browser and joins, the host starts, both play. The peers' link goes through
# the services' forwarder, which carries the impairments given here (latency,
# jitter, loss, duplication, reordering; seeded) and can cut the link.
# Afterwards the script compares the two processes' checksum logs of settled
# frames and prints the figures each game logged about the match.
#
#   scripts/online-e2e.sh [--build DIR] [--work DIR] [--keep] [--timeout S]
#       [--game 1|2|3] [--frames N]
#       [--scenario play|cut-resume|cut-disconnect|cut-at-start|guest-leaves]
#       [--cut-for MS] [--latency MS] [--jitter MS] [--loss R] [--duplicate R]
#       [--reorder R] [--seed N]
#
# The build folder: --build DIR, else build/test when it holds every program
# the run needs (scripts/test.sh makes it), else build/release (scripts/run.sh
# makes it), where the script builds what is missing (the game, the two kits,
# the loopback services and the checksum comparer; CMAKE_BUILD_PARALLEL_LEVEL
# caps the build's jobs).
#
# Scenarios: play (default): both play --frames frames, then the guest quits
# from the pause menu; the host sees the disconnect popup and leaves; both
# return to the main menu and exit. cut-resume: the same with the link cut
# for --cut-for ms (default 3000) once the match runs; play resumes.
# cut-disconnect: the link is cut for --cut-for ms (default 10000) once the
# match runs; both show the wait popup, then the disconnect popup, and leave
# to the main menu.
# Scenarios in which the match never begins (so that the start takes a few
# seconds, --latency defaults to 250 ms in the first, 500 ms in the second):
# cut-at-start: the link is cut for --cut-for ms (default 12000, longer than
# the games' disconnect time) from just after the host's START (once the
# guest has heard of it), before the rollback sync completes; both games show
# the wait popup, then the disconnect popup, and leave to the main menu.
# guest-leaves: the guest leaves from its wait popup right after the start
# (back to the main menu, out of the lobby); the host shows the disconnect
# popup and leaves. No frame of such a match may settle.
#
# The work folder (--work DIR, else a new td-online-e2e.XXXXXX under $TMPDIR,
# default /tmp) holds each game's folder, logs and checksum log, and the
# screenshots in artifacts/. A temporary one is removed when the run passes
# unless --keep is given; a run that fails or is stopped keeps it and says
# where it is; a folder given with --work is kept. A run records what it
# makes there in .online-e2e-run; a later run in the same folder replaces
# those entries and leaves everything else. A folder that takes no new
# entries, or that holds a host/, guest/ or services.* which no run
# recorded, is refused before anything starts.
#
# Bounds, checked before anything starts: --frames 1 to 216000 (an hour of
# play at 60 frames a second), --timeout 1 to 14400 s, --cut-for 1 to
# 300000 ms; the services' own for the impairments: --latency and --jitter 0
# to 60000 ms (--latency at most 29850 in cut-at-start, whose cut the
# services delay by twice the latency plus 300 ms, 60000 ms at most),
# --loss, --duplicate and --reorder a rate from 0 to 1 (a decimal number
# such as 0.05, at most 9 places), --seed 0 to 4294967295. Numbers count by
# value: leading zeros are allowed.
#
# Everything listens on 127.0.0.1 only. The whole run (after any build the
# script does first) is bounded by --timeout (default 240 s): when that runs
# out, the script says so and what was still running, stops every process it
# started and exits 124. Ctrl-C, SIGTERM and SIGHUP stop the run the same way
# at once, in any step, the build too (exit 130, 143 and 129). Exit status 0
# when both games exit 0, the settled frames of both agree and (play and
# cut-resume) at least --frames frames settled, or (cut-at-start and
# guest-leaves) none did and the games ended the match before it began; 2
# for a bad option, a work folder that cannot be used or a missing program;
# 1 for any other failure, which the script names.
set -euo pipefail
# What the script is doing, for the messages that say why it stopped.
doing="reading its options"
# Every failure the script expects is said in words where it happens; this
# catches only a fault of the script itself (one line, from the main shell).
set -E
trap 'unexpected_failure $? $LINENO' ERR
unexpected_failure() {
  [[ $BASHPID == "$$" ]] || return 0
  echo "online-e2e: stopped by an unexpected failure (status $1, script line $2) while $doing" >&2
}
refuse() {
  echo "online-e2e: $*" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=""
work=""
keep=0
timeout_s=240
game=1
frames=2000
scenario=play
cut_for=""
impairments=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --keep) keep=1; shift; continue ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    --build|--work|--timeout|--game|--frames|--scenario|--cut-for|--latency|--jitter|--loss|\
    --duplicate|--reorder|--seed)
      [[ $# -ge 2 && -n $2 ]] || refuse "$1 needs a value" ;;
    *) refuse "unknown option $1" ;;
  esac
  case "$1" in
    --build) build=$2 ;;
    --work) work=$2 ;;
    --timeout) timeout_s=$2 ;;
    --game) game=$2 ;;
    --frames) frames=$2 ;;
    --scenario) scenario=$2 ;;
    --cut-for) cut_for=$2 ;;
    *) impairments+=("$1" "$2") ;;
  esac
  shift 2
done
# A whole number within its bounds, by value (leading zeros do not count),
# in `number`. The digits are checked before any arithmetic, so that no
# number overflows on its way to the check: every bound here has fewer than
# 18 digits.
bounded() {
  local option=$1 value=$2 low=$3 high=$4 unit=$5
  if [[ $value =~ ^0*([0-9]{1,18})$ ]] &&
    ((10#${BASH_REMATCH[1]} >= low && 10#${BASH_REMATCH[1]} <= high)); then
    number=$((10#${BASH_REMATCH[1]}))
  else
    refuse "$option takes $unit from $low to $high, not '$value'"
  fi
}
# A rate from 0 to 1: a decimal number with at most 9 places, trailing zeros
# aside. The places are bounded so that no rate the services are given is
# too small for them to read (they refuse one that underflows a double).
rate() {
  local option=$1 value=$2 whole="" places=""
  if [[ $value =~ ^0*([0-9]*)(\.([0-9]*))?$ ]]; then
    whole=${BASH_REMATCH[1]} places=${BASH_REMATCH[3]}
    places=${places%"${places##*[!0]}"}
    if [[ $value == *[0-9]* ]] && ((${#places} <= 9)) &&
      [[ -z $whole || ($whole == 1 && -z $places) ]]; then
      return 0
    fi
  fi
  refuse "$option takes a rate from 0 to 1 (a decimal number such as 0.05, at most 9" \
    "places), not '$value'"
}
bounded --frames "$frames" 1 216000 "a number of frames (an hour of play at most)"
frames=$number
bounded --timeout "$timeout_s" 1 14400 "a number of seconds"
timeout_s=$number
[[ "$game" =~ ^[123]$ ]] || refuse "--game is 1, 2 or 3"
latency_given=0
for option in "${impairments[@]}"; do [[ $option == --latency ]] && latency_given=1; done
never_begins=0
case "$scenario" in
  play) ;;
  cut-resume) cut_for=${cut_for:-3000} ;;
  cut-disconnect) cut_for=${cut_for:-10000} ;;
  cut-at-start)
    never_begins=1
    cut_for=${cut_for:-12000}
    ((latency_given)) || impairments+=(--latency 250) ;;
  guest-leaves)
    never_begins=1
    ((latency_given)) || impairments+=(--latency 500) ;;
  *) refuse "unknown scenario $scenario" ;;
esac
if [[ -n "$cut_for" ]]; then
  bounded --cut-for "$cut_for" 1 300000 "a number of milliseconds"
  cut_for=$number
fi
# The impairments within the bounds the services apply, which would
# otherwise refuse one only after the ROM sets are written, with their usage
# alone (tests/support/services/LoopbackServicesMain.cpp: kMaxDelayMs for
# --latency and --jitter, a 32-bit --seed, and relay::parseRate in
# tests/support/relay/ImpairmentQueue.cpp for the rates). Whole numbers go
# on by value.
checked=()
latency=250
for ((i = 0; i < ${#impairments[@]}; i += 2)); do
  option=${impairments[i]} value=${impairments[i + 1]}
  case "$option" in
    --latency|--jitter)
      bounded "$option" "$value" 0 60000 "a number of milliseconds"
      value=$number
      [[ $option == --jitter ]] || latency=$value ;;
    --seed) bounded --seed "$value" 0 4294967295 "a whole number"; value=$number ;;
    *) rate "$option" "$value" ;;
  esac
  checked+=("$option" "$value")
done
impairments=("${checked[@]}")
# The cut from the start comes twice the latency plus 300 ms after the
# host's start; the services delay a cut by 60000 ms at most.
if [[ $scenario == cut-at-start ]] && ((2 * latency + 300 > 60000)); then
  refuse "--latency in scenario cut-at-start is at most 29850 ms (the cut comes twice the" \
    "latency plus 300 ms after the start, and the services delay a cut by 60000 ms at most)," \
    "not $latency"
fi

# The processes of the run: each runs under `timeout` in a process group of
# its own (the pid is the group's id), so that stopping the run reaches
# everything it started, a game's X server or a compiler of the build too.
# None runs in the foreground: the script waits for them with `wait` or in
# its own loops, so that a signal's trap stops the run at once rather than
# when the command ends. Their own bound lies past the run's time limit,
# which is the one the script says; it only matters when the script itself
# is killed. The standard input is the one the call gives (a command started
# with & would read /dev/null otherwise).
procs=()
names=()
launch() {
  local name=$1
  shift
  timeout --kill-after=5 $((timeout_s + 30)) "$@" <&0 &
  procs+=("$!")
  names+=("$name")
}
# The same for a step of the build, which comes before the run's time limit
# and has no bound of its own (a duration of 0 sets none); its exit status in
# `ended_status`.
build_step() {
  local name=$1
  shift
  timeout 0 "$@" <&0 &
  procs+=("$!")
  names+=("$name")
  reap "$!"
}
# A process of this run that has not ended: a child of this shell, not a
# zombie (a pid that was reused by then belongs to another parent).
ours() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # After the name in parentheses: the state, then the parent's pid.
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]] && stat=${stat#* } && [[ ${stat%% *} == "$$" ]]
}
# The first live process (not a zombie) in the run's process groups.
live_in_groups() {
  ps -eo pgid=,stat= |
    awk -v groups=" ${procs[*]} " 'index(groups, " " $1 " ") && $2 !~ /^Z/ { print; exit }'
}
# Waits for a process of the run to end and forgets it; its exit status in
# `ended_status`.
reap() {
  local i
  ended_status=0
  wait "$1" 2>/dev/null || ended_status=$?
  for i in "${!procs[@]}"; do
    [[ ${procs[i]} == "$1" ]] && unset 'procs[i]' 'names[i]'
  done
  return 0
}
# Stops every process group of the run at once: SIGTERM (the X server
# removes its lock, a game ends as when its window closes), SIGKILL for
# whatever is left 3 s later.
stop_all() {
  ((${#procs[@]})) || return 0
  local pid tries
  for pid in "${procs[@]}"; do kill -TERM -- "-$pid" "$pid" 2>/dev/null || true; done
  for ((tries = 0; tries < 30; ++tries)); do
    [[ -n "$(live_in_groups)" ]] || break
    sleep 0.1 || true
  done
  if [[ -n "$(live_in_groups)" ]]; then
    for pid in "${procs[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  fi
  for pid in "${procs[@]}"; do reap "$pid"; done
}
# What an exit status says, in words.
exit_words() {
  if (($1 == 124)); then
    echo "outlived its own time bound and was stopped"
  elif (($1 > 128)); then
    echo "was ended by signal SIG$(kill -l "$1" 2>/dev/null || echo $(($1 - 128)))"
  else
    echo "exited with status $1"
  fi
}

# The run's time limit, checked wherever the script waits: microseconds.
clock() { now=${EPOCHREALTIME//[!0-9]/}; }
deadline=""
check_time() {
  [[ -n "$deadline" ]] || return 0
  clock
  ((now < deadline)) || time_up
}
# Checks the time limit every 0.2 s for SECONDS.
pause() {
  local end
  clock
  end=$((now + $1 * 1000000))
  while clock && ((now < end)); do
    check_time
    sleep 0.2 || true
  done
}
# Waits for the given processes of the run to end.
await() {
  local pid
  for pid in "$@"; do
    while ours "$pid"; do
      check_time
      sleep 0.2 || true
    done
  done
}
# The settled frames of the match so far, when the games are running.
progress() {
  local name count counts=""
  [[ -n "${guest_pid:-}" ]] || return 0
  for name in host guest; do
    count=$( (wc -l <"$work/$name/checksums.log") 2>/dev/null || echo 0)
    counts+="${counts:+, }$name ${count// /}"
  done
  echo "; frames of the match settled so far: $counts"
}
time_up() {
  trap '' INT TERM HUP
  local i running=""
  for i in "${!procs[@]}"; do
    ours "${procs[i]}" && running+="${running:+, }${names[i]}"
  done
  echo "online-e2e: the time limit of $timeout_s s ran out while $doing$(progress)" >&2
  echo "online-e2e: still running then: ${running:-nothing}; stopping the run" >&2
  exit 124
}
stopped_by=""
stop_signal() {
  trap '' INT TERM HUP
  stopped_by=$1
  echo "online-e2e: stopped by $1 while $doing$(progress); stopping the run" >&2 || true
  exit "$2"
}
trap 'stop_signal "Ctrl-C (SIGINT)" 130' INT
trap 'stop_signal SIGTERM 143' TERM
trap 'stop_signal SIGHUP 129' HUP
work_made=0
temporary=0
own_dir=""
finish() {
  local exit_status=$?
  trap '' INT TERM HUP
  stop_all
  [[ -z "$own_dir" ]] || rm -rf "$own_dir"
  ((work_made)) || return 0
  # A temporary work folder (some 50 MB) goes with a run that passed unless
  # kept; a failed or stopped run leaves it, with both games' logs and
  # screenshots.
  local contents="(each game's game.log in host/ and guest/, the services' in services.err,"
  contents+=" screenshots in artifacts/)"
  if [[ -n "$stopped_by" ]]; then
    echo "online-e2e: the run was stopped; its work folder is kept: $work $contents" >&2
  elif ((exit_status != 0)); then
    echo "online-e2e: the run failed; its work folder is kept: $work $contents" >&2
  elif ((temporary && !keep)); then
    rm -rf "$work"
    echo "online-e2e: work folder $work removed (--keep or --work DIR keeps it)"
  fi
}
trap finish EXIT

# The work folder, checked before anything starts (the build included). A
# run writes only the entries it records in the folder's record; a later run
# there replaces those and leaves whatever else the folder holds. Without a
# record, an entry a run would write over is someone else's.
doing="checking the work folder"
record=.online-e2e-run
own_entries=(host guest services.env services.err services.in services.out)
# The entries an earlier run recorded, replaced when this one makes the folder.
earlier=()
# Whether a folder takes new entries: one is made and removed (the
# permission bits would pass a read-only file system, and any folder for
# root).
takes_entries() {
  local probe
  probe=$(mktemp -d "$1/.online-e2e-probe.XXXXXX" 2>/dev/null) && rmdir "$probe"
}
# A name a run records: its own entries and its screenshots, nothing else
# (the record is a file anyone may have changed).
own_entry() {
  local entry
  for entry in "${own_entries[@]}"; do [[ $1 == "$entry" ]] && return 0; done
  [[ $1 =~ ^artifacts/[A-Za-z0-9][A-Za-z0-9._-]*\.png$ ]]
}
tmp=${TMPDIR:-/tmp}
[[ -d $tmp ]] && takes_entries "$tmp" ||
  refuse "the folder for temporary files $tmp takes no new entries (TMPDIR names it)"
if [[ -z "$work" ]]; then
  :
elif [[ ! -e $work && ! -L $work ]]; then
  # Made with its parents: the nearest folder that exists takes them.
  parent=$(dirname -- "$work")
  while [[ ! -e $parent && ! -L $parent ]]; do parent=$(dirname -- "$parent"); done
  [[ -d $parent ]] && takes_entries "$parent" ||
    refuse "cannot make the work folder $work: $parent takes no new entries"
else
  [[ -d $work ]] || refuse "the work folder $work is not a folder"
  takes_entries "$work" || refuse "the work folder $work takes no new entries"
  if [[ -e $work/artifacts || -L $work/artifacts ]]; then
    [[ -d $work/artifacts ]] && takes_entries "$work/artifacts" ||
      refuse "the work folder's artifacts/ ($work/artifacts) takes no new entries"
  fi
  if [[ -e $work/$record ]]; then
    # A run's record is a few dozen short lines.
    [[ -f $work/$record && -r $work/$record ]] && (($(wc -c <"$work/$record") <= 65536)) ||
      refuse "the work folder's record $work/$record cannot be read, or is larger than a" \
        "run's (64 KiB)"
    while IFS= read -r line || [[ -n $line ]]; do
      [[ -z $line || $line == "#"* ]] && continue
      own_entry "$line" || refuse "the work folder's record $work/$record names '$line'," \
        "which is no entry of a run (remove the record to use the folder)"
      earlier+=("$line")
    done <"$work/$record"
  else
    for entry in "${own_entries[@]}"; do
      if [[ -e $work/$entry || -L $work/$entry ]]; then
        refuse "the work folder $work holds $entry, which no run recorded as its own (no" \
          "$record there): give another folder, or move $entry out of it"
      fi
    done
  fi
fi

# The programs, by name, under a build folder (empty when missing).
doing="looking for the programs"
programs=(TarvekDoravev td-romkit td-reskit td-loopback-services td-checksum-compare)
find_tool() {
  [[ -d "$1" ]] || return 0
  find "$1" -type f -name "$2" -perm -u+x 2>/dev/null | head -n 1 || true
}
has_all() {
  local name
  for name in "${programs[@]}"; do [[ -n "$(find_tool "$1" "$name")" ]] || return 1; done
}
if [[ -z "$build" ]]; then
  if has_all "$root/build/test"; then
    build="$root/build/test"
  else
    build="$root/build/release"
    if ! has_all "$build"; then
      echo "online-e2e: building ${programs[*]} in $build (Release, as scripts/run.sh does)"
      if [[ ! -f "$build/CMakeCache.txt" ]]; then
        doing="configuring the build in $build (cmake)"
        build_step "cmake's configuration of $build" \
          cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release </dev/null >/dev/null
        ((ended_status == 0)) || refuse "cmake could not configure $build"
      fi
      doing="building ${programs[*]} in $build"
      build_step "the build in $build" cmake --build "$build" --target "${programs[@]}" </dev/null
      ((ended_status == 0)) || refuse "the build in $build failed"
    fi
  fi
fi
[[ -d "$build" ]] || refuse "no build folder $build"
game_exe=$(find_tool "$build" TarvekDoravev)
romkit=$(find_tool "$build" td-romkit)
reskit=$(find_tool "$build" td-reskit)
services=$(find_tool "$build" td-loopback-services)
compare=$(find_tool "$build" td-checksum-compare)
for tool in game_exe romkit reskit services compare; do
  if [[ -z "${!tool}" ]]; then
    refuse "$tool is not built under $build (build it with: cmake --build $build" \
      "--target ${programs[*]})"
  fi
done
echo "online-e2e: programs from $build"
command -v xvfb-run >/dev/null || refuse "xvfb-run is needed"
command -v ps >/dev/null || refuse "ps (procps) is needed"

# The run's time starts here, after any build.
clock
deadline=$((now + timeout_s * 1000000))
doing="making the work folder"
if [[ -z "$work" ]]; then
  work=$(mktemp -d "$tmp/td-online-e2e.XXXXXX") || refuse "cannot make a work folder under $tmp"
  temporary=1
fi
mkdir -p "$work/artifacts" 2>/dev/null || refuse "cannot make the work folder $work"
for entry in "${earlier[@]}"; do
  rm -rf -- "${work:?}/$entry" 2>/dev/null ||
    refuse "cannot remove $work/$entry, which an earlier run in the work folder left"
done
# Recorded before any of them is written, so that a run that fails or is
# stopped leaves a folder the next run can use; the screenshots are added
# with the step files that name them.
{
  echo "# What scripts/online-e2e.sh wrote here; its next run in this folder replaces it."
  printf '%s\n' "${own_entries[@]}"
} >"$work/$record" 2>/dev/null || refuse "cannot write $work/$record"
work_made=1
# A folder of the script's own that goes when the script ends, however it
# ends: the games' X authority files (xvfb-run's own would stay behind when a
# run is stopped; the work folder's path may hold spaces, which xvfb-run
# does not take) and the comparison's answer.
own_dir=$(mktemp -d "$tmp/td-online-e2e-own.XXXXXX") || refuse "cannot make a folder under $tmp"

# Each player's folder: ROM sets, resources, and (the host) a store whose
# ticket secret the services know, so that its tickets sign the host in.
doing="writing each player's ROM sets and resources"
kits=()
for name in host guest; do
  mkdir -p "$work/$name"
  launch "td-romkit for the $name" "$romkit" "$work/$name" </dev/null >/dev/null
  kits+=("${procs[-1]}")
  launch "td-reskit for the $name" "$reskit" "$work/$name" </dev/null >/dev/null
  kits+=("${procs[-1]}")
done
await "${kits[@]}"
for pid in "${kits[@]}"; do
  for i in "${!procs[@]}"; do [[ ${procs[i]} == "$pid" ]] && kit=${names[i]}; done
  reap "$pid"
  if ((ended_status != 0)); then
    echo "online-e2e: $kit could not write its files under $work ($(exit_words "$ended_status"))" >&2
    exit 1
  fi
done
mkdir -p "$work/host/steam"
(umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$work/host/steam/ticket_secret")

# The services; their standard input takes "cut MS" lines, their standard
# output answers. Both go through named pipes that this script holds open
# for reading and writing, so that neither blocks nor fails once the
# services have ended.
doing="starting the loopback services"
mkfifo "$work/services.in" "$work/services.out"
exec {services_in}<>"$work/services.in" {services_out}<>"$work/services.out"
launch "the services" "$services" --env-file "$work/services.env" \
  --steam-ticket-secret "$work/host/steam/ticket_secret" --proxy-only "${impairments[@]}" \
  <"$work/services.in" >"$work/services.out" 2>"$work/services.err"
services_pid=${procs[-1]}
# The services' next line of output in `said`; fails after SECONDS or once
# the services have ended without one. A read that times out keeps what it
# had read of a line, which the next one completes.
services_line() {
  local end line
  clock
  end=$((now + $1 * 1000000))
  said=""
  while :; do
    if IFS= read -r -t 0.2 -u "$services_out" line; then
      said+=$line
      return 0
    fi
    said+=$line
    check_time
    clock
    if ((now >= end)) || ! ours "$services_pid"; then break; fi
  done
  IFS= read -r -t 0.2 -u "$services_out" line && said+=$line
}
if ! services_line 20; then
  if ours "$services_pid"; then
    echo "online-e2e: the services did not start within 20 s" >&2
  else
    reap "$services_pid"
    echo "online-e2e: the services did not start: td-loopback-services" \
      "$(exit_words "$ended_status")" >&2
  fi
  cat "$work/services.err" >&2
  exit 1
fi
echo "online-e2e: services $said (impairments: ${impairments[*]:-none})"

# The match's steps of one side. Inputs in a fixed pattern of the arrows and
# the attack button, about `count` frames of them from match frame `at`,
# paced by the match's frames: on a loaded machine the menu thread (the
# script's) falls behind the emulator thread, and a pattern timed in menu
# frames would run the match far past --frames (into the game's own game
# over) before the guest quits, or past a cut's wait popup before the script
# looks for it. A lagging script catches up instead.
inputs() {
  awk -v count="$1" -v first="$2" -v second="$3" -v at="$4" 'BEGIN {
    for (done_frames = 0; done_frames < count; done_frames += 66) {
      printf "hold %s\nmatch-frames %d 3600\nrelease %s\npress Left Ctrl\n", first, at + 24, first
      printf "match-frames %d 3600\nhold %s\nmatch-frames %d 3600\n", at + 36, second, at + 52
      printf "release %s\npress Left Ctrl\nmatch-frames %d 3600\n", second, at + 66
      at += 66
    }
  }'
}
# The disconnect popup's button asks to confirm the quit; yes is on the left.
leave_after_disconnect() {
  printf 'press Left Ctrl\nscreen quit-confirm 600\npress Left\npress Left Ctrl\n'
}
match_steps() {
  local side=$1
  local first=Right second=Left
  [[ $side == guest ]] && first=Left second=Right
  case "$scenario" in
    cut-at-start)
      # Both wait for the start until the disconnect time has passed, then
      # show the notice.
      echo "screen wait-popup 2400"
      echo "screenshot @ARTIFACTS@/$side-wait.png"
      echo "screen disconnect-popup 3600"
      echo "screenshot @ARTIFACTS@/$side-disconnected.png"
      leave_after_disconnect
      return ;;
    guest-leaves)
      if [[ $side == guest ]]; then
        # Leaves from the wait popup before the start completes: back to the
        # main menu, which leaves the lobby.
        echo "screen wait-popup 2400"
        echo "screenshot @ARTIFACTS@/guest-wait.png"
        printf 'press Left Ctrl\nscreen quit-confirm 600\npress Left\npress Left Ctrl\n'
      else
        echo "screen disconnect-popup 3600"
        echo "screenshot @ARTIFACTS@/host-disconnected.png"
        leave_after_disconnect
      fi
      return ;;
  esac
  # The guest waits for the host's start (its browser, its join and the
  # start make it the slower one).
  if [[ $side == guest ]]; then echo "screen in-game 4800"; else echo "screen in-game 2400"; fi
  echo "wait 60"
  echo "screenshot @ARTIFACTS@/$side-match.png"
  case "$scenario" in
    play|cut-resume)
      if [[ $side == guest ]]; then
        inputs "$frames" "$first" "$second" 60
        # Frames the game spends waiting for the other side do not advance
        # the match: it plays on until enough have (a few past --frames, so
        # that --frames of them have settled).
        printf 'match-frames %d %d\n' $((frames + 30)) $((frames * 3 + 1800))
        printf 'press Escape\nscreen pause-menu 600\npress Down\npress Down\npress Left Ctrl\n'
        printf 'screen quit-confirm 600\npress Left\npress Left Ctrl\n'
        # Stays a while so that its "quit" reaches the host before the
        # process ends.
        printf 'screen main-menu 1800\nwait 300\n'
      else
        # The host stops its inputs first and waits for the guest to leave.
        inputs $((frames > 300 ? frames - 300 : 0)) "$first" "$second" 60
        printf 'screen disconnect-popup %d\n' $((frames * 4 + 3600))
        echo "screenshot @ARTIFACTS@/host-other-left.png"
        leave_after_disconnect
      fi
      ;;
    cut-disconnect)
      # Inputs up to match frame 258, before the cut (at 300 settled frames
      # of the host): the match stalls from the cut on, so both scripts are
      # looking for the wait popup when it comes.
      inputs 180 "$first" "$second" 60
      echo "screen wait-popup 3600"
      echo "screenshot @ARTIFACTS@/$side-wait.png"
      echo "screen disconnect-popup 3600"
      echo "screenshot @ARTIFACTS@/$side-disconnected.png"
      leave_after_disconnect
      ;;
  esac
}
# The side's step file: its walk through the menus with the @NAMES@ filled
# in (the match's steps from a file, as they run to thousands of lines).
write_script() {
  local side=$1 keys="" i
  for ((i = 1; i < game; ++i)); do keys+="press Right"$'\n'; done
  match_steps "$side" >"$work/$side/match.steps"
  GAME_KEYS=${keys%$'\n'} MATCH_STEPS="$work/$side/match.steps" ARTIFACTS="$work/artifacts" \
    START_WAIT=$start_wait awk '
    function swap(text, name, value,   out, at) {
      out = ""
      while ((at = index(text, name)) > 0) {
        out = out substr(text, 1, at - 1) value
        text = substr(text, at + length(name))
      }
      return out text
    }
    function put(line) {
      print swap(swap(line, "@ARTIFACTS@", ENVIRON["ARTIFACTS"]), "@START_WAIT@",
                 ENVIRON["START_WAIT"])
    }
    $0 == "@GAME_KEYS@" { if (ENVIRON["GAME_KEYS"] != "") print ENVIRON["GAME_KEYS"]; next }
    $0 == "@MATCH@" {
      while ((getline line < ENVIRON["MATCH_STEPS"]) > 0) put(line)
      next
    }
    { put($0) }' "$here/online-e2e/$side.script" >"$work/$side/walk.script"
}
# The host starts 3 s after its room shows the guest, which it does once the
# server has the guest in; the guest is in its room only once its connection
# with the host stands, which over an impaired link (through the forwarder)
# takes round trips and may need a second attempt: 10 s then.
doing="writing the games' step files"
start_wait=180
for ((i = 0; i < ${#impairments[@]}; i += 2)); do
  [[ ${impairments[i]} != --seed ]] && start_wait=600
done
write_script host
write_script guest
sed -n 's|^screenshot .*/artifacts/\([^/]*\)$|artifacts/\1|p' "$work/host/walk.script" \
  "$work/guest/walk.script" >>"$work/$record"

# Both games read the services' settings and keep their own settings and
# saves in their folder's home/; the guest runs without a store (its store
# folder cannot be opened), so it signs in through the desktop service.
set -a
# shellcheck disable=SC1091
. "$work/services.env"
set +a
if [[ -z "${TD_LOOPBACK_CLIENT_ID:-}" || -z "${TD_LOOPBACK_CLIENT_SECRET:-}" ]]; then
  echo "online-e2e: the services' settings ($work/services.env) lack the client's id or secret" >&2
  exit 1
fi
export TD_ZENTRA_CLIENT_ID=$TD_LOOPBACK_CLIENT_ID TD_ZENTRA_CLIENT_SECRET=$TD_LOOPBACK_CLIENT_SECRET
# A silent other player ends the match after this long (the game's own is
# 300,000 ms): 8 s, past the 5 s after which the wait popup shows.
disconnect_ms=8000
# One game under its own X server.
run_player() {
  local name=$1 store=$2 folder="$work/$1"
  mkdir -p "$folder/home"
  launch "the $name's game" env XDG_DATA_HOME="$folder/home" TD_STEAM_STORE="$store" \
    xvfb-run -a -f "$own_dir/$name" -s "-screen 0 1280x1024x24" \
    "$game_exe" --data-dir "$folder" --size 1024x768 --script "$folder/walk.script" \
    --checksum-log "$folder/checksums.log" --netplay-disconnect-timeout "$disconnect_ms" \
    </dev/null >"$folder/game.log" 2>&1
}
doing="starting the games"
run_player host "$work/host/steam"
host_pid=${procs[-1]}
pause 1
run_player guest /dev/null/no-store
guest_pid=${procs[-1]}
doing="the two games were running (menus and match)"

# The cut from the start: armed now, made by the services once the host has
# started (after time enough for the news to reach the guest, well before the
# start's rollback sync can complete).
if [[ $scenario == cut-at-start ]]; then
  echo "cut-at-start $((2 * latency + 300)) $cut_for" >&"$services_in"
  services_line 10 || said="no answer"
  echo "online-e2e: link $said (delay and length in ms, from the host's start)"
fi

# The cut, once the match has run a while (300 settled frames on the host).
if [[ -n "$cut_for" && $scenario != cut-at-start ]]; then
  doing="the two games were running, before the cut at 300 settled frames of the host"
  settled=0
  while ours "$host_pid"; do
    settled=$( (wc -l <"$work/host/checksums.log") 2>/dev/null || echo 0)
    ((settled >= 300)) && break
    check_time
    sleep 0.2 || true
  done
  echo "cut $cut_for" >&"$services_in"
  services_line 10 || said="no answer"
  echo "online-e2e: link $said (at settled frame $settled)"
  doing="the two games were running (menus and match)"
fi

status=0
await "$host_pid" "$guest_pid"
for name in host guest; do
  pid_var=${name}_pid
  reap "${!pid_var}"
  if ((ended_status != 0)); then
    echo "online-e2e: the $name's game $(exit_words "$ended_status") (its log:" \
      "$work/$name/game.log)" >&2
    status=1
  fi
done
doing="checking the match"
if ours "$services_pid"; then
  echo "counts" >&"$services_in"
  services_line 5 && echo "online-e2e: forwarder $said"
fi

# The settled frames of both sides.
host_log="$work/host/checksums.log" guest_log="$work/guest/checksums.log"
began=0
[[ -s "$host_log" || -s "$guest_log" ]] && began=1
if ((never_begins)); then
  # The match must not have begun: no frame settled, and each game ended it
  # as one that never began (the disconnect popup, then the menus).
  for name in host guest; do
    if [[ -s "$work/$name/checksums.log" ]]; then
      echo "online-e2e: $name settled frames of a match that was never to begin" >&2
      status=1
    fi
    if grep -q "the online match ended before it began" "$work/$name/game.log"; then
      echo "online-e2e: $name ended the match before it began"
    else
      echo "online-e2e: $name did not end the match as one that never began" >&2
      status=1
    fi
  done
elif grep -q "the online match ended before it began" "$work/host/game.log" &&
  grep -q "the online match ended before it began" "$work/guest/game.log"; then
  # A link too bad for the start: each game gave up after its disconnect
  # time and showed the disconnect notice instead of a match.
  echo "online-e2e: the match never began: its start did not complete over this link" \
    "within the disconnect time; both games ended it with the disconnect notice" >&2
  status=1
elif [[ -s "$host_log" && -s "$guest_log" ]]; then
  # Long logs take a while: the comparison runs as the games did, within the
  # time limit and stopped with the run.
  doing="comparing the settled frames of both games"
  launch "the comparison of the checksum logs" "$compare" "$host_log" "$guest_log" \
    </dev/null >"$own_dir/comparison"
  compare_pid=${procs[-1]}
  await "$compare_pid"
  reap "$compare_pid"
  comparison=$(<"$own_dir/comparison")
  if ((ended_status == 0)); then
    echo "online-e2e: $comparison"
  else
    echo "online-e2e: ${comparison:-td-checksum-compare $(exit_words "$ended_status")}" >&2
    status=1
  fi
  doing="checking the match"
  compared=$(sed -n 's/^compared \([0-9]*\) frames.*/\1/p' <<<"$comparison")
  if [[ $scenario != cut-disconnect ]] && ((${compared:-0} < frames)); then
    echo "online-e2e: only ${compared:-0} frames settled on both sides (wanted $frames)" >&2
    status=1
  fi
else
  echo "online-e2e: no match was played: no checksum logs to compare" >&2
  status=1
fi

# The game both played, as each one's settings recorded it: only for a match
# that began (the game select records the choice before any match).
if ((began)); then
  for name in host guest; do
    played=$( (sed -n 's|.*<tarvektrilogy_gameTag>\([0-9]*\)</tarvektrilogy_gameTag>.*|\1|p' \
      "$work/$name/home/TarvekDoravev/UserDefault.xml" 2>/dev/null || true) | head -n 1)
    if [[ "${played:-}" == "$((game - 1))" ]]; then
      echo "online-e2e: $name played game $game"
    else
      echo "online-e2e: $name did not play game $game (its settings record" \
        "${played:+game $((played + 1))}${played:-no game})" >&2
      status=1
    fi
  done
fi

# What each game logged about the match, and any text key the menus lacked.
for name in host guest; do
  echo "== $name"
  grep "match figure" "$work/$name/game.log" | sed 's/^/  /' || echo "  no match figures logged"
  if grep -q "Key not in map" "$work/$name/game.log"; then
    echo "online-e2e: $name looked up a text key its strings lack" >&2
    status=1
  fi
  (tail -n 3 "$work/$name/game.log" 2>/dev/null || echo "(no output)") | sed "s/^/  $name: /"
done
if ((status == 0 && temporary && !keep)); then
  echo "online-e2e: the artefacts go with the work folder (--keep or --work DIR keeps them)"
else
  echo "online-e2e: artefacts in $work/artifacts"
fi
exit "$status"
