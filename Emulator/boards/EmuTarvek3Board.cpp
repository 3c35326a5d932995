// What the shell and the menus ask of the game-3 board.
#include "Emulator/boards/EmuTarvek3.h"

namespace emu {

namespace {

// The work-RAM word (byte address 0x001E) that holds the timer as four BCD digits.
constexpr uint32_t kTimerWord = 0x001E;

}  // namespace

void EmuTarvek3::applyStartOptions(const BoardStartOptions& options) {
    vars_.startPending = true;
    vars_.arcadeMode = options.arcade;
}

// The game-3 board has no recorded HD music and keeps no top score.
void EmuTarvek3::setHdMusic(bool) {}

void EmuTarvek3::setTopScore(int) {}

void EmuTarvek3::fillHud(HudSnapshot& snapshot) const {
    if (!isRunning()) return;
    const uint16_t word = state_->workRam[kTimerWord / 2];
    snapshot.gameCode = kGameCode;
    snapshot.timer = bcdToInt(word >> 8) * 100 + bcdToInt(word & 0xFF);
}

uint32_t EmuTarvek3::filterInput(uint32_t word, int, const InputFilterContext&) const {
    return word;
}

}  // namespace emu
