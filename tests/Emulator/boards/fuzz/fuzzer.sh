# Sourced by tests/support/fuzz/run_fuzzer.sh: the board save-state fuzzer,
# built from the emulator's sources and the synthetic ROM sets.
fuzz_target=emu_board_state_fuzzer
# Built in the emulator's shared fuzz project (tests/Emulator/fuzz).
fuzz_project=EmulatorFuzz
fuzz_project_dir=$(cd "$fuzz_dir/../../fuzz" && pwd)
fuzz_max_len=512

# One edit of the input format: a 15-bit offset into the CPU and chip blocks
# (big-endian, top bit clear) and the value.
edit() {
  printf '\\x%02x\\x%02x\\x%02x' $(($1 >> 8)) $(($1 & 0xFF)) "$2"
}

# The edits of a seed that holds a valid block of every CPU and chip of a
# board. The edits XOR their value in (selector bit 7): a field XORed with a
# non-zero value is changed to another value its block accepts (a register,
# the microcontroller's timer thresholds), a field XORed with 0 is one that
# its block checks, left as saved. A single mutation of such a 0 then makes
# exactly that block refused after the blocks before it were accepted with
# changed contents, and the refused load must still leave the machine as it
# was.
chip_edits() {
  case $1 in
    0) # HD6309 @0, HD63701 @60, M6809 @188, YM2151 @244, MSM5205 @4140 and @4204
      edit 1 0x01; edit 47 0           # HD6309: pc; pending interrupt cycles
      edit 83 0x18; edit 87 0xff       # HD63701: counter and output compare, far on
      edit 91 0x07                     # HD63701: overflow point
      edit 196 0x55; edit 227 0        # M6809: D; pending interrupt cycles
      edit 260 0x11                    # YM2151: a word it accepts whatever it holds
      edit 4200 0x01; edit 4171 0      # first MSM5205: step; clock
      edit 4264 0x01; edit 4235 0 ;;   # second MSM5205: step; clock
    1) # HD6309 @0, sub Z80 @60, sound Z80 @124, YM2151 @188, OKIM6295 @4084
      edit 1 0x01; edit 47 0           # HD6309: pc; pending interrupt cycles
      edit 105 0x02; edit 112 0        # sub Z80: pc; interrupt mode
      edit 169 0x02; edit 176 0        # sound Z80: pc; interrupt mode
      edit 204 0x11                    # YM2151
      edit 4084 0x13 ;;                # OKIM6295: a voice's signal
    2) # M68000 @0, Z80 @236, YM2151 @300, OKIM6295 @4196
      edit 4 0x12; edit 3 0            # M68000: D0; CPU model
      edit 165 0; edit 174 0; edit 137 0  # M68000: interrupt mask, cycles; S flag
      edit 281 0x02; edit 288 0        # Z80: pc; interrupt mode
      edit 316 0x11                    # YM2151
      edit 4196 0x13 ;;                # OKIM6295
  esac
}

# Seeds: for each board, multiplayer flag and road, a selector byte alone (the
# saved block unchanged), one with an edit in the CPU and chip blocks, and,
# on the three roads that edit a saved block, one that holds a valid block of
# every chip (chip_edits).
fuzz_seeds() {
  local seeds=$1
  for selector in $(seq 0 63); do
    local byte
    byte=$(printf '\\x%02x' "$selector")
    printf "$byte" > "$seeds/plain$selector"
    printf "$byte\\x00\\x2c\\xff\\x80\\x40\\x00" > "$seeds/edit$selector"
  done
  for board in 0 1 2; do
    for mp in 0 1; do
      for road in 0 1 2; do
        local selector=$((0x80 | board | mp << 2 | road << 3))
        seed "chips$board-$mp-$road" "$(printf '\\x%02x' "$selector")$(chip_edits "$board")"
      done
    done
  done
}
