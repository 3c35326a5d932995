/*
 * Writes the game start's options and the HD-music switch into the shared rule values, and decodes
 * the HUD's packed BCD bytes out of main RAM.
 */
#include "Emulator/boards/TarvekBoardShared.h"

#include "Emulator/boards/BoardHelpers.h"

namespace emu {

void applyTarvekStartOptions(TarvekRulesVars& vars, const BoardStartOptions& options) {
    vars.startPending = true;
    vars.arcadeMode = options.arcade;
    stopEmulatorSoundChannels();
    vars.hdMusic = options.hdMusic;
}

void setTarvekHdMusic(TarvekRulesVars& vars, bool on) {
    vars.musicChanged = true;
    stopEmulatorSoundChannels();
    vars.hdMusic = on;
}

void fillTarvekHud(HudSnapshot& snapshot, int gameCode, const uint8_t* mainRam,
                   const TarvekHudRam& at) {
    snapshot.gameCode = gameCode;
    snapshot.timer = bcdToInt(mainRam[at.timer]);
    // The three BCD bytes are read most significant first, so 0x01 0x23 0x45 gives 1*10000 +
    // 23*100 + 45 = 12345.
    snapshot.highScore = bcdToInt(mainRam[0x0023]) * 10000 + bcdToInt(mainRam[0x0024]) * 100 +
                         bcdToInt(mainRam[0x0025]);
    for (int p = 0; p < 2; ++p) snapshot.lives[p] = bcdToInt(mainRam[at.lives[p]]);
}

}  // namespace emu
