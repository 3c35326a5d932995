#!/usr/bin/env bash
# scripts/online-e2e.sh in a --work folder that a run has used: a second run
# there passes, with the run's own files made afresh (the first run's game
# folders and screenshots gone) and what the player put there left as it
# was. A folder the script cannot use is refused within seconds with status
# 2, in words, before anything is started or written: one that takes no new
# entries, root included (a link to /proc), one whose artifacts/ takes none,
# one that holds a host/ or services.env which no run recorded, one whose
# record names something that is not a run's entry or is too large, a file.
# The run's programs are stand-ins that record each call; the games play a
# match of three frames at once (their checksum log, settings and
# screenshots), and the comparer agrees.
# Argument: the project root.
set -uo pipefail
root=$1
# shellcheck source=tests/scripts/OnlineE2EStandIns.sh
. "$(dirname "$0")/OnlineE2EStandIns.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
calls="$scratch/calls"
mkdir -p "$scratch/build" "$scratch/bin"
for name in td-romkit td-reskit; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\necho made >"$1/%s.out"\n' "$name" "$calls" "$name" \
    >"$scratch/build/$name"
done
services_stand_in "$scratch/build/td-loopback-services" \
  "echo \"td-loopback-services \$*\" >>\"$calls\""
cat >"$scratch/build/TarvekDoravev" <<EOF
#!/usr/bin/env bash
echo "TarvekDoravev \$*" >>"$calls"
while ((\$#)); do
  case \$1 in
    --data-dir) folder=\$2 ;;
    --script) script=\$2 ;;
    --checksum-log) log=\$2 ;;
  esac
  shift
done
printf '1 2a\n2 2b\n3 2c\n' >"\$log"
echo played >>"\$folder/games"
mkdir -p "\$XDG_DATA_HOME/TarvekDoravev"
echo '<tarvektrilogy_gameTag>0</tarvektrilogy_gameTag>' \\
  >"\$XDG_DATA_HOME/TarvekDoravev/UserDefault.xml"
sed -n 's/^screenshot //p' "\$script" | while IFS= read -r shot; do echo shot >"\$shot"; done
EOF
printf '#!/bin/sh\necho "compared 3 frames, 0 mismatches"\n' >"$scratch/build/td-checksum-compare"
cat >"$scratch/bin/xvfb-run" <<'EOF'
#!/usr/bin/env bash
while [[ $1 == -* ]]; do
  case $1 in -s|-f|-e|-n|-p|-w) shift 2 ;; *) shift ;; esac
done
exec "$@"
EOF
chmod +x "$scratch/build/"* "$scratch/bin/xvfb-run"

failures=0
fail() {
  echo "FAIL ($label): $*"
  echo "-- output:"
  echo "$out"
  failures=$((failures + 1))
}
# One run in the given work folder, within 20 s; its output in `out`, its
# exit status in `status`.
run() {
  local work=$1
  shift
  status=0
  out=$(cd "$scratch" && PATH="$scratch/bin:$PATH" TMPDIR="$scratch" timeout 20 bash \
    "$root/scripts/online-e2e.sh" --build "$scratch/build" --work "$work" "$@" 2>&1) ||
    status=$?
}

# A first run that fails (its stand-in games settle frames of a match that
# was never to begin) leaves its folder; the player adds files of their own.
label="a second run in a used work folder"
work="$scratch/used"
run "$work" --scenario guest-leaves
if [[ $status -ne 1 || ! -f $work/artifacts/guest-wait.png ]]; then
  fail "the first run did not fail as it should, with its screenshots (exit $status)"
else
  echo "mine" >"$work/notes.txt"
  echo "mine" >"$work/artifacts/mine.png"
  run "$work" --frames 3
  if [[ $status -ne 0 ]]; then
    fail "exit status $status, not 0"
  elif [[ $(cat "$work/notes.txt" "$work/artifacts/mine.png" 2>&1) != $'mine\nmine' ]]; then
    fail "the player's files were changed"
  elif [[ -e $work/artifacts/guest-wait.png || -e $work/artifacts/host-disconnected.png ]]; then
    fail "the first run's screenshots are still there"
  elif [[ ! -f $work/artifacts/host-match.png ]]; then
    fail "no screenshot of this run"
  elif [[ $(cat "$work/host/games" "$work/guest/games") != $'played\nplayed' ]]; then
    fail "the game folders were not made afresh"
  else
    echo "ok ($label): exit 0, the run's files replaced, the player's kept"
  fi
fi

# The entries under a folder, and each file's size and time (a folder's own
# time changes with the check that it takes entries, which makes one and
# removes it).
entries() {
  find "$1" -type d -printf '%p\n'
  find "$1" ! -type d -printf '%p %y %s %T@\n'
}
# Folders that cannot be used: label|how the folder is made|the refusal
# (@ the folder). Each starts from an empty folder, and no entry in it may
# change.
while IFS='|' read -r label make expected; do
  rm -rf "$scratch/refused" "$calls"
  mkdir -p "$scratch/refused/work"
  work="$scratch/refused/work"
  (cd "$work" && eval "$make")
  before=$(entries "$scratch/refused")
  began=$SECONDS
  run "$work"
  expected=${expected//@/$work}
  if [[ $status -ne 2 ]]; then
    fail "exit status $status after $((SECONDS - began)) s, not 2"
  elif ! grep -qF "online-e2e: $expected" <<<"$out"; then
    fail "no message \"$expected\""
  elif [[ -e $calls ]]; then
    fail "something was started: $(cat "$calls")"
  elif [[ $(entries "$scratch/refused") != "$before" ]]; then
    fail "the folder was changed"
  else
    echo "ok (refused: $label): $expected"
  fi
done <<'EOF'
a folder that takes no entries|cd .. && rmdir work && ln -s /proc work|the work folder @ takes no new entries
an artifacts folder that takes no entries|ln -s /proc artifacts|the work folder's artifacts/ (@/artifacts) takes no new entries
a host folder no run recorded|mkdir host && echo mine >host/notes.txt|the work folder @ holds host, which no run recorded as its own
a services file no run recorded|echo mine >services.env|the work folder @ holds services.env, which no run recorded as its own
a record naming a folder outside|mkdir host && echo mine >../outside && printf 'host\n../outside\n' >.online-e2e-run|the work folder's record @/.online-e2e-run names '../outside', which is no entry of a run
a record larger than a run's|mkdir host && head -c 70000 /dev/zero >.online-e2e-run|the work folder's record @/.online-e2e-run cannot be read, or is larger than a run's
a file|cd .. && rmdir work && echo mine >work|the work folder @ is not a folder
EOF
exit $((failures > 0))
