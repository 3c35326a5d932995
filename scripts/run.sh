#!/usr/bin/env bash
# Installs what is missing, builds everything (Release) and runs the
# furthest-along program. Arguments are passed to that program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ -x "$build/TarvekDoravev" ]; then
  exec "$build/TarvekDoravev" "$@"
fi
if [ -x "$build/tools/cpurun/td-cpurun" ]; then
  exec "$build/tools/cpurun/td-cpurun" "$@"
fi
echo "Built everything; the game cannot start yet and no runnable program exists (see README)."
