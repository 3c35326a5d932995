// The view of the process-wide game configuration that the emulator host
// reads (the configuration itself belongs to the application shell).
#pragma once

namespace emu {

// Modes of the game configuration.
constexpr int kGameModeSinglePlayer = 6;
constexpr int kGameModeLocalTwoPlayers = 8;

struct GameConfigView {
    int currentGame = 0;
    int mode = 1;
};

}  // namespace emu
