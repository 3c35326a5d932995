// Sound commands to recorded music and effects, the game rules that raise
// achievements and end the game, and the stage start from a snapshot.
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

using Call = RecordingAudio::Call;

// The recorded-sound path for command n, the same form that oggFileName gives.
std::string hle(int n) {
    return "resources/sounds/HLE/tarvek/tarvek-" + std::to_string(n) + ".ogg";
}

// Boot alone produces these calls, because the boot runs the ROM program, which sends the
// commands.
TEST_F(Game1Test, ProgramSoundCommandsBecomeRecordedSounds) {
    boot();
    // Commands 9 (music), 2 (effect) and 18 (text layer on), in that order.
    const std::vector<Call> expected = {Call("play", 0, hle(9), true), Call("play", 1, hle(2)),
                                        Call("play", 2, hle(18))};
    EXPECT_EQ(audio_.plays(), expected);
    // State after boot: music 9 is current, level 1, text layer on.
    EXPECT_EQ(board_->vars().currentMusic, 9);
    EXPECT_EQ(board_->vars().level, 1);
    EXPECT_TRUE(board_->vars().textLayer);
}

// One command with the HD switch, and the calls and state it must leave behind.
struct SoundCase {
    const char* name;
    int command;
    bool hdMusic;
    std::vector<Call> calls;  // plays and stops, in order
    int currentMusic;         // afterwards (starting from 0)
    int level;                // afterwards (starting from 1)
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundCommandTest : public Game1Test, public ::testing::WithParamInterface<SoundCase> {};

// Vars are reset to a known start before each command; "create" calls are filtered out, so the
// cases list only plays and stops.
TEST_P(SoundCommandTest, PlaysTheRecordedSound) {
    boot();
    const SoundCase& c = GetParam();
    EmuTarvekVars& v = board_->vars();
    v.hdMusic = c.hdMusic;
    v.effectCounter = 0;
    v.currentMusic = 0;
    v.level = 1;
    audio_.calls.clear();
    board_->handleSoundCommand(c.command);
    std::vector<Call> got;
    for (const Call& call : audio_.calls) {
        if (call.kind != "create") got.push_back(call);
    }
    EXPECT_EQ(got, c.calls);
    EXPECT_EQ(v.currentMusic, c.currentMusic);
    EXPECT_EQ(v.level, c.level);
}

// The folder of the arranged HD tracks.
const char* kTrack = "resources/sounds/tarvek1/";

// Without HD, music plays its recorded file looped on channel 0; with HD it plays an arranged
// file, e.g. 9 gives tarvek_lvl1.ogg and 10 gives tarvek_lvl3b.ogg. Commands 7, 10 and 13 set
// levels 2, 3 and 4. Ending 6 plays once with HD and loops without. Commands 5 and 16 can play
// nothing yet still become current music. Effects 2, 146 and 200 play on channel 1 and leave the
// music at 0; 12 first stops channel 0; 0, 254 and 255 do nothing.
INSTANTIATE_TEST_SUITE_P(
    Game1, SoundCommandTest,
    ::testing::Values(
        SoundCase{"Music9", 9, false, {Call("play", 0, hle(9), true)}, 9, 1},
        SoundCase{"Music9Hd",
                  9,
                  true,
                  {Call("arranged", 0, std::string(kTrack) + "tarvek_lvl1.ogg", true)},
                  9,
                  1},
        SoundCase{"Music7Level2", 7, false, {Call("play", 0, hle(7), true)}, 7, 2},
        SoundCase{"Music10Level3",
                  10,
                  true,
                  {Call("arranged", 0, std::string(kTrack) + "tarvek_lvl3b.ogg", true)},
                  10,
                  3},
        SoundCase{"Music13Level4", 13, false, {Call("play", 0, hle(13), true)}, 13, 4},
        SoundCase{"EndingHdOnce",
                  6,
                  true,
                  {Call("arranged", 0, std::string(kTrack) + "tarvek_ending.ogg", false)},
                  6,
                  1},
        SoundCase{"EndingLooped", 6, false, {Call("play", 0, hle(6), true)}, 6, 1},
        SoundCase{"Music14Hd",
                  14,
                  true,
                  {Call("arranged", 0, std::string(kTrack) + "tarvek-14.ogg", true)},
                  14,
                  1},
        SoundCase{"Music5HdNone", 5, true, {}, 5, 1}, SoundCase{"Music16Hd", 16, true, {}, 16, 1},
        SoundCase{"Music16", 16, false, {}, 16, 1},
        SoundCase{"Effect2", 2, false, {Call("play", 1, hle(2))}, 0, 1},
        SoundCase{"Effect200", 200, true, {Call("play", 1, hle(200))}, 0, 1},
        SoundCase{"Effect146", 146, false, {Call("play", 1, hle(146))}, 0, 1},
        SoundCase{"StopMusic12", 12, false, {Call("stop", 0), Call("play", 1, hle(12))}, 0, 1},
        SoundCase{"Nothing0", 0, false, {}, 0, 1}, SoundCase{"Nothing254", 254, false, {}, 0, 1},
        SoundCase{"Nothing255", 255, true, {}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Effect 2 walks channels 1, 2, 3, 4 and wraps back to 1.
TEST_F(Game1Test, EffectsRotateOverChannelsOneToFour) {
    boot();
    board_->vars().effectCounter = 0;
    audio_.calls.clear();
    for (int i = 0; i < 5; ++i) board_->handleSoundCommand(2);
    std::vector<int> channels;
    for (const Call& c : audio_.plays()) channels.push_back(c.channel);
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 1}));

    // The counter is not reset here: command 146 plays on channel 1 twice without moving the
    // rotation, and the next effect 2 goes on from channel 2.
    audio_.calls.clear();
    board_->handleSoundCommand(146);
    board_->handleSoundCommand(146);
    board_->handleSoundCommand(2);
    channels.clear();
    for (const Call& c : audio_.plays()) channels.push_back(c.channel);
    EXPECT_EQ(channels, (std::vector<int>{1, 1, 2}));
}

// Boot events are drained first so that any event the ignored command raised would show.
TEST_F(Game1Test, IgnoredCommandRaisesNoEvent) {
    boot();
    takeEvents();
    board_->handleSoundCommand(255);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(audio_.plays().size() == 3u);  // only the program's own three
}

// With musicChanged set and HD on, one frame of rules replays the current music 9 as its arranged
// track and clears the flag.
TEST_F(Game1Test, MusicChangedReplaysTheCurrentMusic) {
    boot();
    audio_.calls.clear();
    board_->vars().hdMusic = true;
    board_->vars().musicChanged = true;
    board_->runFrameRules();
    EXPECT_EQ(
        audio_.plays(),
        (std::vector<Call>{Call("arranged", 0, std::string(kTrack) + "tarvek_lvl1.ogg", true)}));
    EXPECT_FALSE(board_->vars().musicChanged);
}

// --- Game rules ---------------------------------------------------------------------

class Game1RulesTest : public Game1Test {
protected:
    // The fixture boots and drains the boot's events, then clears startPending and
    // gameOverScheduled so the rules can fire; the timer is set to 0x50, not 0x99.
    void SetUp() override {
        Game1Test::SetUp();
        boot();
        takeEvents();
        EmuTarvekVars& v = board_->vars();
        v.startPending = false;
        v.gameOverScheduled = false;
        mainRam()[0x0E5E] = 0x50;  // timer running
    }
    std::array<uint8_t, 0x2000>& mainRam() { return board_->machine()->mainRam; }
    // Three BCD score bytes at 0x03EB for player 0 or 0x0449 for player 1; 05 20 00 reads as
    // 52000.
    void setScore(int player, uint8_t a, uint8_t b, uint8_t c) {
        uint8_t* p = mainRam().data() + (player == 0 ? 0x03EB : 0x0449);
        p[0] = a;
        p[1] = b;
        p[2] = c;
    }
};

// Zero lives at 0x03EA plus 0x80 at 0x03EE put player 1 out. The game ends on the tenth frame with
// the high score 52000 and achievements 18 and 25, and the game over comes 200 frames later.
TEST_F(Game1RulesTest, LastLifeLostEndsTheGameWithHighScore) {
    setScore(0, 0x05, 0x20, 0x00);
    mainRam()[0x03EA] = 0x00;
    mainRam()[0x03EE] = 0x80;
    for (int i = 0; i < 9; ++i) board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty()) << "the player is out only from the tenth frame";
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(),
              (Events{{"highscore", 52000}, {"achievement", 18}, {"achievement", 25}}));
    EXPECT_TRUE(gameOverIn(200));
    board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty()) << "the game over is scheduled once";
}

// Twelve frames out with the timer at 0x99 raise nothing, nor does a frame with a running timer
// while the start is pending.
TEST_F(Game1RulesTest, NoGameOverWhileTheTimerReads99OrTheStartIsPending) {
    mainRam()[0x03EA] = 0x00;
    mainRam()[0x03EE] = 0x80;
    mainRam()[0x0E5E] = 0x99;
    for (int i = 0; i < 12; ++i) board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty());
    mainRam()[0x0E5E] = 0x50;
    board_->vars().startPending = true;
    board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty());
}

// A value written to 0x03E4 and the achievement the following game over must report.
struct SpecialCase {
    int eventByte;
    int achievement;
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << "event byte " << c.eventByte << " -> achievement " << c.achievement;
}

class SpecialEventTest : public Game1RulesTest,
                         public ::testing::WithParamInterface<SpecialCase> {};

// The byte is seen for one frame and then cleared; the later game over still names it, after a
// high score of 0 (no score was set) and achievement 18. Bytes 157 and 190 both give 24.
TEST_P(SpecialEventTest, GameOverReportsTheSpecialEvent) {
    mainRam()[0x03E4] = static_cast<uint8_t>(GetParam().eventByte);
    board_->runFrameRules();
    mainRam()[0x03E4] = 0;
    mainRam()[0x03EA] = 0x00;
    mainRam()[0x03EE] = 0x80;
    for (int i = 0; i < 10; ++i) board_->runFrameRules();
    EXPECT_EQ(
        takeEvents(),
        (Events{{"highscore", 0}, {"achievement", 18}, {"achievement", GetParam().achievement}}));
}

INSTANTIATE_TEST_SUITE_P(Game1, SpecialEventTest,
                         ::testing::Values(SpecialCase{91, 23}, SpecialCase{124, 21},
                                           SpecialCase{157, 24}, SpecialCase{190, 24},
                                           SpecialCase{223, 22}),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) {
                             return "Event" + std::to_string(info.param.eventByte);
                         });

// With a credit used at 0x0021, zero lives and phase 2, one frame refills lives to initialLives
// (3), brings creditsSeen from 2 to 1, returns the phase to 1 and marks a refill pending.
TEST_F(Game1RulesTest, ArcadeContinueRefillsLivesAndKeepsTheBestScore) {
    EmuTarvekVars& v = board_->vars();
    v.arcadeMode = true;
    v.initialLives = 3;
    v.creditsSeen = 2;
    mainRam()[0x0021] = 0x01;  // one credit used
    mainRam()[0x03EA] = 0x00;
    host_->setGamePhase(2);
    board_->runFrameRules();
    EXPECT_EQ(v.creditsSeen, 1);
    EXPECT_EQ(mainRam()[0x03EA], 0x03);
    EXPECT_EQ(host_->gamePhase(), 1);
    EXPECT_TRUE(v.refillPending);

    // Going out again with 01 23 45 moves the phase to 2 and stores 12345 as bestScore.
    setScore(0, 0x01, 0x23, 0x45);
    mainRam()[0x03EE] = 0x80;
    for (int i = 0; i < 10; ++i) board_->runFrameRules();
    EXPECT_EQ(host_->gamePhase(), 2);
    EXPECT_EQ(v.bestScore, 12345);
    EXPECT_FALSE(v.refillPending);
    // The continue screen ends without a credit used: the game ends.
    board_->runFrameRules();
    mainRam()[0x03EE] = 0x00;
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"highscore", 12345}, {"achievement", 18}}));
    EXPECT_TRUE(gameOverIn(1));
}

// Command 14 ends a stage. At health 50 with lives still equal to initialLives (4) it raises
// achievements 3 and 20; after a lost life (3) only 3.
TEST_F(Game1RulesTest, StageClearedAtFullHealthWithoutLifeLost) {
    EmuTarvekVars& v = board_->vars();
    v.level = 2;
    v.initialLives = 4;
    mainRam()[0x03C1] = 50;
    mainRam()[0x03EA] = 0x04;
    board_->handleSoundCommand(14);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 3}, {"achievement", 20}}));
    mainRam()[0x03EA] = 0x03;
    board_->handleSoundCommand(14);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 3}}));
}

// In arcade mode at difficulty 2, the ending posts bestScore 61000 rather than the current 40000
// from bytes 04 00 00, moves the phase to 4 and schedules the game over 3700 frames ahead.
TEST_F(Game1RulesTest, EndingPostsScoreAndSchedulesTheGameOver) {
    EmuTarvekVars& v = board_->vars();
    v.arcadeMode = true;
    v.difficulty = 2;
    v.bestScore = 61000;
    setScore(0, 0x04, 0x00, 0x00);
    board_->handleSoundCommand(6);
    EXPECT_EQ(host_->gamePhase(), 4);
    EXPECT_EQ(
        takeEvents(),
        (Events{
            {"achievement", 5}, {"achievement", 29}, {"highscore", 61000}, {"achievement", 25}}));
    EXPECT_TRUE(gameOverIn(3700));
    // A second ending repeats only 5 and 29: the score and achievement 25 are posted once.
    board_->handleSoundCommand(6);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 5}, {"achievement", 29}}));
}

// In an online two-player session commands 6 and 14 raise no events; only the ending's game over
// is scheduled.
TEST_F(Game1RulesTest, OnlineSessionOnlySchedulesTheEnding) {
    host_->setTwoPlayer(true);
    netplay_.session = true;
    board_->handleSoundCommand(6);
    board_->handleSoundCommand(14);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(gameOverIn(3700));
    EXPECT_TRUE(board_->vars().gameOverScheduled);
}

// Both players have zero lives, but only player 1 is flagged out at 0x03EE, so nothing happens
// until 0x044C flags player 2 out too. Ten frames later the high score comes from player 2's bytes
// 00 12 00, giving 1200.
TEST_F(Game1RulesTest, TwoPlayerGameEndsWhenBothAreOut) {
    host_->setTwoPlayer(true);
    netplay_.localPlayer = 2;
    setScore(1, 0x00, 0x12, 0x00);
    mainRam()[0x03EA] = 0x00;
    mainRam()[0x0448] = 0x00;
    mainRam()[0x03EE] = 0x80;
    for (int i = 0; i < 12; ++i) board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty()) << "player 2 is still in";
    mainRam()[0x044C] = 0x80;
    for (int i = 0; i < 10; ++i) board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"highscore", 1200}}));
    EXPECT_TRUE(gameOverIn(200));
}

TEST_F(Game1Test, HudHelpers) {
    boot();
    auto& ram = board_->machine()->mainRam;
    // Pairs of health byte and HUD level: 1 still gives 0, and 45 and 50 both give 5.
    const std::pair<int, int> health[] = {{0, 0}, {1, 0}, {9, 1}, {30, 4}, {45, 5}, {50, 5}};
    for (const auto& [h, level] : health) {
        ram[0x03C1] = static_cast<uint8_t>(h);
        EXPECT_EQ(board_->playerHealthLevel(0), level) << h;
    }
    // Player 2's health is at 0x041F and its score at 0x0449; 02 34 56 reads as 23456.
    ram[0x041F] = 20;
    EXPECT_EQ(board_->playerHealthLevel(1), 3);
    ram[0x0449] = 0x02;
    ram[0x044A] = 0x34;
    ram[0x044B] = 0x56;
    EXPECT_EQ(board_->playerScore(1), 23456);
}

// --- Stage start ------------------------------------------------------------------------

TEST_F(Game1Test, StageStartsFromATestMadeSnapshot) {
    boot();
    runFrames(5);
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek1_stage2"));
    takeEvents();
    board_->highScore = 31415;
    host_->setGamePhase(3);
    board_->startStage(2, -1, -1, 2);
    EXPECT_FALSE(board_->vars().startPending);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 15}}));
    EXPECT_EQ(host_->gamePhase(), 1);
    const EmuTarvekVars& v = board_->vars();
    EXPECT_EQ(v.dip2, 0x74);
    EXPECT_EQ(v.level, 2);
    EXPECT_EQ(v.difficulty, 2);
    EXPECT_EQ(v.initialLives, 3);
    EXPECT_EQ(ram(0x03EA), 0x03);
    EXPECT_EQ(ram(0x03C1), 50);
    EXPECT_EQ(ram(0x0E5E), 0x70);
    // The high score 31415 set above is written as BCD bytes 03 14 15.
    EXPECT_EQ(ram(0x0023), 0x03);
    EXPECT_EQ(ram(0x0024), 0x14);
    EXPECT_EQ(ram(0x0025), 0x15);
    EXPECT_EQ(ram(0x0E73), 0x99);
    EXPECT_EQ(ram(0x0E8D), 0x99);
    EXPECT_EQ(board_->machine()->mainRom[0xA434], 0x12);
    // The snapshot's machine ran the ten warm-up frames.
    EXPECT_EQ(ram(romkit::game1::kInitDone), 1);

    // Without the start-pending flag nothing happens.
    board_->startStage(2, -1, -1, 2);
    EXPECT_TRUE(takeEvents().empty());
}

// With two players the multiplayer snapshot name is used, achievement 19 follows 15, both players
// get 4 lives, and the patched ROM byte is 0x54 where the single-player start wrote 0x12.
TEST_F(Game1Test, TwoPlayerStageUsesTheMultiplayerSnapshot) {
    boot();
    host_->setTwoPlayer(true);
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek1_multi_stage1"));
    takeEvents();
    board_->startStage(-1, 0, 1, -1);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 15}, {"achievement", 19}}));
    EXPECT_EQ(ram(0x03EA), 0x04);
    EXPECT_EQ(ram(0x0448), 0x04);
    EXPECT_EQ(ram(0x0023), 0x02);  // 20,000 after a two-player start
    EXPECT_EQ(board_->machine()->mainRom[0xA434], 0x54);
    runFrames(1);
    EXPECT_EQ(board_->vars().speedUp, 110);
}

// No stage-3 snapshot exists: its path goes to the log, no event is raised, and the board keeps
// running and can run a frame.
TEST_F(Game1Test, MissingSnapshotIsLoggedWithItsPath) {
    boot();
    takeEvents();
    board_->startStage(3, -1, -1, 0);
    EXPECT_TRUE(logContains("resources/game/tarvek1_stage3"));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(board_->isRunning());
    runFrames(1);
}

// A snapshot saved in single-player mode is refused once two-player mode is on, with "refused" in
// the log and no events.
TEST_F(Game1Test, SnapshotOfTheOtherModeIsRefused) {
    boot();
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek1_stage1"));
    host_->setTwoPlayer(true);
    takeEvents();
    board_->startStage(1, -1, -1, 0);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(logContains("refused"));
}

}  // namespace
}  // namespace emu::test
