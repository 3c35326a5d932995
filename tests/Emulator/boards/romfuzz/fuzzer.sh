# Sourced by tests/support/fuzz/run_fuzzer.sh: the ROM-image fuzzer, built
# from the emulator's sources and the synthetic ROM sets.
fuzz_target=emu_board_rom_fuzzer
# Built in the emulator's shared fuzz project (tests/Emulator/fuzz).
fuzz_project=EmulatorFuzz
fuzz_project_dir=$(cd "$fuzz_dir/../../fuzz" && pwd)
fuzz_max_len=256

# A seed: selector, image, 24-bit offset, control byte, then the patch.
rom_seed() {
  seed "$1" "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x' "$2" "$3" \
    $(($4 >> 16)) $((($4 >> 8) & 0xFF)) $(($4 & 0xFF)) "$5")$6"
}

# Seeds: every image of the three sets, unchanged (a patch XORing zeros) and
# with a few bytes flipped near its start, one and two players; and the
# patches that once made a reloaded state or a second board run differently.
fuzz_seeds() {
  local counts=(7 7 5)
  for board in 0 1 2; do
    for ((image = 0; image < counts[board]; ++image)); do
      for mp in 0 4; do
        rom_seed "same$board-$image-$mp" $((board | mp | 0x08)) "$image" 0 0 '\x00\x00\x00\x00'
        rom_seed "flip$board-$image-$mp" $((board | mp | 0x08 | 0x50)) "$image" 16 $((image * 2)) \
          '\xff\x01\x80\x10'
      done
    done
  done
  # Game 1: text written while the text layer is on (5 frames, then 3).
  rom_seed text-layer $((0x20 | 0x80)) 0 155 0 \
    '\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00'
  # Game 1: budgets from the sprite count of the frame before the save.
  rom_seed sprite-count 0x08 0 26 0 \
    '\x00\x00\x00\x1a\xe4\x6e\x6f\x74\x6e\x6f\x74\x55\x70\x00\x00'
  # Game 3: a program that runs through unmapped memory into the input words.
  rom_seed input-words 0x02 0 0 0 \
    '\x6a\x01\xc0\x00\x00\x6a\x6a\x96\x6a\xff\xff\xff\x00\x00\x2b\x00'
  # Game 3: a reset program that counts in A4 (ADDQ.W #1,A4, then a branch to
  # itself), a register the 68000's reset keeps.
  rom_seed fresh-68000 0x02 0 1024 0 '\x52\x4c\x60\xfe'
}
