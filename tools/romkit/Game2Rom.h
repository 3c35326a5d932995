// The synthetic ROM set of game 2: seven images at their exact sizes, whose
// programs exercise the whole board.
//
// Main CPU (HD6309, run in 6809 mode): masks interrupts, loads its stack,
// copies the palette (to 0x3C00), the background map and three sprites from
// tables, issues the sound commands 2 (music), 40 (effect) and 78 (text
// layer on), copies the text map, unmasks interrupts and runs its loop once
// per frame: it copies the five input ports into RAM, reads the first byte
// of each of the six banks through register 0x3808, counts its loops, clears
// bit 1 of RAM 0x0022 and waits at 0x849F-0x84A8 until that bit is set
// again. The NMI handler sets the bit, counts, wakes the sub CPU through
// 0x3808 and plays a frame (mainProgramRom): the players' sticks walk
// sprites 1 and 2, and once a stage has started the timer counts down and
// btn_a scores. The FIRQ and IRQ handlers count and acknowledge.
//
// Sub CPU (Z80): loads its stack (in the shared sprite RAM) and waits. Its
// NMI handler counts in sprite RAM (offset 0x10), marks itself busy (offset
// 0), clears its own NMI through 0xD000 and raises the main CPU's IRQ
// through 0xE000.
//
// Sound CPU (Z80): a stack and an endless loop (the board never runs it).
//
// Graphics bytes are 0 to 15; the pixel patterns are the functions below.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/romkit/Hd6309Program.h"
#include "tools/romkit/RomImage.h"

namespace romkit::game2 {

// Main-CPU RAM addresses that the program writes (mainram), and the flag
// whose bit 1 lets the frame's loop run.
using namespace mainram;
inline constexpr uint16_t kWaitFlag = 0x0022;

// The main loop, its wait loop and the interrupt handlers (CPU addresses).
inline constexpr uint16_t kLoopAddress = 0x8200;
inline constexpr uint16_t kWaitAddress = 0x849F;
inline constexpr uint16_t kFirqHandler = 0x8500;

// Sprite RAM offsets that the sub CPU's NMI handler writes (its counter and
// the busy mark), and its idle address.
inline constexpr uint16_t kSubNmiCountOffset = 0x0010;
inline constexpr uint16_t kSubIdleAddress = 0x0003;

inline constexpr uint8_t kSoundCommands[] = {2, 40, 78};

// The game RAM that the program plays on once a stage has started (the HUD
// shows it): the stage timer and each player's score, and each player's
// first attack button (btn_a: bit 4 of ports P1 and P2).
inline constexpr uint16_t kTimer = 0x0F49;
inline constexpr uint16_t kScore[2] = {0x03EB, 0x044A};
inline constexpr uint16_t kButtonPort[2] = {0x3800, 0x3801};
inline constexpr uint8_t kButtonMask[2] = {0x10, 0x10};

// Pixel of background tile t at row y, column x: a dark line along the
// tile's left and top edges around a plain, checkerboard-shaded inside.
constexpr uint8_t tilePixel(int t, int y, int x) {
    if (x == 0 || y == 0) return 1;
    return static_cast<uint8_t>(2 + ((t ^ (t >> 5)) & 1));
}
// Sprite and character pixels: spritePixel and charPixel of the shared patterns.
using namespace patterns;
uint8_t paletteLowByte(int i);
uint8_t paletteHighByte(int i);
int bgTileCode(int c, int r);
int bgColour(int c, int r);
int textCode(int e);
int textColour(int e);

// y, attributes, bank and colour, code, x.
inline constexpr uint8_t kSprites[3][5] = {
    {232, 0x80, 0x00, 0x05, 240},  // 16 x 16 at (0, 0), colour 0
    {96, 0xB0, 0x41, 0x40, 74},    // 32 x 32 at (150, 120), colour 2, bank 1
    {4, 0x84, 0x23, 0x22, 100},    // flipped vertically, colour 1, bank 3
};

std::vector<RomImage> buildRoms();

}  // namespace romkit::game2
