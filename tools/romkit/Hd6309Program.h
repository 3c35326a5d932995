// Pieces of the HD6309 main programs that the game-1 and game-2 ROM sets
// share (game 2's board derives from game 1's): byte helpers, the table-copy
// and counter snippets, the video tables and the vector table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/romkit/RomImage.h"

namespace romkit {

inline uint8_t hi(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
inline uint8_t lo(uint16_t v) {
    return static_cast<uint8_t>(v);
}

// The background map entry of column c, row r (0 to 31) in the board's
// 32x32 map of 16x16 quadrants.
int bgMapIndex(int c, int r);

// Copies [table, table + size) to [dest, dest + size) two bytes at a time.
void copyWords(Assembler& a, const std::string& name, uint16_t table, uint16_t dest, uint16_t size);

// Increments the big-endian 16-bit counter at address.
void count16(Assembler& a, uint16_t address);

// A game's video tables: where they go (CPU addresses), the attribute bits
// that extend a character code, and the game's patterns.
struct VideoTables {
    uint16_t paletteTable;  // 512 low bytes, then 512 high bytes
    uint16_t bgTable;       // 2,048 bytes of background map
    uint16_t textTable;     // 2,048 bytes of text map
    uint16_t spriteTable;   // the sprite list
    int charBankMask;
    uint8_t (*paletteLowByte)(int i);
    uint8_t (*paletteHighByte)(int i);
    int (*bgTileCode)(int c, int r);
    int (*bgColour)(int c, int r);
    int (*textCode)(int e);
    int (*textColour)(int e);
    const uint8_t (*sprites)[5];
    int spriteCount;
};

// Places the palette, background map, text map and sprite list.
void placeVideoTables(Assembler& a, const VideoTables& t);

// Places the vector table at 0xFFF0: illegal-instruction trap, SWI3, SWI2,
// FIRQ, IRQ, SWI, NMI, reset (labels "spare", "firq", "irq", "nmi", "reset").
void placeVectors(Assembler& a);

// The main-CPU RAM addresses that both main programs write.
namespace mainram {
inline constexpr uint16_t kFirqCounter = 0x0100;  // 16-bit, big-endian
inline constexpr uint16_t kNmiCounter = 0x0102;   // 16-bit
inline constexpr uint16_t kIrqCounter = 0x0104;   // 16-bit
inline constexpr uint16_t kLoopCounter = 0x0106;  // 16-bit
inline constexpr uint16_t kInputCopy = 0x0110;    // P1, P2, system, dip 1, dip 2
inline constexpr uint16_t kControlCopy = 0x0120;  // last value written to 0x3808
inline constexpr uint16_t kBankBytes = 0x0130;    // first byte of banks 0 to 5
inline constexpr uint16_t kInitDone = 0x0140;     // 1 once the tables are copied
inline constexpr uint16_t kSecondTick = 0x0150;   // frames of the timer's second so far

// First byte of each 16 KB bank of the main ROM image (bank b holds 0xB0 + b).
inline constexpr uint8_t kBankMarker = 0xB0;
}  // namespace mainram

// A colour of 4-bit channels, as the boards' palettes hold them.
struct Rgb4 {
    uint8_t r, g, b;
};

// The palette of a ROM set (512 colours: 0-127 text, 128-255 sprites,
// 256-511 background, 16 to a colour group): light text, bright sprites
// that stand out from the ground, and a calm ground of two shades of its
// group's colour (pixels 2 and 3) with dark lines (pixel 1) between tiles.
Rgb4 paletteColour(int i, std::span<const Rgb4, 8> ground, std::span<const Rgb4, 8> sprites);

// The sprite and text-character pixel patterns of both ROM sets (graphics
// bytes are 0 to 15).
namespace patterns {
// Pixel of sprite tile t at row y, column x.
constexpr uint8_t spritePixel(int t, int y, int x) {
    return static_cast<uint8_t>((t + 2 * y + x) & 15);
}
// Pixel of text character c (0 is transparent; character 0 is blank, so
// the map entries that the text filter zeroes show nothing).
constexpr uint8_t charPixel(int c, int y, int x) {
    return c == 0 ? 0 : static_cast<uint8_t>((c + x + 3 * y) & 15);
}
}  // namespace patterns

// Where a game's main program differs.
struct MainProgram {
    uint16_t stackTop;
    // Where the palette goes (the board's palette window).
    uint16_t paletteTarget;
    VideoTables tables;
    // Issued once, in order, after the sprites are placed.
    std::span<const uint8_t> soundCommands;
    // Where the interrupt handlers start.
    uint16_t handlerAddress;
    // 0: the loop follows the start and repeats at once. Otherwise the loop
    // starts at loopAddress and runs once per frame: it clears bit 1 of RAM
    // waitFlag and waits at waitAddress (10 bytes) until the NMI handler
    // sets it again.
    uint16_t waitFlag = 0;
    uint16_t loopAddress = 0;
    uint16_t waitAddress = 0;
    // The game's RAM that the HUD shows and the board's stage start fills:
    // the stage timer (0 until a stage starts) and each player's score
    // (three BCD bytes); and where each player's first attack button reads
    // (port address and bit, active low).
    uint16_t timerAddress = 0;
    uint16_t scoreAddress[2] = {0, 0};
    uint16_t buttonPort[2] = {0, 0};
    uint8_t buttonMask[2] = {0, 0};
};

// Frames in a second of the stage timer (the boards run 57 frames a second).
inline constexpr int kFramesPerSecond = 57;
// Pixels a sprite walks in a frame while its player holds a direction.
inline constexpr int kWalkStep = 2;
// Points a player scores in each frame the first attack button is held.
inline constexpr uint8_t kScoreStepBcd = 0x10;
// The sprite list entries (5 bytes each, in sprite RAM at 0x2800) that the
// players' sticks walk: sprite 1 for player 1, sprite 2 for player 2.
inline constexpr uint16_t kWalkingSprite[2] = {0x2805, 0x280A};

// The main ROM image (filled with 0x12, bank markers, the program at 0x8000):
// it masks interrupts, loads its stack, copies the palette, the background
// map and the sprites from tables, issues the sound commands, copies the text
// map, unmasks interrupts and loops: it copies the five input ports into RAM,
// reads the first byte of each of the six banks through register 0x3808 and
// counts its loops. Its FIRQ, NMI and IRQ handlers count in RAM and write
// their acknowledge registers; the NMI handler also wakes the sub processor
// through 0x3808 and plays one frame: sprite 1 walks kWalkStep pixels in
// each direction held on player 1's stick and sprite 2 on player 2's; once
// a stage has started (its timer is not 0), the timer counts down in BCD
// once a second (from 01 it starts again at 99) and each player scores 10
// points a frame while holding the first attack button, which the HUD
// shows. With no key held only the timer changes. (The background does not
// scroll: these boards save the scroll values they form when drawing, so a
// scroll changed in frames re-run without drawing would leave the two
// machines of an online match with different saved states.)
RomImage mainProgramRom(const char* name, std::size_t size, const MainProgram& p);

}  // namespace romkit
