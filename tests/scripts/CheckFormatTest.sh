#!/usr/bin/env bash
# Runs scripts/check-format.sh on a scratch repository holding one
# mis-formatted file: the check must fail and name the file, --fix must
# rewrite it, and the check must then pass.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts"
cp "$source_root/.clang-format" "$work/"
cp "$source_root/scripts/check-format.sh" "$work/scripts/"
cat > "$work/Bad.cpp" <<'CPP'
int  add( int a,int b ){return a+b;}
CPP
cat > "$work/Good.cpp" <<'CPP'
int sub(int a, int b) {
    return a - b;
}
CPP
git -C "$work" init -q
git -C "$work" add .

if out=$(bash "$work/scripts/check-format.sh" 2>&1); then
  echo "FAIL: the check passed a mis-formatted file"; echo "$out"; exit 1
fi
if ! grep -q "not formatted: Bad.cpp" <<<"$out"; then
  echo "FAIL: the check did not name the file"; echo "$out"; exit 1
fi
if grep -q "Good.cpp" <<<"$out"; then
  echo "FAIL: the check named a formatted file"; echo "$out"; exit 1
fi
bash "$work/scripts/check-format.sh" --fix
if ! out=$(bash "$work/scripts/check-format.sh" 2>&1); then
  echo "FAIL: the check still fails after --fix"; echo "$out"; exit 1
fi
echo "check-format fails on a mis-formatted file and passes once it is fixed"
