// Game-1 rules: its game table (RAM places, sounds, stage snapshots, lives),
// the rules of its sound commands, its game-over and event-byte achievements,
// its difficulty patch and the HUD's health level.
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/runtime/EmulatorHost.h"

namespace emu {

namespace {

// Player 1's health and lives addresses, which are also the first entries of the table's pairs.
// The rules read them directly.
constexpr uint16_t kP1Health = 0x03C1;
constexpr uint16_t kP1Lives = 0x03EA;
// afterFrameRules reads this byte after every frame. Its listed values set the stage flags that
// onSoloGameOver turns into achievements.
constexpr uint16_t kEventByte = 0x03E4;

// Each entry pairs a sound command number with its arranged track's path stem.
constexpr TarvekArrangedTrack kArrangedTracks[] = {
    {1, "resources/sounds/tarvek1/tarvek_opening", true},
    {3, "resources/sounds/tarvek1/tarvek_boss", true},
    {6, "resources/sounds/tarvek1/tarvek_ending", false},
    {7, "resources/sounds/tarvek1/tarvek_lvl2", true},
    {9, "resources/sounds/tarvek1/tarvek_lvl1", true},
    {10, "resources/sounds/tarvek1/tarvek_lvl3b", true},
    {13, "resources/sounds/tarvek1/tarvek_lvl4", true},
    {14, "resources/sounds/tarvek1/tarvek-14", true},
};

// Marks the 12 listed commands as music at compile time. The other 244 of the 256 command values
// stay false.
constexpr std::array<bool, 256> musicCommands() {
    std::array<bool, 256> music{};
    for (int c : {1, 3, 5, 6, 7, 8, 9, 10, 11, 13, 14, 16})
        music[static_cast<std::size_t>(c)] = true;
    return music;
}

// Health 0 to 5 from the game's health byte (50 full).
int healthLevel(int h) {
    // Bytes 0 and 1 give level 0. Higher bytes give tens plus one below 50: 9 gives 1, 10 gives 2,
    // 49 gives 5 and 50 gives 5, so level 5 starts at 40.
    if (h <= 1) return 0;
    return h / 10 + (h < 50 ? 1 : 0);
}

}  // namespace

const TarvekGameTable EmuTarvek::kGameTable = {
    .boardName = "EmuTarvek",
    .ram = {.credits = 0x0021,
            .highScore = 0x0023,
            .health = {kP1Health, 0x041F},
            .lives = {kP1Lives, 0x0448},
            .score = {0x03EB, 0x0449},
            .marker = {0x03EE, 0x044C},
            .timer = 0x0E5E,
            .scoreTable = {0x0E73, 0x0E79, 0x0E7F, 0x0E85, 0x0E8B}},
    .recordedStem = "resources/sounds/HLE/tarvek/tarvek-%d",
    .stageSnapshot = "resources/game/tarvek1_stage%d",
    .multiStageSnapshot = "resources/game/tarvek1_multi_stage%d",
    .music = musicCommands(),
    .arrangedTracks = kArrangedTracks,
    .musicWithoutRecording = 16,
    .levelMusic = {9, 7, 10, 13},
    .effectStoppingMusic = 12,
    .effectTogglingText = 18,
    .effectOnFirstChannel = 146,
    .musicKeepingText = -1,
    .dip2Normal = 0x75,
    .dip2Hard = 0x74,
    .timerStart = 0x70,
    .fullHealth = 50,
    .livesArcade = {3, 4, 2},
    .livesOther = {4, 5, 3},
    .stageStartAchievement = 15,
    .startsWithTopScore = true,
    .paletteBase = 0x1000,
};

int EmuTarvek::playerHealthLevel(int player) const {
    // Without a machine the level is 0. Player 1 reads the table's second health address, and any
    // other player number reads player 1's.
    if (!state_) return 0;
    return healthLevel(state_->mainRam[player == 1 ? kGameTable.ram.health[1] : kP1Health]);
}

uint32_t EmuTarvek::filterInput(uint32_t word, int, const InputFilterContext&) const {
    return word;
}

void EmuTarvek::runCommandRules(int c) {
    // In an online session, command 6 only schedules game over, and only once. No phase change,
    // achievement or high score is posted.
    if (multiplayer() && host().netplay().hasSession()) {
        if (c == 6 && !vars_.gameOverScheduled) scheduleGameOver(3700);
        return;
    }
    if (c == 6) {
        host().setGamePhase(4);
        postAchievement(5);
        if (vars_.arcadeMode && vars_.difficulty == 2) postAchievement(29);
        // The score is posted only while no game over is scheduled, so a repeated command 6 does
        // not post it again.
        if (!vars_.gameOverScheduled) {
            int score = playerScore(0);
            // An arcade game started by one player reports the better of this score and bestScore.
            if (vars_.arcadeMode && !vars_.twoPlayerStart) score = std::max(score, vars_.bestScore);
            postHighScore(score);
            if (score >= 50000) postAchievement(25);
            scheduleGameOver(3700);
        }
    } else if (c == 14) {
        postAchievement(vars_.level + 1);
        // Achievement 20 needs player 1 at health level 5 and the BCD lives byte still equal to
        // the starting lives.
        if (healthLevel(state_->mainRam[kP1Health]) == 5 &&
            bcdToInt(state_->mainRam[kP1Lives]) == vars_.initialLives) {
            postAchievement(20);
        }
    }
}

void EmuTarvek::onSoloGameOver(int score) {
    // These flags are set by afterFrameRules and cleared by onStageStart, so they reflect the
    // current stage only.
    if (vars_.flagB) postAchievement(21);
    if (vars_.flagA) postAchievement(23);
    if (vars_.flagD) postAchievement(22);
    if (vars_.flagC) postAchievement(24);
    if (score >= 50000) postAchievement(25);
}

void EmuTarvek::afterFrameRules() {
    switch (state_->mainRam[kEventByte]) {
        case 91:
            vars_.flagA = true;
            break;
        case 124:
            vars_.flagB = true;
            break;
        // Both 157 and 190 set the same flag.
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

void EmuTarvek::onStageStart() {
    // Clears every event flag, so achievements 21 to 24 depend only on events seen since this
    // stage began.
    vars_.flagA = vars_.flagB = vars_.flagC = vars_.flagD = false;
}

// Needs a machine. Difficulty 0 writes 0x54 into the first two bytes and any other difficulty
// writes 0x12; the last two bytes are always 0x12.
void EmuTarvek::patchDifficulty(int difficulty) {
    EmuTarvekState& s = *state_;
    const uint8_t patch = difficulty == 0 ? 0x54 : 0x12;
    s.mainRom[0xA434] = patch;
    s.mainRom[0xA435] = patch;
    s.mainRom[0xA436] = 0x12;
    s.mainRom[0xA437] = 0x12;
}

}  // namespace emu
