// Game-2 video: the game-1 renderer with 2,048 characters and 5-bit sprite
// banks over 6,144 sprite tiles, and the sprite-tile achievement.
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/TarvekVideo.h"

namespace emu {

namespace {

constexpr int kCountedTile = 524;

}  // namespace

void EmuTarvek2::spriteBankColour(uint8_t e2, int& bank, int& colour) {
    bank = e2 & 0x1F;
    colour = (e2 >> 5) & 7;
}

// Counts the tiles and the achievement's tile on every frame, drawn or not:
// both are in the saved state, so a re-simulated frame must count as the
// drawn one did.
int EmuTarvek2::countSprites() {
    int tiles = 0;
    tarvek::forEachSpriteTile(*state_, spriteBankColour,
                              [this, &tiles](int rawCode, int, int, bool, bool, int) {
                                  ++tiles;
                                  const int code = rawCode % EmuTarvek2State::kSpriteTiles;
                                  if (code == kCountedTile && ++vars_.spriteTileCounter >= 8) {
                                      vars_.spriteTileCounter = 0;
                                      postAchievement(27);
                                  }
                              });
    return tiles;
}

void EmuTarvek2::drawSprites() {
    tarvek::drawSprites(*state_, screen_.data(), spriteBankColour,
                        [](int rawCode) { return rawCode % EmuTarvek2State::kSpriteTiles; });
}

void EmuTarvek2::drawText() {
    tarvek::drawText<7>(*state_, screen_.data(), textOpaque_.data());
}

}  // namespace emu
