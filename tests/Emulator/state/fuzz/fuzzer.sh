# Sourced by tests/support/fuzz/run_fuzzer.sh: the save-state fuzzer, built
# from the emulator's sources.
fuzz_target=emu_state_fuzzer
# Built in the emulator's shared fuzz project (tests/Emulator/fuzz).
fuzz_project=EmulatorFuzz
fuzz_project_dir=$(cd "$fuzz_dir/../../fuzz" && pwd)
fuzz_max_len=4000

# Seeds: for each target, a block of zeros and one of 0xFF the size of its
# largest block (the fuzzer mutates from there).
fuzz_seeds() {
  local seeds=$1
  for target in 0 1 2 3 4 5 6 7 8; do
    head -c 4000 /dev/zero | { printf "\\x$(printf %02x "$target")"; cat; } > "$seeds/zero$target"
    head -c 4000 /dev/zero | tr '\0' '\377' |
      { printf "\\x$(printf %02x "$target")"; cat; } > "$seeds/ff$target"
  done
}
