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
bad=0
for f in "${files[@]}"; do
  if ! "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
if [ $bad -ne 0 ]; then
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
