// Game-1 video: palette conversion, the background and text caches, the
// screen composition and the text filter (the renderer is TarvekVideo.h).
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/TarvekVideo.h"

namespace emu {

void EmuTarvek::writePalette(int index) {
    EmuTarvekState& s = *state_;
    s.palette565[static_cast<std::size_t>(index)] =
        tarvek::palette565(s.paletteHigh[index], s.paletteLow[index]);
}

// The game's own text layer is suppressed except for a window of rows that
// the HUD does not replace, and only while the text-layer flag is set.
void EmuTarvek::writeText(int offset, int value) {
    EmuTarvekState& s = *state_;
    uint8_t stored = 0;
    if (vars_.textLayer && offset >= 684 && offset <= 883) stored = static_cast<uint8_t>(value);
    if (s.fgVideoRam[static_cast<std::size_t>(offset)] != stored) {
        s.fgVideoRam[static_cast<std::size_t>(offset)] = stored;
        s.fgDirty[static_cast<std::size_t>(offset / 2)] = 1;
    }
}

void EmuTarvek::drawScreen() {
    drawBackground();
    drawSprites();
    if (vars_.textLayer) drawText();
}

void EmuTarvek::drawBackground() {
    tarvek::drawBackground(*state_, screen_.data());
}

void EmuTarvek::drawSprites() {
    const EmuTarvekState& s = *state_;
    tarvek::drawSprites(
        *state_, screen_.data(), vars_.spriteCount,
        [&s](uint8_t e2, int& bank, int& colour) {
            bank = e2 & 0x0F;
            colour = (e2 >> 4) & 7;
            if (s.spriteBankMode == 2) {
                bank = e2 & 0x1F;
                colour = (e2 >> 5) & 7;
            }
        },
        [](int code) { return code & 0xFFF; });
}

void EmuTarvek::drawText() {
    tarvek::drawText<3>(*state_, screen_.data(), textOpaque_.data());
}

}  // namespace emu
