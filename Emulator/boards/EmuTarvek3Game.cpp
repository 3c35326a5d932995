// Game-3 sound commands, stage start, stage snapshots and game rules.
#include <algorithm>
#include <cstdio>

#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {

constexpr const char* kRecordedStem = "resources/sounds/HLE/tarvek3/tarvek3-%d";

// Work-RAM words (68000 addresses).
constexpr uint32_t kTimer = 0x1C001E;
constexpr uint32_t kCredits = 0x1C002E;
constexpr uint32_t kP1State = 0x1C2000;
constexpr uint32_t kP1Keep = 0x1C2012;
constexpr uint32_t kP1Health = 0x1C2014;
constexpr uint32_t kP1Lives = 0x1C207A;
constexpr uint32_t kP2State = 0x1C2100;
constexpr uint32_t kP2Keep = 0x1C2112;
constexpr uint32_t kP2Health = 0x1C2114;
constexpr uint32_t kP2Lives = 0x1C217A;
constexpr uint16_t kPlayerOut = 0xFFA0;
constexpr uint16_t kContinueEnded = 0x7FFF;
constexpr uint16_t kNewLifeHealth = 230;

std::string recordedPath(int command) {
    char stem[128];
    std::snprintf(stem, sizeof stem, kRecordedStem, command);
    return oggFileName(stem);
}

bool isMusicCommand(int c) {
    return (c >= 1 && c <= 22) || (c >= 26 && c <= 30);
}

}  // namespace

// --- Sound commands ---------------------------------------------------------------------

void EmuTarvek3::playMusic(int command) {
    if (command == 0 || host().resimulating()) return;
    playRecordedSound(0, recordedPath(command), true);
}

void EmuTarvek3::playNextEffect(int command) {
    if (!host().resimulating()) {
        playRecordedSound(1 + vars_.effectCounter % 4, recordedPath(command), false);
    }
    vars_.effectCounter = (vars_.effectCounter + 1) % 4;
}

void EmuTarvek3::updateLevels(int music) {
    int level = -1;
    switch (music) {
        case 2:
            level = 1;
            break;
        case 9:
            level = 2;
            break;
        case 6:
            level = 3;
            break;
        case 12:
            level = 4;
            break;
        case 3:
            if (vars_.level == 0 || vars_.level == 4) level = 5;
            break;
        default:
            break;
    }
    if (level < 0) return;
    if (level != vars_.level) vars_.snapshotLevel = level;
    vars_.level = level;
}

void EmuTarvek3::handleSoundCommand(int command) {
    const int c = command & 0xFF;
    vars_.lastSoundCommand = static_cast<uint8_t>(c);
    if (c == 0 || c == 254 || c == 255) return;
    if (isMusicCommand(c)) {
        playMusic(c);
        vars_.currentMusic = c;
        vars_.lastSoundCommand = 0;
        updateLevels(c);
        runCommandRules(c);
        return;
    }
    if (c == 25) {
        if (!host().resimulating()) stopSoundChannel(0);
        playNextEffect(c);
    } else if (c == 144) {
        vars_.effectCounter = (vars_.effectCounter + 1) % 4;
    } else {
        playNextEffect(c);
    }
    runCommandRules(c);
}

// --- Events ---------------------------------------------------------------------------------

void EmuTarvek3::postAchievement(int number) {
    // The host holds what an online frame posts until its inputs are confirmed.
    host().postFrameEvent(std::make_unique<EmulatorAchievementEvent>(number));
}

void EmuTarvek3::scheduleGameOver(int frames) {
    host().scheduleGameOver(frames);
    vars_.gameOverScheduled = true;
}

void EmuTarvek3::runCommandRules(int c) {
    if (!state_) return;
    if (multiplayer() && host().netplay().hasSession()) {
        if (c == 27 && !vars_.gameOverScheduled) scheduleGameOver(2300);
        return;
    }
    if (c == 25) {
        postAchievement(vars_.level + 9);
    } else if (c == 27) {
        host().setGamePhase(4);
        if (!vars_.arcadeMode) postAchievement(14);
        if (vars_.arcadeMode && vars_.difficulty == 2) postAchievement(31);
        if (!vars_.gameOverScheduled) scheduleGameOver(2300);
    }
}

void EmuTarvek3::runFrameRules() {
    const bool soloArcade = vars_.arcadeMode && !vars_.twoPlayerStart;
    auto livesOf = [&](uint32_t address) { return bcdToInt(workWord(address)); };
    auto replaceNewLifeHealth = [&] {
        if (livesOf(kP1Lives) != 0 && workWord(kP1Health) == kNewLifeHealth) {
            setWorkWord(kP1Health, static_cast<uint16_t>(vars_.initialHealth));
        }
    };

    // 1. Words the game must see every frame.
    setWorkWord(kP1Keep, 0x8000);
    setWorkWord(kP1Keep, 0x8000);
    if (vars_.twoPlayerStart) {
        setWorkWord(kP2Keep, 0x8000);
        setWorkWord(kCredits, 2);
    } else if (!vars_.arcadeMode) {
        if (vars_.lastSoundCommand == 177) setWorkWord(kCredits, 3);
        if (vars_.lastSoundCommand == 187) setWorkWord(kCredits, 0);
    }

    // 2. Credits spent refill the lives and the health.
    if (soloArcade) {
        const int credits = workWord(kCredits) & 0xFF;
        if (credits < vars_.creditsSeen) {
            if (!(credits == 0 && vars_.creditsSeen != 1)) vars_.creditsSeen = credits;
            setWorkWord(kP1Lives, static_cast<uint16_t>(intToBcd(vars_.initialLives)));
            setWorkWord(kP1Health, static_cast<uint16_t>(vars_.initialHealth));
            host().setGamePhase(1);
            vars_.refillPending = true;
        }
    }

    // 3. Continue tracking.
    if (soloArcade) {
        if (workWord(kP1State) == kPlayerOut && livesOf(kP1Lives) == 0) {
            ++vars_.player1OutCounter;
            if (vars_.player1OutCounter >= 10) {
                if ((workWord(kCredits) & 0xFF) != 0) {
                    vars_.markerSeen = kPlayerOut;
                    vars_.player1Out = false;
                    vars_.refillPending = false;
                    host().setGamePhase(2);
                } else {
                    vars_.player1Out = true;
                }
            }
        } else {
            if (vars_.markerSeen == kPlayerOut && workWord(kP1State) == kContinueEnded &&
                vars_.player1OutCounter > 10 && !vars_.player1Out && !vars_.refillPending) {
                postAchievement(18);
                scheduleGameOver(1);
            }
            replaceNewLifeHealth();
            vars_.player1Out = false;
            vars_.player1OutCounter = 0;
            vars_.markerSeen = 0;
        }
    } else {
        if (workWord(kP1State) == kPlayerOut) {
            if (++vars_.player1OutCounter >= 5) vars_.player1Out = true;
        } else {
            replaceNewLifeHealth();
            vars_.player1Out = false;
            vars_.player1OutCounter = 0;
        }
        if (multiplayer()) {
            if (workWord(kP2State) == kPlayerOut) {
                if (++vars_.player2OutCounter >= 10) vars_.player2Out = true;
            } else {
                vars_.player2Out = false;
                vars_.player2OutCounter = 0;
            }
        }
    }

    // 4. Game over.
    if (vars_.startPending || workWord(kTimer) == 0x0999) return;
    if (!multiplayer()) {
        if (livesOf(kP1Lives) == 0 && vars_.player1Out && !vars_.gameOverScheduled) {
            postAchievement(18);
            scheduleGameOver(80);
        }
    } else {
        const uint16_t p2Health = workWord(kP2Health);
        if (livesOf(kP1Lives) == 0 && vars_.player1Out && (p2Health == 0 || p2Health >= 0xFF00) &&
            !vars_.gameOverScheduled) {
            scheduleGameOver(80);
        }
    }
}

// --- Stage start and snapshots ------------------------------------------------------------

std::string EmuTarvek3::snapshotName(int stage) const {
    char name[128];
    std::snprintf(
        name, sizeof name,
        multiplayer() ? "resources/game/tarvek3_multi_stage%d" : "resources/game/tarvek3_stage%d",
        stage);
    return name;
}

void EmuTarvek3::runSnapshotWriter() {
    if (vars_.snapshotLevel == vars_.lastSnapshotLevel) return;
    vars_.lastSnapshotLevel = vars_.snapshotLevel;
    if (host().resimulating()) return;
    const std::string name = snapshotName(vars_.snapshotLevel);
    if (EmulatorHost::stateFileExists(name.c_str())) return;
    // The host writes a temporary file in the writable folder and renames it,
    // so an interrupted write never leaves a short snapshot behind.
    if (!host().saveStateFile(name.c_str())) {
        runtimeLog("EmuTarvek3: could not write the stage snapshot %s", name.c_str());
    }
}

void EmuTarvek3::startStage(int stage, int, int, int difficulty) {
    if (!vars_.startPending) return;
    if (!state_) {
        runtimeLog("EmuTarvek3: stage start without a running machine");
        return;
    }
    vars_.snapshotLevel = 0;
    vars_.lastSnapshotLevel = 0;
    vars_.level = 0;
    vars_.currentMusic = 0;
    vars_.startPending = false;
    host().setGamePhase(1);

    int s = stage == -1 ? 1 : stage;
    const std::string name = snapshotName(s);
    bool loaded = false;
    if (EmulatorHost::stateFileExists(name.c_str())) {
        loaded = host().loadStateFile(name.c_str());
        // A snapshot that exists but cannot be loaded leaves the booted
        // machine running, as if there were none; the reason is in the log.
        if (!loaded)
            runtimeLog("EmuTarvek3: stage snapshot %s refused; starting from boot", name.c_str());
    }
    vars_.snapshotFlag = loaded;
    if (!loaded) s = 0;

    if (difficulty >= -1 && difficulty <= 2) vars_.dipC = 0xF2FF;
    vars_.creditsSeen = 4;
    vars_.level = s;
    vars_.difficulty = difficulty == -1 ? 0 : difficulty;
    vars_.twoPlayerStart = multiplayer();
    prepareGame(difficulty == -1 ? 0 : difficulty);

    postAchievement(17);
    if (vars_.twoPlayerStart) postAchievement(19);
}

void EmuTarvek3::prepareGame(int difficulty) {
    const bool soloArcade = vars_.arcadeMode && !vars_.twoPlayerStart;
    vars_.gameOverScheduled = false;
    vars_.refillPending = true;
    vars_.initialLives = 0;
    vars_.initialHealth = 0;
    if (soloArcade) {
        setWorkWord(kCredits, static_cast<uint16_t>((workWord(kCredits) & 0xFF00) | 4));
    }
    setWorkWord(kTimer, 0x0180);
    if (difficulty < 0 || difficulty > 2) {
        // Unknown difficulties keep the game's own values.
        return;
    }
    static constexpr int kArcade[3][2] = {{3, 999}, {4, 500}, {2, 300}};
    static constexpr int kOther[3][2] = {{3, 999}, {6, 500}, {4, 300}};
    const int(&pick)[2] = soloArcade ? kArcade[difficulty] : kOther[difficulty];
    vars_.initialLives = pick[0];
    vars_.initialHealth = pick[1];
    setWorkWord(kP1Lives, static_cast<uint16_t>(intToBcd(pick[0])));
    setWorkWord(kP1Health, static_cast<uint16_t>(pick[1]));
    if (multiplayer()) {
        setWorkWord(kP2Lives, static_cast<uint16_t>(intToBcd(pick[0])));
        setWorkWord(kP2Health, static_cast<uint16_t>(pick[1]));
    }
}

}  // namespace emu
