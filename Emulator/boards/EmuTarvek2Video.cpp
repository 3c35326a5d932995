// Game-2 video: the game-1 renderer with 2,048 characters, 5-bit sprite
// banks over 6,144 sprite tiles, the palette at 0x3C00, the text-layer rule
// of the ending music and the sprite-tile achievement.
#include <mutex>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/TarvekVideo.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"

namespace emu {

namespace {

constexpr int kEndingMusic = 12;
constexpr int kCountedTile = 524;

}  // namespace

void EmuTarvek2::writePalette(int index) {
    EmuTarvek2State& s = *state_;
    s.palette565[static_cast<std::size_t>(index)] =
        tarvek::palette565(s.paletteHigh[index], s.paletteLow[index]);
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
    tarvek::drawBackground(*state_, screen_.data());
}

void EmuTarvek2::drawSprites() {
    tarvek::drawSprites(
        *state_, screen_.data(), vars_.spriteCount,
        [](uint8_t e2, int& bank, int& colour) {
            bank = e2 & 0x1F;
            colour = (e2 >> 5) & 7;
        },
        [this](int rawCode) {
            const int code = rawCode % EmuTarvek2State::kSpriteTiles;
            if (code == kCountedTile && ++vars_.spriteTileCounter >= 8) {
                vars_.spriteTileCounter = 0;
                postAchievement(27);
            }
            return code;
        });
}

void EmuTarvek2::drawText() {
    tarvek::drawText<7>(*state_, screen_.data(), textOpaque_.data());
}

}  // namespace emu
