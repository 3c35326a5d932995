# Sourced by tests/support/fuzz/run_fuzzer.sh: the board save-state fuzzer,
# built from the emulator's sources and the synthetic ROM sets.
fuzz_target=emu_board_state_fuzzer
fuzz_project=EmulatorBoardStateFuzz
fuzz_max_len=512

# Seeds: for each board, multiplayer flag and road, a selector byte alone (the
# saved block unchanged) and one with an edit in the CPU and chip blocks.
fuzz_seeds() {
  local seeds=$1
  for selector in $(seq 0 63); do
    local byte
    byte=$(printf '\\x%02x' "$selector")
    printf "$byte" > "$seeds/plain$selector"
    printf "$byte\\x00\\x2c\\xff\\x80\\x40\\x00" > "$seeds/edit$selector"
  done
}
