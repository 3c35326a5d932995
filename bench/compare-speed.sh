#!/usr/bin/env bash
# Side-by-side speed of two Release builds (the commit before a change and
# the change) and of our CPU cores beside their packaged peers.
#
#   bench/compare-speed.sh BASE_BUILD NEW_BUILD [ROUNDS] [CPU]
#
# Runs the Z80, 68000, board and sound benchmarks of both builds in
# alternated rounds (base, new, base, new, ...) pinned to one core with
# taskset, and prints for each benchmark the minimum and the median CPU time
# of each build and new / base. The boards' frames are also given as
# multiples of real time (a frame lasts 1/57 s). The peers (libz80ex on the
# ZEXDOC slice, unicorn's 68000 on the 68000 workload) come from the new
# build, where CMake builds them when libz80ex-dev and libunicorn-dev are
# installed; a missing peer is reported as such. Build both folders first:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/release --target bench_z80 m68000_bench bench_boards bench_sound
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
base=$1
new=$2
rounds=${3:-5}
cpu=${4:-$(($(nproc) - 1))}

# program in the build folder, benchmark filter
benches=(
  "bench/z80/bench_z80|BM_ZexdocSlice"
  "bench/m68000/m68000_bench|BM_MixedWorkload"
  "bench/boards/bench_boards|Frame(Rendered|Resimulated)(WithSoundChips)?$|LoadStateThenDrawnFrame"
  "bench/sound/bench_sound|BM_YM2151Generate"
)

for build in "$base" "$new"; do
  for entry in "${benches[@]}"; do
    if [ ! -x "$build/${entry%%|*}" ]; then
      echo "missing $build/${entry%%|*}: build it first (see the usage)" >&2
      exit 1
    fi
  done
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# One round of one build: "label name cpu_ns" lines (or "label name skipped
# message" for a benchmark that reported an error).
run_round() {
  local label=$1 build=$2 entry program filter
  for entry in "${benches[@]}"; do
    program=$build/${entry%%|*}
    filter=${entry#*|}
    taskset -c "$cpu" "$program" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
        --benchmark_format=csv 2>/dev/null |
      awk -F, -v label="$label" '
        $1 ~ /^"BM_/ {
          name = $1; gsub(/"/, "", name); sub(/\/min_time:.*/, "", name)
          if ($9 == "true") { msg = $10; gsub(/"/, "", msg); print label, name, "skipped", msg; next }
          scale = ($5 == "ms") ? 1e6 : ($5 == "us") ? 1e3 : 1
          printf "%s %s %.1f\n", label, name, $4 * scale
        }'
  done
}

for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds (core $cpu)" >&2
  run_round base "$base" >> "$results"
  run_round new "$new" >> "$results"
done

# Per benchmark and build: min and median over the rounds.
summary=$(awk '
  $3 == "skipped" { skipped[$2] = $0; next }
  { key = $1 " " $2; v[key, ++n[key]] = $3; names[$2] = 1 }
  END {
    for (key in n) {
      m = n[key]
      for (i = 1; i <= m; ++i) a[i] = v[key, i]
      for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      med = (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
      printf "%s %.1f %.1f\n", key, a[1], med
    }
    for (s in skipped) print "skip", skipped[s]
  }' "$results" | sort -k2,2 -k1,1)

echo
printf '%-44s %14s %14s %14s %14s %9s %9s\n' benchmark "base min ns" "base median" \
  "new min ns" "new median" "new/base" "x realtime"
echo "$summary" | awk '
  $1 == "base" { bmin[$2] = $3; bmed[$2] = $4; names[$2] = 1 }
  $1 == "new" { nmin[$2] = $3; nmed[$2] = $4; names[$2] = 1 }
  END {
    for (name in names) {
      ratio = (name in bmin && name in nmin) ? sprintf("%.2f", nmin[name] / bmin[name]) : "-"
      realtime = (name ~ /Frame(Rendered|Resimulated)/ && name in nmin) ? sprintf("%.0fx", 1e9 / 57 / nmin[name]) : ""
      printf "%-44s %14s %14s %14s %14s %9s %9s\n", name,
        (name in bmin) ? bmin[name] : "-", (name in bmed) ? bmed[name] : "-",
        (name in nmin) ? nmin[name] : "-", (name in nmed) ? nmed[name] : "-", ratio, realtime
    }
  }' | sort

echo
echo "our cores beside their packaged peers (new build, min / median CPU time):"
echo "$summary" | awk '
  $1 == "new" { min[$2] = $3; med[$2] = $4 }
  $1 == "skip" { print "  " $0 }
  END {
    # The 68000 peer runs as many instructions per iteration as our slice.
    n = split("BM_ZexdocSlice/400:BM_ZexdocSliceZ80ex/400 BM_MixedWorkloadMapped:BM_MixedWorkloadUnicorn BM_MixedWorkloadFetchRegion:BM_MixedWorkloadUnicorn BM_MixedWorkload:BM_MixedWorkloadUnicorn", pairs, " ")
    for (i = 1; i <= n; ++i) {
      split(pairs[i], p, ":")
      if (!(p[1] in min) || !(p[2] in min)) { print "  " p[2] ": no result (peer not built?)"; continue }
      printf "  %-30s %-28s %5.2fx (min)  %5.2fx (median)\n", p[1], "vs " p[2],
        min[p[2]] / min[p[1]], med[p[2]] / med[p[1]]
    }
  }'
