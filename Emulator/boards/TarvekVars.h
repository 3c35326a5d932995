// The frame-rule values that the game-1 and game-2 boards share (game 2's
// rules derive from game 1's); each board's vars add its own.
#pragma once

#include <cstddef>

namespace emu {

class StateArchive;

struct TarvekRulesVars {
    int spriteCount = 0;
    int speedUp = 0;
    bool textLayer = false;
    int textCounter = 0;
    int currentMusic = 0;
    int effectCounter = 0;
    int level = 1;
    int difficulty = 0;
    bool twoPlayerStart = false;
    bool gameOverScheduled = false;
    int bestScore = 0;
    int creditsSeen = 2;
    int initialLives = 0;
    bool refillPending = false;
    bool player1Out = false;
    bool player2Out = false;
    int player1OutCounter = 0;
    int player2OutCounter = 0;
    int markerSeen = 0;
    // Set by the game start of the menus.
    bool startPending = true;
    bool arcadeMode = false;
    bool hdMusic = false;
    // Set by the settings screen when the HD-music setting changes in game.
    bool musicChanged = false;
};

// The rule values of the rollback state's re-run section, in order: every
// value above that later frames read, except those the rest of the block
// holds (sprite count, speed-up, current music), the settings the menus own
// (arcade mode, HD music) and the HD-music restart that the settings screen
// asks for.
void archiveRulesVars(StateArchive& ar, TarvekRulesVars& v);
inline constexpr std::size_t kRulesVarsBytes = 10 * 4 + 7;
// The first rule value out of range, or null.
const char* checkRulesVars(const TarvekRulesVars& v);

}  // namespace emu
