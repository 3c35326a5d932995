// What the shell and the menus ask of the game-2 board, and its
// combination-button rule.
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/TarvekBoardShared.h"
#include "Emulator/runtime/GameConfigView.h"

namespace emu {

namespace {

constexpr TarvekHudRam kHudRam{0x0F49, {0x03EA, 0x0449}};
// The main-RAM byte of each player that arms the combinations (0x80).
constexpr uint16_t kComboRam[2] = {0x03A5, 0x0404};

}  // namespace

void EmuTarvek2::applyStartOptions(const BoardStartOptions& options) {
    applyTarvekStartOptions(vars_, options);
}

void EmuTarvek2::setHdMusic(bool on) {
    setTarvekHdMusic(vars_, on);
}

void EmuTarvek2::setTopScore(int) {}

void EmuTarvek2::fillHud(HudSnapshot& snapshot) const {
    if (!isRunning()) return;
    fillTarvekHud(snapshot, kGameCode, state_->mainRam.data(), kHudRam);
    for (int p = 0; p < 2; ++p) {
        snapshot.health[p] = playerHealthLevel(p);
        snapshot.score[p] = playerScore(p);
    }
}

uint32_t EmuTarvek2::comboFilterWord(uint32_t word, uint8_t ramByte) {
    const bool a = (word & kPadButtonA) != 0;
    const bool b = (word & kPadButtonB) != 0;
    const bool c = (word & kPadButtonC) != 0;
    const bool armed = ramByte == 0x80;
    if (a && b) return armed ? ((word | kPadButtonB | kPadButtonC) & ~kPadButtonA) : word;
    if (b && c) return armed ? ((word | kPadButtonA | kPadButtonB) & ~kPadButtonC) : word;
    if (armed) return word;
    if (a) return (word & ~kPadButtonA) | kPadButtonC;
    if (c) return (word & ~kPadButtonC) | kPadButtonA;
    return word;
}

uint32_t EmuTarvek2::filterInput(uint32_t word, int playerIndex,
                                 const InputFilterContext& context) const {
    int index = playerIndex;
    if (context.mode != kGameModeLocalTwoPlayers) index = context.localPlayerNumber - 1;
    if (index < 0 || index > 1) return word;
    if (!context.enabled[index]) return word;
    if (!isRunning()) return word;  // nothing booted: nothing to compare with
    return comboFilterWord(word, state_->mainRam[kComboRam[index]]);
}

}  // namespace emu
