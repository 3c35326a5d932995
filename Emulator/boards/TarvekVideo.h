// The tile and sprite renderer that games 1 and 2 share (game 2's video
// hardware derives from game 1's): the 512x512 background cache scrolled onto
// the 256x240 screen, the 5-byte sprite list of up to four 16x16 tiles each,
// and the 256x256 text cache. The boards' states differ in ROM sizes only, so
// the functions take the state type and the few decodings that differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace emu::tarvek {

inline constexpr int kScreenW = 256;
inline constexpr int kScreenH = 240;

// The RGB565 value of a palette entry stored as two bytes (xxxxBBBB
// GGGGRRRR).
inline uint16_t palette565(uint8_t high, uint8_t low) {
    const uint32_t v = static_cast<uint32_t>(high << 8 | low);
    return static_cast<uint16_t>((((v & 0xF0) | (v << 9)) << 3) | ((v >> 7) & 0x1E));
}

// Redraws the dirty background tiles into the cache, then copies the
// scrolled cache onto the screen.
template <class State>
void drawBackground(State& s, uint16_t* screen) {
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const int entry =
                (c & 0x0F) | ((r & 0x0F) * 16) | ((c & 0x10) * 16) | ((r & 0x10) * 32);
            if (!s.bgDirty[static_cast<std::size_t>(entry)]) continue;
            s.bgDirty[static_cast<std::size_t>(entry)] = 0;
            const uint8_t attr = s.bgVideoRam[static_cast<std::size_t>(entry) * 2];
            const int code =
                ((attr & 7) << 8) | s.bgVideoRam[static_cast<std::size_t>(entry) * 2 + 1];
            const uint16_t base = static_cast<uint16_t>(256 + ((attr >> 3) & 7) * 16);
            const bool flipX = (attr & 0x40) != 0;
            const bool flipY = (attr & 0x80) != 0;
            const uint8_t* tile = s.tileRom.data() + static_cast<std::size_t>(code) * 256;
            for (int y = 0; y < 16; ++y) {
                const uint8_t* row = tile + (flipY ? 15 - y : y) * 16;
                uint16_t* out =
                    s.bgCache.data() + static_cast<std::size_t>(r * 16 + y) * 512 + c * 16;
                for (int x = 0; x < 16; ++x) {
                    out[x] = static_cast<uint16_t>(base + (row[flipX ? 15 - x : x] & 0x0F));
                }
            }
        }
    }
    // Each screen line is at most two runs of a cache row (the row wraps at
    // 512); cache values are 256 to 383, always inside the palette.
    // The screen never overlaps the state: what the loop reads is loaded once.
    const uint16_t* palette = s.palette565.data();
    const uint16_t* cache = s.bgCache.data();
    const int scrollX = s.scrollX & 511;
    const int scrollY = s.scrollY;
    const int firstRun = std::min(kScreenW, 512 - scrollX);
    for (int y = 0; y < kScreenH; ++y) {
        const uint16_t* row = cache + static_cast<std::size_t>((y + scrollY + 8) & 511) * 512;
        uint16_t* out = screen + y * kScreenW;
        const uint16_t* src = row + scrollX;
        for (int x = 0; x < firstRun; ++x) out[x] = palette[src[x]];
        for (int x = firstRun; x < kScreenW; ++x) out[x] = palette[row[x - firstRun]];
    }
}

// Visits every tile of the enabled sprites among the 64 of the list at 0x800
// of sprite RAM, in drawing order: tile(rawCode, x0, y0, flipX, flipY,
// colourBase). A sprite covers 1, 2 or 4 tiles by its size bits.
//   bankColour(e2, bank, colour)  decodes the entry's bank and colour byte
template <class State, class BankColour, class Tile>
void forEachSpriteTile(const State& s, BankColour bankColour, Tile tile) {
    for (int i = 0; i < 64; ++i) {
        const uint8_t* e = s.spriteRam.data() + 0x800 + i * 5;
        const uint8_t attr = e[1];
        if ((attr & 0x80) == 0) continue;
        const int sx = 240 - e[4] + ((attr & 0x02) ? 256 : 0);
        const int sy = 232 - e[0] + ((attr & 0x01) ? 256 : 0);
        int bank = 0;
        int colour = 0;
        bankColour(e[2], bank, colour);
        const int size = (attr >> 4) & 3;
        const int code = (e[3] + bank * 256) & ~size;
        const int colourBase = (8 + colour) * 16;
        const bool flipX = (attr & 0x08) != 0;
        const bool flipY = (attr & 0x04) != 0;
        switch (size) {
            case 0:
                tile(code, sx, sy, flipX, flipY, colourBase);
                break;
            case 1:
                tile(code, sx, sy - 16, flipX, flipY, colourBase);
                tile(code + 1, sx, sy, flipX, flipY, colourBase);
                break;
            case 2:
                tile(code, sx - 16, sy, flipX, flipY, colourBase);
                tile(code + 2, sx, sy, flipX, flipY, colourBase);
                break;
            default:
                tile(code, sx - 16, sy - 16, flipX, flipY, colourBase);
                tile(code + 1, sx - 16, sy, flipX, flipY, colourBase);
                tile(code + 2, sx, sy - 16, flipX, flipY, colourBase);
                tile(code + 3, sx, sy, flipX, flipY, colourBase);
                break;
        }
    }
}

// Draws the sprites of the list at 0x800.
//   tileIndex(code)  the sprite-ROM tile of a tile code
template <class State, class BankColour, class TileIndex>
void drawSprites(State& s, uint16_t* screen, BankColour bankColour, TileIndex tileIndex) {
    const uint16_t* palette = s.palette565.data();
    forEachSpriteTile(
        s, bankColour, [&](int rawCode, int x0, int y0, bool flipX, bool flipY, int colourBase) {
            const uint8_t* tile =
                s.spriteRom.data() + static_cast<std::size_t>(tileIndex(rawCode)) * 256;
            for (int k = 0; k < 16; ++k) {
                const int y = y0 + k;
                if (y < 0 || y >= kScreenH) continue;
                const uint8_t* row = tile + (flipY ? 15 - k : k) * 16;
                uint16_t* out = screen + y * kScreenW;
                for (int j = 0; j < 16; ++j) {
                    const int x = x0 + j;
                    if (x < 0 || x >= kScreenW) continue;
                    const int p = row[flipX ? 15 - j : j] & 0x0F;
                    if (p != 0) out[x] = palette[colourBase + p];
                }
            }
        });
}

// Redraws the dirty text characters into the cache (recording which of the
// 1,024 cells hold an opaque pixel in textOpaque), then draws the cache's
// opaque pixels over the screen. CharBankMask selects the attribute bits that
// extend the character code.
template <int CharBankMask, class State>
void drawText(State& s, uint16_t* screen, bool* textOpaque) {
    for (int entry = 0; entry < 1024; ++entry) {
        if (!s.fgDirty[static_cast<std::size_t>(entry)]) continue;
        s.fgDirty[static_cast<std::size_t>(entry)] = 0;
        const uint8_t attr = s.fgVideoRam[static_cast<std::size_t>(entry) * 2];
        const int code =
            ((attr & CharBankMask) << 8) | s.fgVideoRam[static_cast<std::size_t>(entry) * 2 + 1];
        const int colour = (attr >> 5) & 7;
        const uint8_t* ch = s.charRom.data() + static_cast<std::size_t>(code) * 64;
        const int r = entry / 32;
        const int c = entry % 32;
        bool opaque = false;
        for (int y = 0; y < 8; ++y) {
            uint16_t* out = s.fgCache.data() + static_cast<std::size_t>(r * 8 + y) * 256 + c * 8;
            for (int x = 0; x < 8; ++x) {
                const int p = ch[y * 8 + x] & 0x0F;
                out[x] = p == 0 ? 0xFFFF : static_cast<uint16_t>(colour * 16 + p);
                opaque = opaque || p != 0;
            }
        }
        textOpaque[entry] = opaque;
    }
    // Character rows without any opaque pixel are skipped (most of them: the
    // text filter blanks everything outside a few rows).
    bool rowOpaque[32];
    for (int r = 0; r < 32; ++r) {
        rowOpaque[r] = false;
        for (int c = 0; c < 32; ++c) rowOpaque[r] = rowOpaque[r] || textOpaque[r * 32 + c];
    }
    const uint16_t* palette = s.palette565.data();
    for (int y = 0; y < kScreenH; ++y) {
        const int line = (y + 8) & 255;
        if (!rowOpaque[line / 8]) continue;
        const uint16_t* row = s.fgCache.data() + static_cast<std::size_t>(line) * 256;
        uint16_t* out = screen + y * kScreenW;
        for (int x = 0; x < kScreenW; ++x) {
            if (row[x] != 0xFFFF) out[x] = palette[row[x] & 511];
        }
    }
}

}  // namespace emu::tarvek
