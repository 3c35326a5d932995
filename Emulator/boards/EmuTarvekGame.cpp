// Game-1 sound commands, stage start, game rules and the HUD's helpers.
#include <algorithm>
#include <cstdio>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

constexpr const char* kRecordedStem = "resources/sounds/HLE/tarvek/tarvek-%d";

// Game RAM (main CPU addresses).
constexpr uint16_t kCredits = 0x0021;
constexpr uint16_t kHighScore = 0x0023;
constexpr uint16_t kP1Health = 0x03C1;
constexpr uint16_t kEventByte = 0x03E4;
constexpr uint16_t kP1Lives = 0x03EA;
constexpr uint16_t kP1Score = 0x03EB;
constexpr uint16_t kP1Marker = 0x03EE;
constexpr uint16_t kP2Health = 0x041F;
constexpr uint16_t kP2Lives = 0x0448;
constexpr uint16_t kP2Score = 0x0449;
constexpr uint16_t kP2Marker = 0x044C;
constexpr uint16_t kTimer = 0x0E5E;
constexpr uint16_t kScoreTable[] = {0x0E73, 0x0E79, 0x0E7F, 0x0E85, 0x0E8B};

std::string recordedPath(int command) {
    char stem[128];
    std::snprintf(stem, sizeof stem, kRecordedStem, command);
    return oggFileName(stem);
}

bool isMusicCommand(int c) {
    return c == 1 || c == 3 || (c >= 5 && c <= 11) || c == 13 || c == 14 || c == 16;
}

// The arranged track of a music command (null: none).
const char* arrangedTrack(int c, bool& loop) {
    loop = true;
    switch (c) {
        case 1:
            return "resources/sounds/tarvek1/tarvek_opening";
        case 3:
            return "resources/sounds/tarvek1/tarvek_boss";
        case 6:
            loop = false;
            return "resources/sounds/tarvek1/tarvek_ending";
        case 7:
            return "resources/sounds/tarvek1/tarvek_lvl2";
        case 9:
            return "resources/sounds/tarvek1/tarvek_lvl1";
        case 10:
            return "resources/sounds/tarvek1/tarvek_lvl3b";
        case 13:
            return "resources/sounds/tarvek1/tarvek_lvl4";
        case 14:
            return "resources/sounds/tarvek1/tarvek-14";
        default:
            return nullptr;
    }
}

}  // namespace

// --- Sound commands ---------------------------------------------------------------------

void EmuTarvek::playMusic(int command) {
    if (command == 0 || host().resimulating()) return;
    if (vars_.hdMusic) {
        bool loop = true;
        if (const char* track = arrangedTrack(command, loop)) {
            playArrangedTrack(0, oggFileName(track), loop);
        }
        return;
    }
    if (command == 16) return;
    playRecordedSound(0, recordedPath(command), true);
}

void EmuTarvek::playEffect(int command, int channel) {
    if (host().resimulating()) return;
    playRecordedSound(channel, recordedPath(command), false);
}

void EmuTarvek::playNextEffect(int command) {
    playEffect(command, 1 + vars_.effectCounter % 4);
    vars_.effectCounter = (vars_.effectCounter + 1) % 4;
}

void EmuTarvek::handleSoundCommand(int command) {
    const int c = command & 0xFF;
    if (c == 0 || c == 254 || c == 255) return;
    if (isMusicCommand(c)) {
        playMusic(c);
        vars_.currentMusic = c;
        switch (c) {
            case 9:
                vars_.level = 1;
                break;
            case 7:
                vars_.level = 2;
                break;
            case 10:
                vars_.level = 3;
                break;
            case 13:
                vars_.level = 4;
                break;
            default:
                break;
        }
        vars_.textLayer = false;
    } else if (c == 12) {
        if (!host().resimulating()) stopSoundChannel(0);
        playNextEffect(c);
    } else if (c == 18) {
        if (vars_.textCounter == 3) {
            vars_.textCounter = 0;
            vars_.textLayer = false;
        } else {
            ++vars_.textCounter;
            vars_.textLayer = true;
        }
        playNextEffect(c);
    } else if (c == 146) {
        playEffect(c, 1);
    } else {
        playNextEffect(c);
    }
    runCommandRules(c);
}

// --- Events ---------------------------------------------------------------------------------

void EmuTarvek::postAchievement(int number) {
    if (host().resimulating()) return;
    host().events().post(std::make_unique<EmulatorAchievementEvent>(number));
}

void EmuTarvek::postHighScore(int score) {
    if (host().resimulating()) return;
    host().events().post(std::make_unique<EmulatorHighScoreEvent>(1, score));
}

void EmuTarvek::scheduleGameOver(int frames) {
    host().scheduleGameOver(frames);
    vars_.gameOverScheduled = true;
}

int EmuTarvek::playerHealthLevel(int player) const {
    if (!state_) return 0;
    const int h = state_->mainRam[player == 1 ? kP2Health : kP1Health];
    if (h <= 1) return 0;
    return h / 10 + (h < 50 ? 1 : 0);
}

int EmuTarvek::playerScore(int player) const {
    if (!state_) return 0;
    const uint8_t* p = state_->mainRam.data() + (player == 1 ? kP2Score : kP1Score);
    return bcdToInt(p[0]) * 10000 + bcdToInt(p[1]) * 100 + bcdToInt(p[2]);
}

void EmuTarvek::runCommandRules(int c) {
    if (!state_) return;
    const bool online = multiplayer() && host().netplay().hasSession();
    if (online) {
        if (c == 6 && !vars_.gameOverScheduled) scheduleGameOver(3700);
        return;
    }
    if (c == 6) {
        host().setGamePhase(4);
        postAchievement(5);
        if (vars_.arcadeMode && vars_.difficulty == 2) postAchievement(29);
        if (!vars_.gameOverScheduled) {
            int score = playerScore(0);
            if (vars_.arcadeMode && !vars_.twoPlayerStart) score = std::max(score, vars_.bestScore);
            postHighScore(score);
            if (score >= 50000) postAchievement(25);
            scheduleGameOver(3700);
        }
    } else if (c == 14) {
        postAchievement(vars_.level + 1);
        const int h = state_->mainRam[kP1Health];
        if (h > 1 && h / 10 + (h < 50 ? 1 : 0) == 5 &&
            bcdToInt(state_->mainRam[kP1Lives]) == vars_.initialLives) {
            postAchievement(20);
        }
    }
}

void EmuTarvek::runFrameRules() {
    EmuTarvekState& s = *state_;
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
    }

    if (soloArcade) {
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
                if (vars_.flagB) postAchievement(21);
                if (vars_.flagA) postAchievement(23);
                if (vars_.flagD) postAchievement(22);
                if (vars_.flagC) postAchievement(24);
                if (score >= 50000) postAchievement(25);
                scheduleGameOver(200);
            }
        } else if (bcdToInt(ram[kP1Lives]) == 0 && bcdToInt(ram[kP2Lives]) == 0 &&
                   vars_.player1Out && vars_.player2Out && !vars_.gameOverScheduled) {
            const int local = host().netplay().localPlayerNumber() - 1;
            postHighScore(playerScore(local == 1 ? 1 : 0));
            scheduleGameOver(200);
        }
    }

    switch (ram[kEventByte]) {
        case 91:
            vars_.flagA = true;
            break;
        case 124:
            vars_.flagB = true;
            break;
        case 157:
        case 190:
            vars_.flagC = true;
            break;
        case 223:
            vars_.flagD = true;
            break;
        default:
            break;
    }
}

// --- Stage start --------------------------------------------------------------------------------

void EmuTarvek::startStage(int stage, int, int player2Choice, int difficulty) {
    if (!vars_.startPending) return;
    vars_.startPending = false;
    if (!state_) {
        runtimeLog("EmuTarvek: stage start without a running machine");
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
                  player2Choice == -1 ? "resources/game/tarvek1_stage%d"
                                      : "resources/game/tarvek1_multi_stage%d",
                  stage);
    if (!host().loadStateFile(name)) {
        // The stage cannot start without its snapshot; the machine runs on as
        // booted and the reason stays in the log.
        vars_.currentMusic = runningMusic;
        runtimeLog("EmuTarvek: stage snapshot %s could not be loaded; stage %d not started", name,
                   stage);
        return;
    }
    for (int i = 0; i < 10; ++i) runFrame(false, 0, 0);

    if (difficulty == 0 || difficulty == 1) {
        vars_.dip2 = 0x75;
    } else if (difficulty == 2) {
        vars_.dip2 = 0x74;
    }
    vars_.level = stage;
    vars_.difficulty = difficulty;
    vars_.twoPlayerStart = multiplayer();
    prepareGame(difficulty);

    vars_.flagA = vars_.flagB = vars_.flagC = vars_.flagD = false;
    postAchievement(15);
    if (vars_.twoPlayerStart) postAchievement(19);
}

void EmuTarvek::prepareGame(int difficulty) {
    EmuTarvekState& s = *state_;
    auto& ram = s.mainRam;
    for (uint16_t at : kScoreTable) {
        for (int k = 0; k < 3; ++k) ram[at + k] = 0x99;
    }
    const uint8_t patch = difficulty == 0 ? 0x54 : 0x12;
    s.mainRom[0xA434] = patch;
    s.mainRom[0xA435] = patch;
    s.mainRom[0xA436] = 0x12;
    s.mainRom[0xA437] = 0x12;
    vars_.gameOverScheduled = false;
    vars_.refillPending = true;
    vars_.bestScore = 0;
    vars_.creditsSeen = 2;
    vars_.initialLives = 0;
    ram[kTimer] = 0x70;
    const int high = vars_.twoPlayerStart ? 20000 : highScore;
    ram[kHighScore] = static_cast<uint8_t>(intToBcd(high / 10000 % 100));
    ram[kHighScore + 1] = static_cast<uint8_t>(intToBcd(high / 100 % 100));
    ram[kHighScore + 2] = static_cast<uint8_t>(intToBcd(high % 100));
    if (vars_.arcadeMode) ram[kCredits] = 0x02;
    int lives = 0;
    if (difficulty >= 0 && difficulty <= 2) {
        static constexpr int kArcade[3] = {3, 4, 2};
        static constexpr int kOther[3] = {4, 5, 3};
        lives =
            (vars_.arcadeMode && !vars_.twoPlayerStart) ? kArcade[difficulty] : kOther[difficulty];
    }
    vars_.initialLives = lives;
    auto preparePlayer = [&](uint16_t livesAt, uint16_t scoreAt, uint16_t healthAt) {
        ram[livesAt] = static_cast<uint8_t>(intToBcd(lives));
        ram[scoreAt] = ram[scoreAt + 1] = ram[scoreAt + 2] = 0;
        ram[healthAt] = 50;
    };
    preparePlayer(kP1Lives, kP1Score, kP1Health);
    if (multiplayer()) preparePlayer(kP2Lives, kP2Score, kP2Health);
}

}  // namespace emu
