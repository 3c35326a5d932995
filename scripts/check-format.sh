#!/usr/bin/env bash
# Checks every tracked C++ file against the project's .clang-format.
#   scripts/check-format.sh          lists the files that differ, exits 1 if any
#   scripts/check-format.sh --fix    rewrites them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=${CLANG_FORMAT:-clang-format}
if ! command -v "$fmt" >/dev/null; then
  echo "check-format: $fmt not found (scripts/install-deps.sh installs clang-format)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.h' '*.hpp' '*.c' '*.cpp' '*.cc')
if [ "${1:-}" = "--fix" ]; then
  "$fmt" -i "${files[@]}"
  exit 0
fi
# One clang-format per batch of files, the batches side by side: a process per
# file costs far more than the formatting.
status=0
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 100 -P "$(nproc)" "$fmt" --dry-run --Werror 2>&1) || status=$?
if [ $status -ne 0 ]; then
  mapfile -t bad < <(printf '%s\n' "$report" |
    sed -nE 's/^(.+):[0-9]+:[0-9]+: (error|warning): code should be clang-formatted.*/\1/p' | sort -u)
  if [ ${#bad[@]} -eq 0 ]; then
    printf '%s\n' "$report" >&2
    echo "check-format: $fmt failed" >&2
    exit 1
  fi
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
