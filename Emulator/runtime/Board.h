// The board as the rest of the game sees it: a board driver plus what the
// shell and the menus ask of a game (its code, its start options, its HD music
// and top score, the HUD values of each frame and its own input rule).
//
// The emulator host owns the running board and replaces it only on the
// emulator thread, so every call here comes from that thread. The main thread
// never touches a board: it reads the HUD snapshot that the host takes after
// each frame.
#pragma once

#include <cstdint>
#include <string>

#include "Emulator/runtime/EmulatorBase.h"

namespace emu {

// What the game start gives the chosen board.
struct BoardStartOptions {
    bool arcade = true;
    bool hdMusic = true;
    int highScore = 20000;
};

// The values the HUD shows, taken from the board at the end of a frame.
// gameCode 0 means no running board filled it (the HUD shows its defaults).
struct HudSnapshot {
    int gameCode = 0;
    int timer = 99;
    int highScore = 200000;
    int score[2] = {100000, 100000};
    int lives[2] = {9, 9};
    int health[2] = {5, 5};
};

// What a board's input rule may depend on besides the pad word.
struct InputFilterContext {
    int mode = 1;                    // the game configuration's mode (8: two local players)
    int localPlayerNumber = 1;       // 1 or 2
    bool enabled[2] = {true, true};  // the players' switches of the rule
};

class Board : public EmulatorBase {
public:
    virtual ~Board() = default;

    // The game code of the game configuration (15, 16 or 17).
    virtual int gameCode() const = 0;
    // True between a successful boot and shutdown.
    virtual bool isRunning() const = 0;
    // Why the last boot failed (empty after a successful one).
    virtual const std::string& bootError() const = 0;

    // The game start's options, given before the game begins.
    virtual void applyStartOptions(const BoardStartOptions& options) = 0;
    // The HD-music switch of the settings; a board without recorded music
    // ignores it.
    virtual void setHdMusic(bool on) = 0;
    // The best score known to the game; a board that keeps none ignores it.
    virtual void setTopScore(int score) = 0;
    // Fills the HUD values from the running machine (nothing when stopped).
    virtual void fillHud(HudSnapshot& snapshot) const = 0;
    // The pad word of player index 0 or 1 after the board's own input rule.
    virtual uint32_t filterInput(uint32_t word, int playerIndex,
                                 const InputFilterContext& context) const = 0;
};

}  // namespace emu
