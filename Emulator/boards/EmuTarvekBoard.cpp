// What the shell and the menus ask of the game-1 board.
#include <algorithm>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/TarvekBoardShared.h"

namespace emu {

namespace {

// Lowest top score that setTopScore keeps. For example, 15000 becomes 20000 and 35000 stays as it
// is.
constexpr int kMinimumTopScore = 20000;
// Holds the same timer address and two lives addresses as the game table's RAM layout, handed to
// fillTarvekHud.
constexpr TarvekHudRam kHudRam{0x0E5E, {0x03EA, 0x0448}};

}  // namespace

void EmuTarvek::applyStartOptions(const BoardStartOptions& options) {
    applyTarvekStartOptions(vars_, options);
    highScore = options.highScore;
}

void EmuTarvek::setHdMusic(bool on) {
    setTarvekHdMusic(vars_, on);
}

void EmuTarvek::setTopScore(int score) {
    highScore = std::max(score, kMinimumTopScore);
}

void EmuTarvek::fillHud(HudSnapshot& snapshot) const {
    // A board that is not running leaves the snapshot exactly as the caller passed it.
    if (!isRunning()) return;
    fillTarvekHud(snapshot, kGameCode, state_->mainRam.data(), kHudRam);
    // Overwrites health with the 0 to 5 level rather than the raw RAM byte, and fills in each
    // player's score.
    for (int p = 0; p < 2; ++p) {
        snapshot.health[p] = playerHealthLevel(p);
        snapshot.score[p] = playerScore(p);
    }
}

uint32_t EmuTarvek::filterInput(uint32_t word, int, const InputFilterContext&) const {
    return word;
}

}  // namespace emu
