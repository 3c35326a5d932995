#!/usr/bin/env bash
# One run of scripts/online-e2e.sh as a test: two game processes through the
# real menus and an online match over the loopback services' impaired link.
# The script's own checks decide (both games exit 0, the settled frames agree,
# enough of them or, for a match that never begins, none; the chosen game
# played, no missing text key); this adds the screenshots each scenario must
# leave and, for a match that was played, the match figures of both sides.
# Arguments: the project root, the build folder, the artefact folder, then the
# script's options.
set -euo pipefail
root=$1 build=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
status=0
out=$(bash "$root/scripts/online-e2e.sh" --build "$build" --work "$work" "$@" 2>&1) || status=$?
echo "$out"
[[ $status -eq 0 ]] || { echo "FAIL: online-e2e.sh exited $status"; exit 1; }

# A match that never begins leaves no match screenshot and no figures.
played=1
case " $* " in
  *" cut-disconnect "*)
    shots=(host-match.png guest-match.png host-wait.png guest-wait.png host-disconnected.png
           guest-disconnected.png) ;;
  *" cut-at-start "*)
    played=0
    shots=(host-party-room.png guest-party-room.png host-wait.png guest-wait.png
           host-disconnected.png guest-disconnected.png) ;;
  *" guest-leaves "*)
    played=0
    shots=(host-party-room.png guest-party-room.png guest-wait.png host-disconnected.png) ;;
  *)
    shots=(host-match.png guest-match.png host-party-room.png guest-party-room.png
           host-other-left.png) ;;
esac
for shot in "${shots[@]}"; do
  [[ -s "$work/artifacts/$shot" ]] || { echo "FAIL: screenshot $shot missing"; exit 1; }
done
(( played )) || { echo "PASS"; exit 0; }
for name in host guest; do
  for figure in frames latency rollbacks "deepest rollback" "stall frames" "time-sync waits" \
                "frame-time p99"; do
    grep -q "match figure $figure:" "$work/$name/game.log" ||
      { echo "FAIL: $name logged no match figure $figure"; exit 1; }
  done
done
echo "PASS"
