// What the game-1 and game-2 boards give the shell in the same way: the game
// start's options and the HD-music switch on their shared rule values, and the
// HUD values their main RAM keeps at per-game places.
#pragma once

#include <cstdint>

#include "Emulator/boards/TarvekVars.h"
#include "Emulator/runtime/Board.h"

namespace emu {

// The main-RAM places of the HUD values that differ between the two games
// (the high score is at 0x0023-0x0025 in both).
struct TarvekHudRam {
    uint16_t timer;
    uint16_t lives[2];
};

// Arms the game start and takes its mode and HD-music choice; the recorded
// sound channels stop so the next music follows the choice.
void applyTarvekStartOptions(TarvekRulesVars& vars, const BoardStartOptions& options);
// Takes an HD-music change made in game (the rules restart the music).
void setTarvekHdMusic(TarvekRulesVars& vars, bool on);
// The timer, high score and both players' lives, as packed BCD in mainRam.
void fillTarvekHud(HudSnapshot& snapshot, int gameCode, const uint8_t* mainRam,
                   const TarvekHudRam& at);

}  // namespace emu
