// Game-1 video: 4-bit sprite banks (5-bit in sprite bank mode 2) over 4,096
// sprite tiles and 1,024 text characters (the renderer is TarvekVideo.h).
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/TarvekVideo.h"

namespace emu {

void EmuTarvek::spriteBankColour(const EmuTarvekState& s, uint8_t e2, int& bank, int& colour) {
    bank = e2 & 0x0F;
    colour = (e2 >> 4) & 7;
    if (s.spriteBankMode == 2) {
        bank = e2 & 0x1F;
        colour = (e2 >> 5) & 7;
    }
}

int EmuTarvek::countSprites() {
    const EmuTarvekState& s = *state_;
    int tiles = 0;
    tarvek::forEachSpriteTile(
        s, [&s](uint8_t e2, int& bank, int& colour) { spriteBankColour(s, e2, bank, colour); },
        [&tiles](int, int, int, bool, bool, int) { ++tiles; });
    return tiles;
}

void EmuTarvek::drawSprites() {
    const EmuTarvekState& s = *state_;
    tarvek::drawSprites(
        *state_, screen_.data(),
        [&s](uint8_t e2, int& bank, int& colour) { spriteBankColour(s, e2, bank, colour); },
        [](int code) { return code & 0xFFF; });
}

void EmuTarvek::drawText() {
    tarvek::drawText<3>(*state_, screen_.data(), textOpaque_.data());
}

}  // namespace emu
