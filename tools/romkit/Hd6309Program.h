// Pieces of the HD6309 main programs that the game-1 and game-2 ROM sets
// share (game 2's board derives from game 1's): byte helpers, the table-copy
// and counter snippets, the video tables and the vector table.
#pragma once

#include <cstdint>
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

}  // namespace romkit
