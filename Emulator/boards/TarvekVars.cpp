/*
 * Checks the loaded shared rule values against their ranges and names the first value out of
 * range.
 */
#include "Emulator/boards/TarvekVars.h"

namespace emu {

const char* checkRulesVars(const TarvekRulesVars& v) {
    if (v.effectCounter < 0 || v.effectCounter > 3) return "effect counter";
    if (v.player1OutCounter < 0 || v.player2OutCounter < 0) return "out counter";
    if (v.textCounter < 0) return "text counter";
    return nullptr;
}

}  // namespace emu
