// Game-2 video: the game-1 renderer with 2,048 characters, 5-bit sprite
// banks over 6,144 sprite tiles, the palette at 0x3C00, the text-layer rule
// of the ending music and the sprite-tile achievement.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"

namespace emu {

namespace {

constexpr int kScreenW = 256;
constexpr int kScreenH = 240;
constexpr int kEndingMusic = 12;
constexpr int kCountedTile = 524;

}  // namespace

void EmuTarvek2::writePalette(int index) {
    EmuTarvek2State& s = *state_;
    const uint32_t v = static_cast<uint32_t>(s.paletteHigh[index] << 8 | s.paletteLow[index]);
    s.palette565[static_cast<std::size_t>(index)] =
        static_cast<uint16_t>((((v & 0xF0) | (v << 9)) << 3) | ((v >> 7) & 0x1E));
}

// With the text-layer flag set only a window of rows that the HUD does not
// replace is kept; with it clear, everything is kept while the ending music
// plays (its credits are text) and nothing otherwise.
void EmuTarvek2::writeText(int offset, int value) {
    EmuTarvek2State& s = *state_;
    uint8_t stored = 0;
    if (vars_.textLayer) {
        if (offset >= 684 && offset <= 883) stored = static_cast<uint8_t>(value);
    } else if (vars_.currentMusic == kEndingMusic) {
        stored = static_cast<uint8_t>(value);
    }
    if (s.fgVideoRam[static_cast<std::size_t>(offset)] != stored) {
        s.fgVideoRam[static_cast<std::size_t>(offset)] = stored;
        s.fgDirty[static_cast<std::size_t>(offset / 2)] = 1;
    }
}

void EmuTarvek2::drawScreen() {
    drawBackground();
    drawSprites();
    if (vars_.textLayer || vars_.currentMusic == kEndingMusic) drawText();
}

void EmuTarvek2::drawBackground() {
    EmuTarvek2State& s = *state_;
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
    const uint16_t* palette = s.palette565.data();
    const int scrollX = s.scrollX & 511;
    const int firstRun = std::min(kScreenW, 512 - scrollX);
    for (int y = 0; y < kScreenH; ++y) {
        const uint16_t* row =
            s.bgCache.data() + static_cast<std::size_t>((y + s.scrollY + 8) & 511) * 512;
        uint16_t* out = screen_.data() + y * kScreenW;
        const uint16_t* src = row + scrollX;
        for (int x = 0; x < firstRun; ++x) out[x] = palette[src[x]];
        for (int x = firstRun; x < kScreenW; ++x) out[x] = palette[row[x - firstRun]];
    }
}

void EmuTarvek2::drawSprites() {
    EmuTarvek2State& s = *state_;
    const uint16_t* palette = s.palette565.data();
    auto drawTile = [&](int rawCode, int x0, int y0, bool flipX, bool flipY, int colourBase) {
        const int code = rawCode % EmuTarvek2State::kSpriteTiles;
        if (code == kCountedTile && ++vars_.spriteTileCounter >= 8) {
            vars_.spriteTileCounter = 0;
            postAchievement(27);
        }
        const uint8_t* tile = s.spriteRom.data() + static_cast<std::size_t>(code) * 256;
        for (int k = 0; k < 16; ++k) {
            const int y = y0 + k;
            if (y < 0 || y >= kScreenH) continue;
            const uint8_t* row = tile + (flipY ? 15 - k : k) * 16;
            uint16_t* out = screen_.data() + y * kScreenW;
            for (int j = 0; j < 16; ++j) {
                const int x = x0 + j;
                if (x < 0 || x >= kScreenW) continue;
                const int p = row[flipX ? 15 - j : j] & 0x0F;
                if (p != 0) out[x] = palette[colourBase + p];
            }
        }
    };
    for (int i = 0; i < 64; ++i) {
        const uint8_t* e = s.spriteRam.data() + 0x800 + i * 5;
        const uint8_t attr = e[1];
        if ((attr & 0x80) == 0) continue;
        const int sx = 240 - e[4] + ((attr & 0x02) ? 256 : 0);
        const int sy = 232 - e[0] + ((attr & 0x01) ? 256 : 0);
        const int bank = e[2] & 0x1F;
        const int colour = (e[2] >> 5) & 7;
        const int size = (attr >> 4) & 3;
        const int code = (e[3] + bank * 256) & ~size;
        const int colourBase = (8 + colour) * 16;
        const bool flipX = (attr & 0x08) != 0;
        const bool flipY = (attr & 0x04) != 0;
        switch (size) {
            case 0:
                drawTile(code, sx, sy, flipX, flipY, colourBase);
                vars_.spriteCount += 1;
                break;
            case 1:
                drawTile(code, sx, sy - 16, flipX, flipY, colourBase);
                drawTile(code + 1, sx, sy, flipX, flipY, colourBase);
                vars_.spriteCount += 2;
                break;
            case 2:
                drawTile(code, sx - 16, sy, flipX, flipY, colourBase);
                drawTile(code + 2, sx, sy, flipX, flipY, colourBase);
                vars_.spriteCount += 2;
                break;
            default:
                drawTile(code, sx - 16, sy - 16, flipX, flipY, colourBase);
                drawTile(code + 1, sx - 16, sy, flipX, flipY, colourBase);
                drawTile(code + 2, sx, sy - 16, flipX, flipY, colourBase);
                drawTile(code + 3, sx, sy, flipX, flipY, colourBase);
                vars_.spriteCount += 4;
                break;
        }
    }
}

void EmuTarvek2::drawText() {
    EmuTarvek2State& s = *state_;
    for (int entry = 0; entry < 1024; ++entry) {
        if (!s.fgDirty[static_cast<std::size_t>(entry)]) continue;
        s.fgDirty[static_cast<std::size_t>(entry)] = 0;
        const uint8_t attr = s.fgVideoRam[static_cast<std::size_t>(entry) * 2];
        const int code = ((attr & 7) << 8) | s.fgVideoRam[static_cast<std::size_t>(entry) * 2 + 1];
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
        textOpaque_[static_cast<std::size_t>(entry)] = opaque;
    }
    bool rowOpaque[32];
    for (int r = 0; r < 32; ++r) {
        rowOpaque[r] = false;
        for (int c = 0; c < 32; ++c)
            rowOpaque[r] = rowOpaque[r] || textOpaque_[static_cast<std::size_t>(r * 32 + c)];
    }
    const uint16_t* palette = s.palette565.data();
    for (int y = 0; y < kScreenH; ++y) {
        const int line = (y + 8) & 255;
        if (!rowOpaque[line / 8]) continue;
        const uint16_t* row = s.fgCache.data() + static_cast<std::size_t>(line) * 256;
        uint16_t* out = screen_.data() + y * kScreenW;
        for (int x = 0; x < kScreenW; ++x) {
            if (row[x] != 0xFFFF) out[x] = palette[row[x] & 511];
        }
    }
}

}  // namespace emu
