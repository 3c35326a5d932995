// The game rules that the game-1 and game-2 boards share over their game
// tables: sound commands, events, the per-frame rules (credits, out counters,
// game-over scheduling), the stage start and the game's preparation.
#include <algorithm>
#include <cstdio>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/TarvekBoard.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

// Fills the game's printf format with the command and passes the result to oggFileName; a stem
// longer than 127 characters is cut short.
std::string recordedPath(const TarvekGameTable& game, int command) {
    char stem[128];
    std::snprintf(stem, sizeof stem, game.recordedStem, command);
    return oggFileName(stem);
}

}  // namespace

// --- Sound commands ---------------------------------------------------------------------

template <class D, class S, class V>
void TarvekBoard<D, S, V>::playMusic(int command) {
    // Command 0 never plays, and nothing starts while the host is resimulating, so frames that run
    // again add no sound.
    if (command == 0 || host().resimulating()) return;
    const TarvekGameTable& game = D::kGameTable;
    // With HD music on, only the first arranged track with this command plays; a command without
    // one plays nothing and does not fall back to the recorded track.
    if (vars_.hdMusic) {
        for (const TarvekArrangedTrack& track : game.arrangedTracks) {
            if (track.command == command) {
                playArrangedTrack(0, oggFileName(track.stem), track.loop);
                break;
            }
        }
        return;
    }
    // A command taken from handleSoundCommand is 1 to 253, so a -1 here never matches.
    if (command == game.musicWithoutRecording) return;
    // Music always takes channel 0 and loops.
    playRecordedSound(0, recordedPath(game, command), true);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::playEffect(int command, int channel) {
    if (host().resimulating()) return;
    playRecordedSound(channel, recordedPath(D::kGameTable, command), false);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::playNextEffect(int command) {
    // Effects rotate over channels 1 to 4: counter 0 plays on channel 1, counter 3 on channel 4,
    // then the counter wraps to 0. The counter advances even while resimulating, so frames that
    // run again keep the same channel order.
    playEffect(command, 1 + vars_.effectCounter % 4);
    vars_.effectCounter = (vars_.effectCounter + 1) % 4;
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::handleSoundCommand(int command) {
    const TarvekGameTable& game = D::kGameTable;
    // Only the low byte counts; 0, 254 and 255 return before anything else, so the game's own
    // command rules never see them.
    const int c = command & 0xFF;
    if (c == 0 || c == 254 || c == 255) return;
    // currentMusic is stored even when playMusic plays nothing, so runFrameRules can restart it
    // after an HD-music change. If levelMusic[2] equals the command, level becomes 3.
    if (game.music[static_cast<std::size_t>(c)]) {
        playMusic(c);
        vars_.currentMusic = c;
        for (int level = 0; level < 4; ++level) {
            if (game.levelMusic[level] == c) vars_.level = level + 1;
        }
        vars_.textLayer = false;
    } else if (c == game.effectStoppingMusic) {
        // Only the music channel is stopped, and only outside resimulation; the effect then takes
        // the next channel in the rotation.
        if (!host().resimulating()) stopSoundChannel(0);
        playNextEffect(c);
    } else if (c == game.effectTogglingText) {
        // Counters 0, 1 and 2 step up and show the text layer; at 3 the counter returns to 0 and
        // the layer is hidden, so the layer is shown for three commands in a row and hidden on the
        // fourth.
        if (vars_.textCounter >= 3) {
            vars_.textCounter = 0;
            vars_.textLayer = false;
        } else {
            ++vars_.textCounter;
            vars_.textLayer = true;
        }
        playNextEffect(c);
    } else if (c == game.effectOnFirstChannel) {
        // This effect does not advance the rotation counter.
        playEffect(c, 1);
    } else {
        playNextEffect(c);
    }
    // The game's own rules run after the shared handling and need a running machine.
    if (state_) self().runCommandRules(c);
}

// --- Events ---------------------------------------------------------------------------------

// Through the host, which holds what an online frame posts until the frame's
// inputs are confirmed (and drops it while frames run again offline).
template <class D, class S, class V>
void TarvekBoard<D, S, V>::postAchievement(int number) {
    host().postFrameEvent(std::make_unique<EmulatorAchievementEvent>(number));
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::postHighScore(int score) {
    host().postFrameEvent(std::make_unique<EmulatorHighScoreEvent>(1, score));
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::scheduleGameOver(int frames) {
    // The flag keeps runFrameRules from scheduling a second game over until prepareGame clears it.
    host().scheduleGameOver(frames);
    vars_.gameOverScheduled = true;
}

template <class D, class S, class V>
int TarvekBoard<D, S, V>::playerScore(int player) const {
    if (!state_) return 0;
    // Any player number other than 1 reads player 0. For example, the bytes 0x00 0x52 0x30 give
    // 5230.
    const uint8_t* p = state_->mainRam.data() + D::kGameTable.ram.score[player == 1 ? 1 : 0];
    return bcdToInt(p[0]) * 10000 + bcdToInt(p[1]) * 100 + bcdToInt(p[2]);
}

// --- Per-frame rules ---------------------------------------------------------------------

template <class D, class S, class V>
void TarvekBoard<D, S, V>::runFrameRules() {
    const TarvekRamLayout& at = D::kGameTable.ram;
    auto& ram = state_->mainRam;
    const bool soloArcade = vars_.arcadeMode && !vars_.twoPlayerStart;

    // This is set by setTarvekHdMusic. The current music restarts once, taking the arranged or
    // recorded track by the new flag; currentMusic 0 has nothing to restart.
    if (vars_.musicChanged) {
        if (vars_.currentMusic != 0) playMusic(vars_.currentMusic);
        vars_.musicChanged = false;
    }

    if (soloArcade) {
        // A credit spent continues the game with the starting lives.
        const int credits = bcdToInt(ram[at.credits]);
        // creditsSeen starts at 2 in prepareGame, so a drop from 2 to 1 counts as a continue:
        // player 1's lives return to the starting count and refillPending is set.
        if (credits < vars_.creditsSeen) {
            vars_.creditsSeen = credits;
            ram[at.lives[0]] = static_cast<uint8_t>(intToBcd(vars_.initialLives));
            host().setGamePhase(1);
            vars_.refillPending = true;
        }
        // Each frame with the marker at 0x80 adds to the counter. From the tenth frame on, with no
        // credits left player 1 is counted out; with credits left, the pending refill is cleared
        // and the best score is kept for a later report.
        if (ram[at.marker[0]] == 0x80) {
            vars_.markerSeen = 0x80;
            ++vars_.player1OutCounter;
            if (vars_.player1OutCounter >= 10) {
                if (bcdToInt(ram[at.credits]) == 0) {
                    vars_.player1Out = true;
                } else {
                    vars_.player1Out = false;
                    vars_.refillPending = false;
                    vars_.bestScore = std::max(vars_.bestScore, playerScore(0));
                    host().setGamePhase(2);
                }
            }
        } else {
            // The player left the out state after more than ten frames with credits left, but no
            // credit was spent (refillPending would be set again). The best score is reported and
            // the game ends after one frame.
            if (vars_.markerSeen == 0x80 && vars_.player1OutCounter > 10 && !vars_.player1Out &&
                !vars_.refillPending) {
                postHighScore(vars_.bestScore);
                postAchievement(18);
                scheduleGameOver(1);
            }
            vars_.player1Out = false;
            vars_.player1OutCounter = 0;
            vars_.markerSeen = 0;
        }
    } else {
        // Outside solo arcade, a player is out after ten frames in a row with the marker at 0x80;
        // any other value resets both the counter and the flag.
        auto track = [&](uint16_t marker, int& counter, bool& out) {
            if (ram[marker] == 0x80) {
                ++counter;
                if (counter >= 10) out = true;
            } else {
                counter = 0;
                out = false;
            }
        };
        track(at.marker[0], vars_.player1OutCounter, vars_.player1Out);
        if (multiplayer()) track(at.marker[1], vars_.player2OutCounter, vars_.player2Out);
    }

    // No game-over check runs while a start is pending or while the timer byte reads 0x99.
    if (!vars_.startPending && ram[at.timer] != 0x99) {
        if (!multiplayer()) {
            // Lives at 0 and the player counted out trigger one report per game. A solo arcade
            // game reports the larger of the current score and the best score, then the game ends
            // after 200 frames.
            if (bcdToInt(ram[at.lives[0]]) == 0 && vars_.player1Out && !vars_.gameOverScheduled) {
                int score = playerScore(0);
                if (soloArcade) score = std::max(score, vars_.bestScore);
                postHighScore(score);
                postAchievement(18);
                self().onSoloGameOver(score);
                scheduleGameOver(200);
            }
        } else if (bcdToInt(ram[at.lives[0]]) == 0 && bcdToInt(ram[at.lives[1]]) == 0 &&
                   vars_.player1Out && vars_.player2Out && !vars_.gameOverScheduled) {
            // localPlayerNumber is 1-based, so local player 2 reports player 1's score and any
            // other value reports player 0's.
            const int local = host().netplay().localPlayerNumber() - 1;
            postHighScore(playerScore(local == 1 ? 1 : 0));
            scheduleGameOver(200);
        }
    }

    self().afterFrameRules();
}

// --- Stage start --------------------------------------------------------------------------------

template <class D, class S, class V>
void TarvekBoard<D, S, V>::startStage(int stage, int, int player2Choice, int difficulty) {
    const TarvekGameTable& game = D::kGameTable;
    // The start runs only once per applyStartOptions. The flag is cleared before any check, so a
    // failed start is not retried until the options are applied again.
    if (!vars_.startPending) return;
    vars_.startPending = false;
    if (!state_) {
        runtimeLog("%s: stage start without a running machine", game.boardName);
        return;
    }
    host().setGamePhase(1);
    // Music 0 makes the snapshot's music play in a two-player session too;
    // a refused snapshot keeps the music number of the machine that runs on.
    const int runningMusic = vars_.currentMusic;
    vars_.currentMusic = 0;
    // -1 means no choice: stage 1 and difficulty 0.
    if (stage == -1) stage = 1;
    if (difficulty == -1) difficulty = 0;

    char name[128];
    // A player-2 choice of -1 selects the single-player snapshot format; the stage number fills
    // it.
    std::snprintf(name, sizeof name,
                  player2Choice == -1 ? game.stageSnapshot : game.multiStageSnapshot, stage);
    if (!host().loadStateFile(name)) {
        // The stage cannot start without its snapshot; the machine runs on as
        // booted and the reason stays in the log.
        vars_.currentMusic = runningMusic;
        runtimeLog("%s: stage snapshot %s could not be loaded; stage %d not started",
                   game.boardName, name, stage);
        return;
    }
    // Ten frames run on the loaded snapshot before the dip switch and the RAM values below are
    // written.
    for (int i = 0; i < 10; ++i) runFrame(false, 0, 0);

    // A difficulty outside 0 to 2 leaves dip2 as it was, and prepareGame then gives 0 lives.
    if (difficulty == 0 || difficulty == 1) {
        vars_.dip2 = game.dip2Normal;
    } else if (difficulty == 2) {
        vars_.dip2 = game.dip2Hard;
    }
    vars_.level = stage;
    vars_.difficulty = difficulty;
    // Taken from the multiplayer flag once per start; prepareGame and the frame rules read it
    // afterwards.
    vars_.twoPlayerStart = multiplayer();
    prepareGame(difficulty);

    // The game's own reset runs after the shared preparation; achievement 19 is posted only for a
    // two-player start.
    self().onStageStart();
    postAchievement(game.stageStartAchievement);
    if (vars_.twoPlayerStart) postAchievement(19);
}

template <class D, class S, class V>
void TarvekBoard<D, S, V>::prepareGame(int difficulty) {
    const TarvekGameTable& game = D::kGameTable;
    const TarvekRamLayout& at = game.ram;
    auto& ram = state_->mainRam;
    // Writes 0x99 to each of the three bytes of all five high-score entries.
    for (uint16_t entry : at.scoreTable) {
        for (int k = 0; k < 3; ++k) ram[entry + k] = 0x99;
    }
    self().patchDifficulty(difficulty);
    vars_.gameOverScheduled = false;
    vars_.refillPending = true;
    vars_.bestScore = 0;
    // This matches the two credits written below in arcade mode, so the first credit spent is seen
    // as a drop to 1.
    vars_.creditsSeen = 2;
    vars_.initialLives = 0;
    ram[at.timer] = game.timerStart;
    // The menus' top score is used only by a game that starts with it and only in a solo game. It
    // is split into three BCD bytes: 123456 becomes 0x12 0x34 0x56, and digits above six are lost.
    const int high = (game.startsWithTopScore && !vars_.twoPlayerStart) ? highScore : 20000;
    ram[at.highScore] = static_cast<uint8_t>(intToBcd(high / 10000 % 100));
    ram[at.highScore + 1] = static_cast<uint8_t>(intToBcd(high / 100 % 100));
    ram[at.highScore + 2] = static_cast<uint8_t>(intToBcd(high % 100));
    if (vars_.arcadeMode) ram[at.credits] = 0x02;
    int lives = 0;
    // The arcade lives table applies only to solo arcade games. initialLives keeps the count so
    // that runFrameRules can refill lives on a continue.
    if (difficulty >= 0 && difficulty <= 2) {
        lives = (vars_.arcadeMode && !vars_.twoPlayerStart) ? game.livesArcade[difficulty]
                                                            : game.livesOther[difficulty];
    }
    vars_.initialLives = lives;
    // Only player 0 is reset in a single-player game; each reset player gets the starting lives, a
    // zero score and full health.
    for (int p = 0; p < (multiplayer() ? 2 : 1); ++p) {
        ram[at.lives[p]] = static_cast<uint8_t>(intToBcd(lives));
        ram[at.score[p]] = ram[at.score[p] + 1] = ram[at.score[p] + 2] = 0;
        ram[at.health[p]] = game.fullHealth;
    }
}

// The class itself is instantiated with the machine side in TarvekBoard.cpp;
// the members defined here are instantiated one by one.
#define TARVEK_RULES_MEMBERS(B)                      \
    template void B::playMusic(int);                 \
    template void B::playEffect(int, int);           \
    template void B::playNextEffect(int);            \
    template void B::handleSoundCommand(int);        \
    template void B::postAchievement(int);           \
    template void B::postHighScore(int);             \
    template void B::scheduleGameOver(int);          \
    template int B::playerScore(int) const;          \
    template void B::runFrameRules();                \
    template void B::startStage(int, int, int, int); \
    template void B::prepareGame(int);

using TarvekBoard1 = TarvekBoard<EmuTarvek, EmuTarvekState, EmuTarvekVars>;
using TarvekBoard2 = TarvekBoard<EmuTarvek2, EmuTarvek2State, EmuTarvek2Vars>;
// Instantiates the rule members for both boards.
TARVEK_RULES_MEMBERS(TarvekBoard1)
TARVEK_RULES_MEMBERS(TarvekBoard2)
#undef TARVEK_RULES_MEMBERS

}  // namespace emu
