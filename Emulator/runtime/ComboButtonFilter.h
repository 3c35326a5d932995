// Game 2's combination-button rule and the view of the process-wide game
// configuration that it (and the emulator host) reads.
#pragma once

#include <atomic>
#include <cstdint>

namespace emu {

// Game codes and modes of the process-wide game configuration that the host
// reads (the configuration itself belongs to the application shell).
constexpr int kGameCode1 = 15;
constexpr int kGameCode2 = 16;
constexpr int kGameCode3 = 17;
constexpr int kGameModeSinglePlayer = 6;
constexpr int kGameModeLocalTwoPlayers = 8;

struct GameConfigView {
    int currentGame = 0;
    int mode = 1;
};

// Game 2's option that swaps the A/C buttons and completes A+B and B+C
// combinations according to a byte of the game's work RAM.
struct ComboButtonFilter {
    static constexpr uint32_t kButtonA = 0x100;
    static constexpr uint32_t kButtonB = 0x200;
    static constexpr uint32_t kButtonC = 0x400;
    static constexpr uint32_t kRamOffsetPlayer1 = 0x3A5;
    static constexpr uint32_t kRamOffsetPlayer2 = 0x404;

    // Per-player enable bytes (the key-configuration screen toggles them).
    std::atomic<uint8_t> enabled[2] = {1, 1};

    // The filtered word for a given RAM byte.
    static uint32_t filterWord(uint32_t word, uint8_t ramByte);
    // Applies the filter to one player's word when game 2 runs.
    uint32_t apply(uint32_t word, int playerIndex, const GameConfigView& config,
                   int localPlayerNumber, const uint8_t* mainWorkRam) const;
};

}  // namespace emu
