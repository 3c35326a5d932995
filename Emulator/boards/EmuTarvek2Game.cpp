// Game-2 rules: its game table (RAM places, sounds, stage snapshots, lives),
// the rules of its sound commands, its difficulty patch and the HUD's health
// level with its hysteresis near full.
#include <algorithm>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/EmulatorHost.h"

namespace emu {

namespace {

// 63 is both the table's full-health value and the threshold for level 5.
constexpr uint8_t kFullHealth = 63;

// Commands 7, 8 and 9 share one boss track. Music commands 1 and 5 have no arranged track.
constexpr TarvekArrangedTrack kArrangedTracks[] = {
    {2, "resources/sounds/tarvek2/tarvek2_lvl1", true},
    {3, "resources/sounds/tarvek2/tarvek2_lvl2", true},
    {4, "resources/sounds/tarvek2/tarvek2_lvl3", true},
    {6, "resources/sounds/tarvek2/tarvek2_lvl4", true},
    {7, "resources/sounds/tarvek2/tarvek2_boss", true},
    {8, "resources/sounds/tarvek2/tarvek2_boss", true},
    {9, "resources/sounds/tarvek2/tarvek2_boss", true},
    {10, "resources/sounds/tarvek2/tarvek2_boss4", true},
    {12, "resources/sounds/tarvek2/tarvek2-12", true},
    {13, "resources/sounds/tarvek2/tarvek2-13", true},
    {88, "resources/sounds/tarvek2/tarvek2_boss5", true},
};

// Marks thirteen commands as music. Commands 11 and 30, used as effects, stay false.
constexpr std::array<bool, 256> musicCommands() {
    std::array<bool, 256> music{};
    for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 88}) {
        music[static_cast<std::size_t>(c)] = true;
    }
    return music;
}

}  // namespace

const TarvekGameTable EmuTarvek2::kGameTable = {
    .boardName = "EmuTarvek2",
    .ram = {.credits = 0x0021,
            .highScore = 0x0023,
            .health = {0x03C1, 0x0420},
            .lives = {0x03EA, 0x0449},
            .score = {0x03EB, 0x044A},
            .marker = {0x03EE, 0x044D},
            .timer = 0x0F49,
            .scoreTable = {0x0F91, 0x0F97, 0x0F9D, 0x0FA3, 0x0FA9}},
    .recordedStem = "resources/sounds/HLE/tarvek2/tarvek2-%d",
    .stageSnapshot = "resources/game/tarvek2_stage%d",
    .multiStageSnapshot = "resources/game/tarvek2_multi_stage%d",
    .music = musicCommands(),
    .arrangedTracks = kArrangedTracks,
    .musicWithoutRecording = -1,
    .levelMusic = {2, 3, 4, 6},
    .effectStoppingMusic = 11,
    .effectTogglingText = 78,
    .effectOnFirstChannel = -1,
    // The ending's credits are text.
    .musicKeepingText = 12,
    .dip2Normal = 0x65,
    .dip2Hard = 0x64,
    .timerStart = 0x80,
    .fullHealth = kFullHealth,
    .livesArcade = {3, 4, 2},
    .livesOther = {5, 6, 4},
    .stageStartAchievement = 16,
    .startsWithTopScore = false,
    .paletteBase = 0x3C00,
};

// For example, health at or above 63 gives 5. From 53 to 62 the level stays 5 only if the last
// level shown was 0 or 5; otherwise 49-62 gives 4. So a fall from 63 to 55 keeps 5, but after a
// drop to 50 (level 4) the level returns to 5 only at 63. The memory starts at -1, so a first call
// at 55 gives 4. Both players share one memory, and any player other than 1 reads player 0.
int EmuTarvek2::playerHealthLevel(int player) const {
    if (!state_) return 0;
    const int h = state_->mainRam[kGameTable.ram.health[player == 1 ? 1 : 0]];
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

void EmuTarvek2::runCommandRules(int c) {
    // The game-over delay is 620 in arcade mode and 640 otherwise.
    const int gameOverDelay = vars_.arcadeMode ? 620 : 640;
    // In a netplay multiplayer session, command 12 only schedules game over, once, with no
    // achievements or high score.
    if (multiplayer() && host().netplay().hasSession()) {
        if (c == 12 && !vars_.gameOverScheduled) scheduleGameOver(gameOverDelay);
        return;
    }
    if (c == 12) {
        host().setGamePhase(4);
        postAchievement(9);
        int score = playerScore(0);
        // In single-player arcade mode, the posted score is the larger of the current score and
        // bestScore.
        if (vars_.arcadeMode) {
            if (vars_.difficulty == 2) postAchievement(30);
            if (!vars_.twoPlayerStart) score = std::max(score, vars_.bestScore);
        }
        postHighScore(score);
        scheduleGameOver(gameOverDelay);
        vars_.textLayer = false;
    } else if (c == 13) {
        // The post is the level plus 5, so level 0 posts 5 and level 2 posts 7 and 28.
        postAchievement(vars_.level + 5);
        if (vars_.level == 2) postAchievement(28);
    } else if (c == 30) {
        // The counter is never reset, so achievement 26 posts on the fifth command 30 and on every
        // one after.
        if (++vars_.effect30Counter >= 5) postAchievement(26);
    }
}

void EmuTarvek2::patchDifficulty(int difficulty) {
    EmuTarvek2State& s = *state_;
    static constexpr uint8_t kPatches[3][4] = {
        {0x54, 0x54, 0x54, 0x54}, {0x54, 0x12, 0x12, 0x12}, {0x12, 0x12, 0x12, 0x12}};
    // The difficulty is clamped, so 5 uses row 2. Each call overwrites the same four ROM bytes
    // from 0x9C0C, replacing any earlier patch.
    const auto& patch = kPatches[std::clamp(difficulty, 0, 2)];
    for (int i = 0; i < 4; ++i) s.mainRom[0x9C0C + static_cast<std::size_t>(i)] = patch[i];
}

}  // namespace emu
