// The game-2 board's input filter: its combination-button rule.
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/GameConfigView.h"

namespace emu {

namespace {

// The main-RAM byte of each player that arms the combinations (0x80).
constexpr uint16_t kComboRam[2] = {0x03A5, 0x0404};

}  // namespace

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
