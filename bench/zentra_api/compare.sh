#!/usr/bin/env bash
# Runs zentra_api_bench on two builds of the peer library in alternating
# rounds, every process pinned to the same cores, and prints for each build
# the min and median over the rounds of the one-way p50 and p99 (per send
# type), of the idle polling process's CPU and of one idle ZentraProcessData
# call's.
#   compare.sh BENCH BASE_LIB_DIR NEW_LIB_DIR [ROUNDS] [CPUS]
# BENCH is zentra_api_bench (with the echo peer and the loopback services it
# was built with); each LIB_DIR holds the libZentra.so.1 to load; CPUS is a
# taskset list (default 4-6). The same program and echo peer run in both, so
# only the library differs. TD_BENCH_SERVICES_CPUS, when set, puts the
# loopback services (the stand-ins for remote servers) on other cores.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 BENCH BASE_LIB_DIR NEW_LIB_DIR [ROUNDS] [CPUS]" >&2
  exit 2
fi
bench=$1 base=$2 new=$3 rounds=${4:-5} cpus=${5:-4-6}
work=$(mktemp -d /tmp/zentra_api_compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

for round in $(seq "$rounds"); do
  for name in base new; do
    dir=$base
    [ "$name" = new ] && dir=$new
    LD_LIBRARY_PATH=$dir taskset -c "$cpus" "$bench" \
      --benchmark_filter='BM_LibraryRoundTrip|BM_IdleProcess|BM_WakeupFloor' \
      --benchmark_format=json >"$work/$name-$round.json" 2>"$work/$name-$round.err" ||
      { echo "round $round ($name) failed:" >&2; tail -5 "$work/$name-$round.err" >&2; exit 1; }
  done
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
for name in ("base", "new"):
    figures = {}
    for r in range(1, rounds + 1):
        with open(f"{work}/{name}-{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                for key in ("p50_us", "p99_us", "idle_cpu_percent", "lost"):
                    if key in b:
                        figures.setdefault(f"{b['name']} {key}", []).append(b[key])
                if b["name"].startswith("BM_IdleProcessDataCall"):
                    figures.setdefault(f"{b['name']} cpu_ns", []).append(b["cpu_time"])
    print(f"== {name}")
    for key, values in sorted(figures.items()):
        print(f"  {key:55s} min {min(values):9.1f}  median {statistics.median(values):9.1f}")
PY
