#include "Emulator/boards/TarvekVars.h"

#include <cstdint>
#include <initializer_list>

#include "Emulator/state/StateArchive.h"

namespace emu {

void archiveRulesVars(StateArchive& ar, TarvekRulesVars& v) {
    for (int* f :
         {&v.textCounter, &v.effectCounter, &v.level, &v.difficulty, &v.bestScore, &v.creditsSeen,
          &v.initialLives, &v.player1OutCounter, &v.player2OutCounter, &v.markerSeen}) {
        ar.field(*f);
    }
    for (bool* f : {&v.textLayer, &v.twoPlayerStart, &v.gameOverScheduled, &v.refillPending,
                    &v.player1Out, &v.player2Out, &v.startPending}) {
        ar.fieldAs<uint8_t>(*f);
    }
}

const char* checkRulesVars(const TarvekRulesVars& v) {
    if (v.effectCounter < 0 || v.effectCounter > 3) return "effect counter";
    if (v.player1OutCounter < 0 || v.player2OutCounter < 0) return "out counter";
    if (v.textCounter < 0) return "text counter";
    return nullptr;
}

}  // namespace emu
