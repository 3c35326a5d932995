/*
 * Applies game 2's A/C swap and A+B / B+C completion to one pad word: apply picks the player and
 * that player's work-RAM byte, and filterWord rewrites the button bits from that byte.
 */
#include "Emulator/runtime/ComboButtonFilter.h"

namespace emu {

uint32_t ComboButtonFilter::filterWord(uint32_t word, uint8_t ramByte) {
    const bool a = (word & kButtonA) != 0;
    const bool b = (word & kButtonB) != 0;
    const bool c = (word & kButtonC) != 0;
    const bool armed = ramByte == 0x80;
    // When the byte is 0x80, a held pair turns into the other pair, so A+B (0x300) becomes B+C
    // (0x600); for any other byte a held pair passes through unchanged.
    if (a && b) return armed ? ((word | kButtonB | kButtonC) & ~kButtonA) : word;
    if (b && c) return armed ? ((word | kButtonA | kButtonB) & ~kButtonC) : word;
    if (armed) return word;
    // Only an unarmed byte swaps a single button: A (0x100) becomes C (0x400), and A+C together
    // leaves just C.
    if (a) return (word & ~kButtonA) | kButtonC;
    if (c) return (word & ~kButtonC) | kButtonA;
    return word;
}

uint32_t ComboButtonFilter::apply(uint32_t word, int playerIndex, const GameConfigView& config,
                                  int localPlayerNumber, const uint8_t* mainWorkRam) const {
    if (config.currentGame != kGameCode2) return word;
    int index = playerIndex;
    // Outside local two-player mode, the local player's own number picks the RAM byte, whatever
    // playerIndex says.
    if (config.mode != kGameModeLocalTwoPlayers) index = localPlayerNumber - 1;
    if (index < 0 || index > 1) return word;
    if (enabled[index].load() == 0) return word;
    if (mainWorkRam == nullptr) return word;  // game 2 not booted: nothing to compare with
    const uint8_t ramByte = mainWorkRam[index == 0 ? kRamOffsetPlayer1 : kRamOffsetPlayer2];
    return filterWord(word, ramByte);
}

}  // namespace emu
