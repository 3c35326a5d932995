// The synthetic ROM set of game 1: seven images at their exact sizes, whose
// programs exercise the whole board.
//
// Main CPU (HD6309, run in 6809 mode): masks interrupts, loads its stack,
// copies the palette, the background map and three sprites from tables,
// issues the sound commands 9 (music), 2 (effect) and 18 (text layer on),
// copies the text map, unmasks interrupts and loops: it copies the five
// input ports into RAM, reads the first byte of each of the six banks
// through register 0x3808 and counts its loops. Its FIRQ, NMI and IRQ
// handlers count in RAM and write their acknowledge registers; the NMI
// handler also wakes the microcontroller through 0x3808 and plays a frame
// (mainProgramRom): the players' sticks walk sprites 1 and 2, and once a
// stage has started the timer counts down and btn_a scores.
//
// Microcontroller (HD63701): loads its stack and waits at 0xC02B. Its NMI
// handler counts in its RAM, copies the count into sprite RAM (offset 0x10;
// the write to offset 0 marks it busy) and raises the main CPU's IRQ
// through its register 0x17.
//
// Sound CPU (M6809): a stack and an endless loop (the board never runs it).
//
// Graphics bytes are 0 to 15; the pixel patterns are the functions below,
// which the tests use to compute expected pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/romkit/Hd6309Program.h"
#include "tools/romkit/RomImage.h"

namespace romkit::game1 {

// Main-CPU RAM addresses that the program writes.
using namespace mainram;

// Microcontroller RAM address of its NMI counter, and the sprite RAM offset
// where the handler copies it.
inline constexpr uint16_t kMcuNmiCounter = 0x0040;
inline constexpr uint16_t kMcuCountSpriteOffset = 0x0010;
inline constexpr uint16_t kMcuIdleAddress = 0xC02B;

// The game RAM that the program plays on once a stage has started (the HUD
// shows it): the stage timer and each player's score, and each player's
// first attack button (btn_a: bits 1 and 2 of the system port).
inline constexpr uint16_t kTimer = 0x0E5E;
inline constexpr uint16_t kScore[2] = {0x03EB, 0x0449};
inline constexpr uint16_t kButtonPort[2] = {0x3802, 0x3802};
inline constexpr uint8_t kButtonMask[2] = {0x02, 0x04};

// Sound commands that the program issues once, in this order.
inline constexpr uint8_t kSoundCommands[] = {9, 2, 18};

// Pixel of background tile t at row y, column x: a dark line along the
// tile's right and bottom edges around a plain inside whose shade alternates
// from tile to tile like a checkerboard (the map's codes run 32 to a row).
constexpr uint8_t tilePixel(int t, int y, int x) {
    if (x == 15 || y == 15) return 1;
    return static_cast<uint8_t>(2 + ((t ^ (t >> 5)) & 1));
}
// Sprite and character pixels: spritePixel and charPixel of the shared patterns.
using namespace patterns;
// The palette bytes that the program writes for colour i (0 to 511), from
// paletteColour with this set's colours. Colour 257 (background colour 0,
// pixel 1: the tiles' dark line) is low 0x21, high 0x03.
uint8_t paletteLowByte(int i);
uint8_t paletteHighByte(int i);

// The background map entry of column c, row r (0 to 31): tile code and
// colour (bands four tiles high); no flips. Screen pixel (31, 0) shows
// colour 257.
int bgTileCode(int c, int r);
int bgColour(int c, int r);

// Text map entry e (0 to 1023): character code and colour.
int textCode(int e);
int textColour(int e);

// The three sprites of the list (5 bytes each: y, attributes, bank and
// colour, code, x); player 1's stick walks sprite 1, player 2's sprite 2.
inline constexpr uint8_t kSprites[3][5] = {
    {232, 0x80, 0x00, 0x05, 240},  // 16 x 16 at (0, 0), colour 0
    {96, 0xB0, 0x21, 0x40, 74},    // 32 x 32 at (150, 120), colour 2, bank 1
    {4, 0x84, 0x13, 0x22, 100},    // flipped vertically, colour 1, bank 3
};

std::vector<RomImage> buildRoms();

}  // namespace romkit::game1
