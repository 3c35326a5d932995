#!/usr/bin/env bash
# Installs what is missing, builds the game (Release) and starts it.
#
# The game reads its files from the folder of its executable. A board whose
# ROM images are not there gets the synthetic set (td-romkit), and td-reskit
# writes the placeholder resources beside them (files already there are kept,
# so real ROMs and art are never replaced).
# The game starts at its splash screen.
#
# Without a display the game runs under Xvfb for a few seconds (the splash,
# then the title screen) and a screenshot of the title screen is saved as it
# comes up, its prompt fully shown; the game prints its path. -h or --help
# prints the usage (with the game's options once it is built) without
# installing or building anything.
# Arguments are passed to the game. CMAKE_BUILD_PARALLEL_LEVEL caps the
# build's jobs (all cores by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
game="$build/cocos2dx/TarvekDoravev/TarvekDoravev"

# The help is said at once: nothing is installed or built for it.
for arg in "$@"; do
  case "$arg" in
    -h|--help)
      cat <<EOF_USAGE
Usage: scripts/run.sh [game options]
Installs the Debian packages the project uses (scripts/install-deps.sh),
builds the game and its two kits in Release (build/release), writes the
synthetic ROM sets and placeholder resources where the game's own files are
absent, and starts the game with the given options. Without a display it runs
the game under Xvfb until its title screen shows and saves a screenshot of it.
CMAKE_BUILD_PARALLEL_LEVEL caps the build's jobs (all cores by default).

EOF_USAGE
      if [ -x "$game" ]; then
        "$game" --help
      else
        echo "The game's own options are listed by scripts/run.sh --help once the game is built."
      fi
      exit 0 ;;
  esac
done

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(TarvekDoravev td-romkit)
have_reskit=0
if [ -f "$root/tools/reskit/CMakeLists.txt" ]; then
  targets+=(td-reskit)
  have_reskit=1
fi
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"

data=$(dirname "$game")

# A board whose ROM images are all absent gets its synthetic set and the stage
# snapshots made from it; a set that is partly there is left alone (the game
# names the missing file when it starts). A synthetic set written before the
# snapshots existed gets its missing snapshots; snapshots are never added to
# other images (they hold the machine of the synthetic programs).
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir -p "$data/resources/game"
for set in $("$build/tools/romkit/td-romkit" --help | sed -n 's/^Games://p'); do
  "$build/tools/romkit/td-romkit" "$staging/$set" "$set"
  present=0
  same=0
  total=0
  for f in "$staging/$set"/resources/game/*; do
    case "$(basename "$f")" in *_stage*) continue ;; esac
    total=$((total + 1))
    target="$data/resources/game/$(basename "$f")"
    if [ -e "$target" ]; then
      present=$((present + 1))
      cmp -s "$f" "$target" && same=$((same + 1))
    fi
  done
  if [ "$present" = 0 ]; then
    cp -n "$staging/$set"/resources/game/* "$data/resources/game/"
    echo "No $set ROM images in $data/resources/game: wrote the synthetic set (td-romkit)."
  elif [ "$present" != "$total" ]; then
    echo "The $set ROM images in $data/resources/game are incomplete; left as they are."
  elif [ "$same" = "$total" ]; then
    for f in "$staging/$set"/resources/game/*_stage*; do
      [ -e "$data/resources/game/$(basename "$f")" ] || cp "$f" "$data/resources/game/"
    done
  fi
done
if [ "$have_reskit" = 1 ]; then
  "$build/tools/reskit/td-reskit" "$data"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$game" "$@"
fi

shot="$build/screenshot.png"
echo "No display: running the game under Xvfb until its title screen shows (about 5 seconds)."
rm -f "$shot"
# The title's prompt blinks (fading out and in again every 2.2 seconds), and
# frames come at the pace the machine allows: a fixed number of frames lands
# anywhere in the blink. The game's test script takes the screenshot as the
# title screen comes up, the prompt then fully shown, and ends the game.
printf 'screen tap-to-start 1800\nscreenshot %s\n' "$shot" >"$staging/title.script"
status=0
xvfb-run -a -s "-screen 0 1280x800x24" \
  env SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  "$game" --script "$staging/title.script" --size 1024x768 "$@" || status=$?
# The game itself says where it saved the screenshot, or why it could not.
exit "$status"
