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
# unless --keep is given; a run that fails keeps it and says where it is; a
# folder given with --work is kept.
#
# Everything listens on 127.0.0.1 only. Every process is bounded by
# --timeout (default 240 s) and stopped when the script ends. Exit status 0
# when both games exit 0, the settled frames of both agree and (play and
# cut-resume) at least --frames frames settled, or (cut-at-start and
# guest-leaves) none did and the games ended the match before it began.
set -euo pipefail
# A command that fails under `set -e` is named before the script ends.
set -E
trap 'echo "online-e2e: failed at line $LINENO (exit $?): $BASH_COMMAND" >&2' ERR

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
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --game) game=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --cut-for) cut_for=$2; shift 2 ;;
    --latency|--jitter|--loss|--duplicate|--reorder|--seed)
      impairments+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "online-e2e: unknown option $1" >&2; exit 2 ;;
  esac
done
for number in timeout_s frames; do
  [[ "${!number}" =~ ^[0-9]+$ ]] || { echo "online-e2e: --${number%_s} needs a number" >&2; exit 2; }
done
[[ "$game" =~ ^[123]$ ]] || { echo "online-e2e: --game is 1, 2 or 3" >&2; exit 2; }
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
    (( latency_given )) || impairments+=(--latency 250) ;;
  guest-leaves)
    never_begins=1
    (( latency_given )) || impairments+=(--latency 500) ;;
  *) echo "online-e2e: unknown scenario $scenario" >&2; exit 2 ;;
esac
[[ -z "$cut_for" || "$cut_for" =~ ^[0-9]+$ ]] || { echo "online-e2e: --cut-for needs ms" >&2; exit 2; }

# The programs, by name, under a build folder (empty when missing).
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
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null ||
          { echo "online-e2e: cmake could not configure $build" >&2; exit 2; }
      fi
      cmake --build "$build" --target "${programs[@]}" ||
        { echo "online-e2e: the build in $build failed" >&2; exit 2; }
    fi
  fi
fi
[[ -d "$build" ]] || { echo "online-e2e: no build folder $build" >&2; exit 2; }
game_exe=$(find_tool "$build" TarvekDoravev)
romkit=$(find_tool "$build" td-romkit)
reskit=$(find_tool "$build" td-reskit)
services=$(find_tool "$build" td-loopback-services)
compare=$(find_tool "$build" td-checksum-compare)
for tool in game_exe romkit reskit services compare; do
  if [[ -z "${!tool}" ]]; then
    echo "online-e2e: $tool is not built under $build (build it with: cmake --build $build" \
      "--target ${programs[*]})" >&2
    exit 2
  fi
done
echo "online-e2e: programs from $build"
command -v xvfb-run >/dev/null || { echo "online-e2e: xvfb-run is needed" >&2; exit 2; }

temporary=0
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/td-online-e2e.XXXXXX")
  temporary=1
fi
mkdir -p "$work/artifacts"
pids=()
cleanup() {
  local exit_status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # A temporary work folder (some 50 MB) goes with a run that passed unless
  # kept; a failed run leaves it, with both games' logs and screenshots.
  if (( exit_status != 0 )); then
    echo "online-e2e: the run failed; its work folder is kept: $work (each game's game.log" \
      "in host/ and guest/, the services' in services.err, screenshots in artifacts/)" >&2
  elif (( temporary && !keep )); then
    rm -rf "$work"
    echo "online-e2e: work folder $work removed (--keep or --work DIR keeps it)"
  fi
}
trap cleanup EXIT

# Each player's folder: ROM sets, resources, and (the host) a store whose
# ticket secret the services know, so that its tickets sign the host in.
for name in host guest; do
  mkdir -p "$work/$name"
  "$romkit" "$work/$name" >/dev/null
  "$reskit" "$work/$name" >/dev/null
done
mkdir -p "$work/host/steam"
(umask 077 && od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$work/host/steam/ticket_secret")

# The services; their standard input takes "cut MS" lines.
coproc SERVICES {
  exec timeout "$timeout_s" "$services" --env-file "$work/services.env" \
    --steam-ticket-secret "$work/host/steam/ticket_secret" --proxy-only "${impairments[@]}" \
    2>"$work/services.err"
}
pids+=("$SERVICES_PID")
services_in=${SERVICES[1]}
services_out=${SERVICES[0]}
read -r -t 20 ready_line <&"$services_out" || { echo "online-e2e: the services did not start" >&2; cat "$work/services.err" >&2; exit 1; }
echo "online-e2e: services $ready_line (impairments: ${impairments[*]:-none})"

# The match's steps of one side. Inputs in a fixed pattern of the arrows and
# the attack button, about `count` frames of them from match frame `at`,
# paced by the match's frames: on a loaded machine the menu thread (the
# script's) falls behind the emulator thread, and a pattern timed in menu
# frames would run the match far past --frames (into the game's own game
# over) before the guest quits, or past a cut's wait popup before the script
# looks for it. A lagging script catches up instead.
inputs() {
  local count=$1 first=$2 second=$3 at=$4 done_frames=0
  while (( done_frames < count )); do
    printf 'hold %s\nmatch-frames %d 3600\nrelease %s\npress Left Ctrl\n' \
      "$first" $((at + 24)) "$first"
    printf 'match-frames %d 3600\nhold %s\nmatch-frames %d 3600\n' \
      $((at + 36)) "$second" $((at + 52))
    printf 'release %s\npress Left Ctrl\nmatch-frames %d 3600\n' "$second" $((at + 66))
    at=$((at + 66))
    done_frames=$((done_frames + 66))
  done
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
write_script() {
  local side=$1 keys="" i
  for ((i = 1; i < game; ++i)); do keys+="press Right"$'\n'; done
  local steps
  steps=$(match_steps "$side")
  awk -v keys="${keys%$'\n'}" -v steps="$steps" '
    $0 == "@GAME_KEYS@" { if (keys != "") print keys; next }
    $0 == "@MATCH@" { print steps; next }
    { print }' "$here/online-e2e/$side.script" |
    sed -e "s|@ARTIFACTS@|$work/artifacts|g" -e "s|@START_WAIT@|$start_wait|g" \
      >"$work/$side/walk.script"
}
# The host starts 3 s after its room shows the guest, which it does once the
# server has the guest in; the guest is in its room only once its connection
# with the host stands, which over an impaired link (through the forwarder)
# takes round trips and may need a second attempt: 10 s then.
start_wait=180
for ((i = 0; i < ${#impairments[@]}; i += 2)); do
  [[ ${impairments[i]} != --seed ]] && start_wait=600
done
write_script host
write_script guest

# Both games read the services' settings and keep their own settings and
# saves in their folder's home/; the guest runs without a store (its store
# folder cannot be opened), so it signs in through the desktop service.
set -a
# shellcheck disable=SC1091
. "$work/services.env"
set +a
export TD_ZENTRA_CLIENT_ID=$TD_LOOPBACK_CLIENT_ID TD_ZENTRA_CLIENT_SECRET=$TD_LOOPBACK_CLIENT_SECRET
# A silent other player ends the match after this long (the game's own is
# 300,000 ms): 8 s, past the 5 s after which the wait popup shows.
disconnect_ms=8000
run_player() {
  local name=$1 store=$2 folder="$work/$1"
  mkdir -p "$folder/home"
  XDG_DATA_HOME="$folder/home" TD_STEAM_STORE=$store timeout "$timeout_s" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$game_exe" --data-dir "$folder" --size 1024x768 --script "$folder/walk.script" \
    --checksum-log "$folder/checksums.log" --netplay-disconnect-timeout "$disconnect_ms" \
    >"$folder/game.log" 2>&1
}
run_player host "$work/host/steam" & host_pid=$!
pids+=("$host_pid")
sleep 1
run_player guest /dev/null/no-store & guest_pid=$!
pids+=("$guest_pid")

# The cut from the start: armed now, made by the services once the host has
# started (after time enough for the news to reach the guest, well before the
# start's rollback sync can complete).
if [[ $scenario == cut-at-start ]]; then
  latency=250
  for ((i = 0; i < ${#impairments[@]}; i += 2)); do
    [[ ${impairments[i]} == --latency ]] && latency=${impairments[i + 1]}
  done
  echo "cut-at-start $((2 * latency + 300)) $cut_for" >&"$services_in"
  read -r -t 10 cut_line <&"$services_out" || cut_line="no answer"
  echo "online-e2e: link $cut_line (delay and length in ms, from the host's start)"
fi

# The cut, once the match has run a while (300 settled frames on the host).
if [[ -n "$cut_for" && $scenario != cut-at-start ]]; then
  deadline=$((SECONDS + timeout_s))
  while (( SECONDS < deadline )); do
    settled=$( (wc -l <"$work/host/checksums.log") 2>/dev/null || echo 0)
    (( settled >= 300 )) && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "cut $cut_for" >&"$services_in"
  read -r -t 10 cut_line <&"$services_out" || cut_line="no answer"
  echo "online-e2e: link $cut_line (at settled frame ${settled:-0})"
fi

status=0
wait "$host_pid" || { echo "online-e2e: host exited $?" >&2; status=1; }
wait "$guest_pid" || { echo "online-e2e: guest exited $?" >&2; status=1; }
echo "counts" >&"$services_in" 2>/dev/null || true
read -r -t 5 counts_line <&"$services_out" && echo "online-e2e: forwarder $counts_line"

# The settled frames of both sides.
host_log="$work/host/checksums.log" guest_log="$work/guest/checksums.log"
if (( never_begins )); then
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
  if comparison=$("$compare" "$host_log" "$guest_log"); then
    echo "online-e2e: $comparison"
  else
    echo "online-e2e: $comparison" >&2
    status=1
  fi
  compared=$(sed -n 's/^compared \([0-9]*\) frames.*/\1/p' <<<"$comparison")
  if [[ $scenario != cut-disconnect ]] && (( ${compared:-0} < frames )); then
    echo "online-e2e: only ${compared:-0} frames settled on both sides (wanted $frames)" >&2
    status=1
  fi
else
  echo "online-e2e: no match was played: no checksum logs to compare" >&2
  status=1
fi

# The game both played, as each one's settings recorded it.
for name in host guest; do
  played=$( (sed -n 's|.*<tarvektrilogy_gameTag>\([0-9]*\)</tarvektrilogy_gameTag>.*|\1|p' \
    "$work/$name/home/TarvekDoravev/UserDefault.xml" 2>/dev/null || true) | head -n 1)
  echo "online-e2e: $name played game $((${played:-0} + 1))"
  if [[ "${played:-}" != "$((game - 1))" ]]; then
    echo "online-e2e: $name did not play game $game" >&2
    status=1
  fi
done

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
if (( status == 0 && temporary && !keep )); then
  echo "online-e2e: the artefacts go with the work folder (--keep or --work DIR keeps them)"
else
  echo "online-e2e: artefacts in $work/artifacts"
fi
exit "$status"
