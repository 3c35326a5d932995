// The frame-rule values that the game-1 and game-2 boards share (game 2's
// rules derive from game 1's); each board's vars add its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <tuple>

namespace emu {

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

    bool operator==(const TarvekRulesVars&) const = default;
};

// The rule values that a rollback state leaves out, so that a load keeps the
// board's own: the menus own them (the game start's arcade mode, the HD-music
// setting and the HD-music restart that the settings screen asks for).
inline constexpr std::tuple kRulesVarsOwnedByTheMenus{
    &TarvekRulesVars::arcadeMode, &TarvekRulesVars::hdMusic, &TarvekRulesVars::musicChanged};

// The rule values of the rollback state's re-run section, in order: every
// value above except those the rest of the block holds (sprite count,
// speed-up, current music) and those the menus own.
template <class Archive>
constexpr void archiveRulesVars(Archive& ar, TarvekRulesVars& v) {
    for (int* f :
         {&v.textCounter, &v.effectCounter, &v.level, &v.difficulty, &v.bestScore, &v.creditsSeen,
          &v.initialLives, &v.player1OutCounter, &v.player2OutCounter, &v.markerSeen}) {
        ar.field(*f);
    }
    for (bool* f : {&v.textLayer, &v.twoPlayerStart, &v.gameOverScheduled, &v.refillPending,
                    &v.player1Out, &v.player2Out, &v.startPending}) {
        ar.template fieldAs<uint8_t>(*f);
    }
}
// The first rule value out of range, or null.
const char* checkRulesVars(const TarvekRulesVars& v);

}  // namespace emu
