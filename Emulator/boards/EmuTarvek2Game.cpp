// Game-2 sound commands, stage start, game rules and the HUD's helpers.
#include <algorithm>
#include <cstdio>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

constexpr const char* kRecordedStem = "resources/sounds/HLE/tarvek2/tarvek2-%d";

// Game RAM (main CPU addresses).
constexpr uint16_t kCredits = 0x0021;
constexpr uint16_t kHighScore = 0x0023;
constexpr uint16_t kP1Health = 0x03C1;
constexpr uint16_t kP1Lives = 0x03EA;
constexpr uint16_t kP1Score = 0x03EB;
constexpr uint16_t kP1Marker = 0x03EE;
constexpr uint16_t kP2Health = 0x0420;
constexpr uint16_t kP2Lives = 0x0449;
constexpr uint16_t kP2Score = 0x044A;
constexpr uint16_t kP2Marker = 0x044D;
constexpr uint16_t kTimer = 0x0F49;
constexpr uint16_t kScoreTable[] = {0x0F91, 0x0F97, 0x0F9D, 0x0FA3, 0x0FA9};
constexpr int kFullHealth = 63;

std::string recordedPath(int command) {
    char stem[128];
    std::snprintf(stem, sizeof stem, kRecordedStem, command);
    return oggFileName(stem);
}

bool isMusicCommand(int c) {
    return (c >= 1 && c <= 10) || c == 12 || c == 13 || c == 88;
}

// The arranged track of a music command (null: none).
const char* arrangedTrack(int c) {
    switch (c) {
        case 2:
            return "resources/sounds/tarvek2/tarvek2_lvl1";
        case 3:
            return "resources/sounds/tarvek2/tarvek2_lvl2";
        case 4:
            return "resources/sounds/tarvek2/tarvek2_lvl3";
        case 6:
            return "resources/sounds/tarvek2/tarvek2_lvl4";
        case 7:
        case 8:
        case 9:
            return "resources/sounds/tarvek2/tarvek2_boss";
        case 10:
            return "resources/sounds/tarvek2/tarvek2_boss4";
        case 12:
            return "resources/sounds/tarvek2/tarvek2-12";
        case 13:
            return "resources/sounds/tarvek2/tarvek2-13";
        case 88:
            return "resources/sounds/tarvek2/tarvek2_boss5";
        default:
            return nullptr;
    }
}

}  // namespace

// --- Sound commands ---------------------------------------------------------------------

void EmuTarvek2::playMusic(int command) {
    if (command == 0 || host().resimulating()) return;
    if (vars_.hdMusic) {
        if (const char* track = arrangedTrack(command)) {
            playArrangedTrack(0, oggFileName(track), true);
        }
        return;
    }
    playRecordedSound(0, recordedPath(command), true);
}

void EmuTarvek2::playEffect(int command, int channel) {
    if (host().resimulating()) return;
    playRecordedSound(channel, recordedPath(command), false);
}

void EmuTarvek2::playNextEffect(int command) {
    playEffect(command, 1 + vars_.effectCounter % 4);
    vars_.effectCounter = (vars_.effectCounter + 1) % 4;
}

void EmuTarvek2::handleSoundCommand(int command) {
    const int c = command & 0xFF;
    if (c == 0 || c == 254 || c == 255) return;
    if (isMusicCommand(c)) {
        playMusic(c);
        vars_.currentMusic = c;
        switch (c) {
            case 2:
                vars_.level = 1;
                break;
            case 3:
                vars_.level = 2;
                break;
            case 4:
                vars_.level = 3;
                break;
            case 6:
                vars_.level = 4;
                break;
            default:
                break;
        }
        vars_.textLayer = false;
        runCommandRules(vars_.currentMusic);
        return;
    }
    if (c == 11) {
        if (!host().resimulating()) stopSoundChannel(0);
        playNextEffect(c);
    } else if (c == 78) {
        if (vars_.textCounter >= 3) {
            vars_.textCounter = 0;
            vars_.textLayer = false;
        } else {
            ++vars_.textCounter;
            vars_.textLayer = true;
        }
        playNextEffect(c);
    } else {
        playNextEffect(c);
    }
    runCommandRules(c);
}

// --- Events ---------------------------------------------------------------------------------

void EmuTarvek2::postAchievement(int number) {
    if (host().resimulating()) return;
    host().events().post(std::make_unique<EmulatorAchievementEvent>(number));
}

void EmuTarvek2::postHighScore(int score) {
    if (host().resimulating()) return;
    host().events().post(std::make_unique<EmulatorHighScoreEvent>(1, score));
}

void EmuTarvek2::scheduleGameOver(int frames) {
    host().scheduleGameOver(frames);
    vars_.gameOverScheduled = true;
}

int EmuTarvek2::playerHealthLevel(int player) const {
    if (!state_) return 0;
    const int h = state_->mainRam[player == 1 ? kP2Health : kP1Health];
    int level = 0;
    if (h >= kFullHealth) {
        level = 5;
    } else if (h >= 53 && (healthLevelMemory_ == 0 || healthLevelMemory_ == 5)) {
        level = 5;
    } else if (h > 48) {
        level = 4;
    } else if (h > 32) {
        level = 3;
    } else if (h > 16) {
        level = 2;
    } else if (h >= 1) {
        level = 1;
    }
    healthLevelMemory_ = level;
    return level;
}

int EmuTarvek2::playerScore(int player) const {
    if (!state_) return 0;
    const uint8_t* p = state_->mainRam.data() + (player == 1 ? kP2Score : kP1Score);
    return bcdToInt(p[0]) * 10000 + bcdToInt(p[1]) * 100 + bcdToInt(p[2]);
}

void EmuTarvek2::runCommandRules(int c) {
    if (!state_) return;
    const int gameOverDelay = vars_.arcadeMode ? 620 : 640;
    if (multiplayer() && host().netplay().hasSession()) {
        if (c == 12 && !vars_.gameOverScheduled) scheduleGameOver(gameOverDelay);
        return;
    }
    if (c == 12) {
        host().setGamePhase(4);
        postAchievement(9);
        int score = playerScore(0);
        if (vars_.arcadeMode) {
            if (vars_.difficulty == 2) postAchievement(30);
            if (!vars_.twoPlayerStart) score = std::max(score, vars_.bestScore);
        }
        postHighScore(score);
        scheduleGameOver(gameOverDelay);
        vars_.textLayer = false;
    } else if (c == 13) {
        postAchievement(vars_.level + 5);
        if (vars_.level == 2) postAchievement(28);
    } else if (c == 30) {
        if (++vars_.effect30Counter >= 5) postAchievement(26);
    }
}

void EmuTarvek2::runFrameRules() {
    EmuTarvek2State& s = *state_;
    auto& ram = s.mainRam;
    const bool soloArcade = vars_.arcadeMode && !vars_.twoPlayerStart;

    if (vars_.musicChanged) {
        if (vars_.currentMusic != 0) playMusic(vars_.currentMusic);
        vars_.musicChanged = false;
    }

    if (soloArcade) {
        const int credits = bcdToInt(ram[kCredits]);
        if (credits < vars_.creditsSeen) {
            vars_.creditsSeen = credits;
            ram[kP1Lives] = static_cast<uint8_t>(intToBcd(vars_.initialLives));
            host().setGamePhase(1);
            vars_.refillPending = true;
        }
        if (ram[kP1Marker] == 0x80) {
            vars_.markerSeen = 0x80;
            ++vars_.player1OutCounter;
            if (vars_.player1OutCounter >= 10) {
                if (bcdToInt(ram[kCredits]) == 0) {
                    vars_.player1Out = true;
                } else {
                    vars_.player1Out = false;
                    vars_.refillPending = false;
                    vars_.bestScore = std::max(vars_.bestScore, playerScore(0));
                    host().setGamePhase(2);
                }
            }
        } else {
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
        auto track = [&](uint16_t marker, int& counter, bool& out) {
            if (ram[marker] == 0x80) {
                ++counter;
                if (counter >= 10) out = true;
            } else {
                counter = 0;
                out = false;
            }
        };
        track(kP1Marker, vars_.player1OutCounter, vars_.player1Out);
        if (multiplayer()) track(kP2Marker, vars_.player2OutCounter, vars_.player2Out);
    }

    if (!vars_.startPending && ram[kTimer] != 0x99) {
        if (!multiplayer()) {
            if (bcdToInt(ram[kP1Lives]) == 0 && vars_.player1Out && !vars_.gameOverScheduled) {
                int score = playerScore(0);
                if (soloArcade) score = std::max(score, vars_.bestScore);
                postHighScore(score);
                postAchievement(18);
                scheduleGameOver(200);
            }
        } else if (bcdToInt(ram[kP1Lives]) == 0 && bcdToInt(ram[kP2Lives]) == 0 &&
                   vars_.player1Out && vars_.player2Out && !vars_.gameOverScheduled) {
            const int local = host().netplay().localPlayerNumber() - 1;
            postHighScore(playerScore(local == 1 ? 1 : 0));
            scheduleGameOver(200);
        }
    }
}

// --- Stage start --------------------------------------------------------------------------------

void EmuTarvek2::patchDifficulty(int difficulty) {
    EmuTarvek2State& s = *state_;
    static constexpr uint8_t kPatches[3][4] = {
        {0x54, 0x54, 0x54, 0x54}, {0x54, 0x12, 0x12, 0x12}, {0x12, 0x12, 0x12, 0x12}};
    const auto& patch = kPatches[std::clamp(difficulty, 0, 2)];
    for (int i = 0; i < 4; ++i) s.mainRom[0x9C0C + static_cast<std::size_t>(i)] = patch[i];
}

void EmuTarvek2::startStage(int stage, int, int player2Choice, int difficulty) {
    if (!vars_.startPending) return;
    vars_.startPending = false;
    if (!state_) {
        runtimeLog("EmuTarvek2: stage start without a running machine");
        return;
    }
    host().setGamePhase(1);
    // Music 0 makes the snapshot's music play in a two-player session too;
    // a refused snapshot keeps the music number of the machine that runs on.
    const int runningMusic = vars_.currentMusic;
    vars_.currentMusic = 0;
    if (stage == -1) stage = 1;
    if (difficulty == -1) difficulty = 0;

    char name[128];
    std::snprintf(name, sizeof name,
                  player2Choice == -1 ? "resources/game/tarvek2_stage%d"
                                      : "resources/game/tarvek2_multi_stage%d",
                  stage);
    if (!host().loadStateFile(name)) {
        // The stage cannot start without its snapshot; the machine runs on as
        // booted and the reason stays in the log.
        vars_.currentMusic = runningMusic;
        runtimeLog("EmuTarvek2: stage snapshot %s could not be loaded; stage %d not started", name,
                   stage);
        return;
    }
    for (int i = 0; i < 10; ++i) runFrame(false, 0, 0);

    if (difficulty == 0 || difficulty == 1) {
        vars_.dip2 = 0x65;
    } else if (difficulty == 2) {
        vars_.dip2 = 0x64;
    }
    vars_.level = stage;
    vars_.difficulty = difficulty;
    vars_.twoPlayerStart = multiplayer();
    prepareGame(difficulty);

    postAchievement(16);
    if (vars_.twoPlayerStart) postAchievement(19);
}

void EmuTarvek2::prepareGame(int difficulty) {
    EmuTarvek2State& s = *state_;
    auto& ram = s.mainRam;
    for (uint16_t at : kScoreTable) {
        for (int k = 0; k < 3; ++k) ram[at + k] = 0x99;
    }
    patchDifficulty(difficulty);
    vars_.gameOverScheduled = false;
    vars_.refillPending = true;
    vars_.bestScore = 0;
    vars_.creditsSeen = 2;
    vars_.initialLives = 0;
    ram[kTimer] = 0x80;
    ram[kHighScore] = 0x02;
    ram[kHighScore + 1] = 0x00;
    ram[kHighScore + 2] = 0x00;
    if (vars_.arcadeMode) ram[kCredits] = 0x02;
    int lives = 0;
    if (difficulty >= 0 && difficulty <= 2) {
        static constexpr int kArcade[3] = {3, 4, 2};
        static constexpr int kOther[3] = {5, 6, 4};
        lives =
            (vars_.arcadeMode && !vars_.twoPlayerStart) ? kArcade[difficulty] : kOther[difficulty];
    }
    vars_.initialLives = lives;
    auto preparePlayer = [&](uint16_t livesAt, uint16_t scoreAt, uint16_t healthAt) {
        ram[livesAt] = static_cast<uint8_t>(intToBcd(lives));
        ram[scoreAt] = ram[scoreAt + 1] = ram[scoreAt + 2] = 0;
        ram[healthAt] = kFullHealth;
    };
    preparePlayer(kP1Lives, kP1Score, kP1Health);
    if (multiplayer()) preparePlayer(kP2Lives, kP2Score, kP2Health);
}

}  // namespace emu
