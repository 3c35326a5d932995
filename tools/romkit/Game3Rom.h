// The synthetic ROM set of game 3: five images at their exact sizes.
//
// M68000 (big-endian words): vectors with the stack at the top of work RAM,
// the level-5 and level-6 autovectors and an RTE for every other vector.
// The program copies the palette, the plain and attribute layer maps and
// the sprite list from tables, sets video control to 0x40, issues sound
// commands 5 (music) and 40 (an effect), enables interrupts and loops
// copying input A into work RAM and counting its loops. The level-5 handler
// counts and clears its level through I/O register 3; the level-6 handler
// (once a frame) counts, moves sprite 0 one pixel a frame in each direction
// held on player 1's stick and sprite 1 on player 2's, and once a stage has
// started (the stage timer is not 0) scrolls the attribute layer a pixel a
// frame while player 1's stick is held left or right and counts the timer
// down once a second, which the HUD shows; it clears through register 2.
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
inline constexpr uint32_t kScrollCounter = 0x1C0108;
inline constexpr uint32_t kSecondTick = 0x1C010A;
// The stage timer (BCD; 0 until a stage starts, which sets it) that the HUD
// shows, and the value it starts again from once it has counted down.
inline constexpr uint32_t kTimer = 0x1C001E;
inline constexpr uint16_t kTimerRestart = 0x0180;
// Frames in a second of the timer (the board runs 57 frames a second).
inline constexpr int kFramesPerSecond = 57;
inline constexpr uint32_t kStackTop = 0x1C4000;
inline constexpr uint16_t kStartVideoControl = 0x40;
// The music command issued at boot (one that names no stage), then the
// effect that is the last command of the boot.
inline constexpr uint8_t kStartMusic = 5;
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

// The palette word (15-bit colour: red bits 0-4, green 5-9, blue 10-14)
// that the program writes for colour i (0 to 767: sprites, attribute layer,
// plain layer): bright sprites, a warm attribute layer and a cool plain
// layer, each group of 16 a narrow ramp of distinct shades, so that the
// layers read as calm textures and every colour of a group stays its own.
constexpr uint16_t paletteWord(int i) {
    const int group = (i >> 4) & 15;
    const int p = i & 15;
    int r, g, b;
    if (i < 256) {
        constexpr int bright[8][3] = {{31, 26, 6},  {31, 10, 10}, {10, 31, 12}, {12, 20, 31},
                                      {31, 16, 28}, {28, 28, 28}, {20, 31, 31}, {31, 20, 12}};
        r = bright[group & 7][0] - p / 2;
        g = bright[group & 7][1] - (p + 1) / 2;
        b = bright[group & 7][2] - p / 4;
    } else if (i < 512) {
        r = 16 + (group & 3) + p / 2;
        g = 10 + (group >> 2) + (p + 1) / 2;
        b = 6 + p / 4;
    } else {
        r = 5 + p / 4;
        g = 9 + (group & 3) + (p + 1) / 2;
        b = 14 + (group >> 2) + p / 2;
    }
    auto clamp5 = [](int v) { return v < 0 ? 0 : v > 31 ? 31 : v; };
    return static_cast<uint16_t>(clamp5(r) | clamp5(g) << 5 | clamp5(b) << 10);
}
// The plain layer's map word of column c, row r (0 to 31): tile code in
// bits 0-11, colour in bits 12-15.
constexpr uint16_t plainWord(int c, int r) {
    return static_cast<uint16_t>(((r * 32 + c) & 0xFFF) | ((r + c) & 15) << 12);
}
// The attribute layer's two words of column c, row r: attributes (colour in
// bits 0-3) and tile code.
constexpr uint16_t attrAttribute(int c, int r) {
    return static_cast<uint16_t>((c * 3 + r) & 15);
}
constexpr uint16_t attrCode(int c, int r) {
    return static_cast<uint16_t>((r * 32 + c + 200) & 0x1FFF);
}

// The sprite list (8 words each: y, flags, code low, code high, colour, x,
// two unused). Player 1's stick moves sprite 0, player 2's sprite 1.
inline constexpr int kSpriteWords = 8;
inline constexpr uint16_t kSprites[][kSpriteWords] = {
    {120, 0x01, 0x10, 0x00, 0x3, 100, 0, 0},  // 16 x 16 at x 100
    {60, 0x21, 0x40, 0x01, 0x7, 40, 0, 0},    // 16 x 32 at x 40
    {180, 0x11, 0x22, 0x00, 0xB, 150, 0, 0},  // flipped across
};
// Sprite RAM (68000 addresses) of the y and x words of sprites 0 and 1.
inline constexpr uint32_t kSprite0Y = 0x180000;
inline constexpr uint32_t kSprite0X = 0x18000A;
inline constexpr uint32_t kSprite1Y = 0x180010;
inline constexpr uint32_t kSprite1X = 0x18001A;

std::vector<RomImage> buildRoms();

}  // namespace romkit::game3
