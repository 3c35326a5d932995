// The boards of the game: for each its menu index, game code, boot name and
// the ROM set it loads (file names under resources/game/ and sizes). The host,
// the menus, the HUD and the ROM kit all read this one table.
//
// Plain data with no dependency, so that tools can read it without linking
// the boards; makeBoard (BoardFactory.h) builds the board of an entry.
#pragma once

#include <cstddef>
#include <span>

namespace emu {

// The game codes of the game configuration.
inline constexpr int kGameCode1 = 15;
inline constexpr int kGameCode2 = 16;
inline constexpr int kGameCode3 = 17;

struct RomFile {
    const char* name;  // file name under resources/game/
    std::size_t size;  // exact size in bytes
};

// The HUD items a game shows besides the timer.
enum HudItems : unsigned {
    kShowPortrait = 1,
    kShowHealth = 2,
    kShowScore = 4,
    kShowLives = 8,
    kShowHighScore = 16,
    kShowAll = 31,
};

struct BoardInfo {
    int index;                      // the menus' game index (0 to 2)
    int gameCode;                   // kGameCode1 to kGameCode3
    const char* name;               // the name the board boots with
    std::span<const RomFile> roms;  // the ROM set, in the board's load order
    unsigned hudItems;              // HudItems
};

namespace registry {

inline constexpr RomFile kGame1Roms[] = {
    {"tarvek_hd6309.bin", 0x20000},    {"tarvek_hd63701.bin", 0x4000},
    {"tarvek_m6809.bin", 0x8000},      {"tarvek_gfxdata1.bin", 0x10000},
    {"tarvek_gfxdata2.bin", 0x100000}, {"tarvek_gfxdata3.bin", 0x80000},
    {"tarvek_adpcm.bin", 0x20000},
};

inline constexpr RomFile kGame2Roms[] = {
    {"tarvek2_hd6309.bin", 0x20000},    {"tarvek2_z80sub.bin", 0x10000},
    {"tarvek2_z80sound.bin", 0x8000},   {"tarvek2_gfxdata1.bin", 0x20000},
    {"tarvek2_gfxdata2.bin", 0x180000}, {"tarvek2_gfxdata3.bin", 0x80000},
    {"tarvek2_oki.bin", 0x40000},
};

inline constexpr RomFile kGame3Roms[] = {
    {"tarvek3_m68k.bin", 0x80000},      {"tarvek3_z80.bin", 0x10000},
    {"tarvek3_gfxdata1.bin", 0x200000}, {"tarvek3_gfxdata2.bin", 0x480000},
    {"tarvek3_oki.bin", 0x80000},
};

inline constexpr BoardInfo kBoards[] = {
    {0, kGameCode1, "tarvek", kGame1Roms, kShowAll},
    {1, kGameCode2, "tarvek2", kGame2Roms, kShowAll & ~kShowHighScore},
    {2, kGameCode3, "tarvek3", kGame3Roms, 0},
};

}  // namespace registry

// Every board, in menu order.
constexpr std::span<const BoardInfo> boards() {
    return registry::kBoards;
}

// The entry of a menu index or a game code; null when there is none.
constexpr const BoardInfo* boardByIndex(int index) {
    for (const BoardInfo& b : registry::kBoards)
        if (b.index == index) return &b;
    return nullptr;
}
constexpr const BoardInfo* boardByCode(int gameCode) {
    for (const BoardInfo& b : registry::kBoards)
        if (b.gameCode == gameCode) return &b;
    return nullptr;
}

// The ROM file of a board at a position of its set.
constexpr const RomFile& romFile(int gameCode, std::size_t position) {
    return boardByCode(gameCode)->roms[position];
}

}  // namespace emu
