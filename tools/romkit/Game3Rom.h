// The synthetic ROM set of game 3: five images at their exact sizes.
//
// M68000 (big-endian words): vectors with the stack at the top of work RAM,
// the level-5 and level-6 autovectors and an RTE for every other vector.
// The program sets video control to 0x40, issues sound command 40 (an
// effect), enables interrupts and loops copying input A into work RAM and
// counting its loops. The level-5 handler counts and clears its level
// through I/O register 3; the level-6 handler counts and clears through
// register 2.
//
// Z80 sound CPU: loads its stack, then loops copying the sound latch into
// its RAM and its bit 0 into the OKIM6295 bank register, and counting; its
// interrupt handler returns at once.
//
// Graphics bytes are 0 to 15 from the pixel functions below; the OKIM6295
// banks hold different byte patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/romkit/RomImage.h"

namespace romkit::game3 {

// Work-RAM addresses (68000) that the program writes, each a word.
inline constexpr uint32_t kLevel5Counter = 0x1C0100;
inline constexpr uint32_t kLevel6Counter = 0x1C0102;
inline constexpr uint32_t kLoopCounter = 0x1C0106;
inline constexpr uint32_t kInputCopy = 0x1C0110;
inline constexpr uint32_t kStackTop = 0x1C4000;
inline constexpr uint16_t kStartVideoControl = 0x40;
inline constexpr uint8_t kStartSoundCommand = 40;
// The last byte of the program image.
inline constexpr uint8_t kLastRomByte = 0xAB;

// Z80 RAM: the latch copy and a loop counter.
inline constexpr uint16_t kZ80LatchCopy = 0xC000;
inline constexpr uint16_t kZ80Counter = 0xC002;

// Tiles from 4,096 on (the plain layer's second bank) differ from the tile
// 4,096 below them.
constexpr uint8_t tilePixel(int t, int y, int x) {
    return static_cast<uint8_t>((t * 3 + (t >> 12) * 5 + y + 2 * x) & 15);
}
constexpr uint8_t spritePixel(int t, int y, int x) {
    return static_cast<uint8_t>((t + 3 * y + x) & 15);
}
constexpr uint8_t okiByte(int bank, int i) {
    return static_cast<uint8_t>((i * 7 + bank * 0x55) & 0xFF);
}

std::vector<RomImage> buildRoms();

}  // namespace romkit::game3
