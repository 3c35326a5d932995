// The synthetic ROM set of game 1: seven images at their exact sizes, whose
// programs exercise the whole board.
//
// Main CPU (HD6309, run in 6809 mode): masks interrupts, loads its stack,
// copies the palette, the background map and three sprites from tables,
// issues the sound commands 9 (music), 2 (effect) and 18 (text layer on),
// copies the text map, unmasks interrupts and loops: it copies the five
// input ports into RAM, moves sprite 1 to the x position read from port P1,
// reads the first byte of each of the six banks through register 0x3808 and
// counts its loops. Its FIRQ, NMI and IRQ handlers count in RAM and write
// their acknowledge registers; the NMI handler also wakes the
// microcontroller through 0x3808.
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

#include "tools/romkit/RomImage.h"

namespace romkit::game1 {

// Main-CPU RAM addresses that the program writes.
inline constexpr uint16_t kFirqCounter = 0x0100;  // 16-bit, big-endian
inline constexpr uint16_t kNmiCounter = 0x0102;   // 16-bit
inline constexpr uint16_t kIrqCounter = 0x0104;   // 16-bit
inline constexpr uint16_t kLoopCounter = 0x0106;  // 16-bit
inline constexpr uint16_t kInputCopy = 0x0110;    // P1, P2, system, dip 1, dip 2
inline constexpr uint16_t kControlCopy = 0x0120;  // last value written to 0x3808
inline constexpr uint16_t kBankBytes = 0x0130;    // first byte of banks 0 to 5
inline constexpr uint16_t kInitDone = 0x0140;     // 1 once the tables are copied

// Microcontroller RAM address of its NMI counter, and the sprite RAM offset
// where the handler copies it.
inline constexpr uint16_t kMcuNmiCounter = 0x0040;
inline constexpr uint16_t kMcuCountSpriteOffset = 0x0010;
inline constexpr uint16_t kMcuIdleAddress = 0xC02B;

// First byte of each 16 KB bank of the main ROM image (bank b holds 0xB0 + b).
inline constexpr uint8_t kBankMarker = 0xB0;

// Sound commands that the program issues once, in this order.
inline constexpr uint8_t kSoundCommands[] = {9, 2, 18};

// Pixel of background tile t at row y, column x.
constexpr uint8_t tilePixel(int t, int y, int x) {
    return static_cast<uint8_t>(((t + y + x) & 15) ^ 9);
}
// Pixel of sprite tile t.
constexpr uint8_t spritePixel(int t, int y, int x) {
    return static_cast<uint8_t>((t + 2 * y + x) & 15);
}
// Pixel of text character c (0 is transparent; character 0 is blank, so
// the map entries that the text filter zeroes show nothing).
constexpr uint8_t charPixel(int c, int y, int x) {
    return c == 0 ? 0 : static_cast<uint8_t>((c + x + 3 * y) & 15);
}
// The palette bytes that the program writes for colour i (0 to 511). Colour
// 257 (background colour 0, pixel 1) is low 0x21, high 0x03.
uint8_t paletteLowByte(int i);
uint8_t paletteHighByte(int i);

// The background map entry of column c, row r (0 to 31): tile code and
// colour; no flips. Screen pixel (31, 0) shows colour 257.
int bgTileCode(int c, int r);
int bgColour(int c, int r);

// Text map entry e (0 to 1023): character code and colour.
int textCode(int e);
int textColour(int e);

// The three sprites of the list (5 bytes each: y, attributes, bank and
// colour, code, x); sprite 1's x is overwritten from port P1 every loop.
inline constexpr uint8_t kSprites[3][5] = {
    {232, 0x80, 0x00, 0x05, 240},   // 16 x 16 at (0, 0), colour 0
    {132, 0xB0, 0x21, 0x40, 0xFF},  // 32 x 32, colour 2, bank 1
    {4, 0x84, 0x13, 0x22, 100},     // flipped vertically, colour 1, bank 3
};

std::vector<RomImage> buildRoms();

}  // namespace romkit::game1
