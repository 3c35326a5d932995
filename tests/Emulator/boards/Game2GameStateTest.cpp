// The game-2 board: sound commands, game rules, stage start and the save
// block, on the synthetic ROM set.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game2Fixture.h"

namespace emu::test {
namespace {

using Call = RecordingAudio::Call;

// HD6309 (60), two Z80 (64 each), YM2151 (3,896), OKIM6295 (100).
constexpr std::size_t kGame2Prefix = 4184;

// Boots the board and empties the event and audio queues so that each test sees only what it
// causes itself. It clears the pending start and the scheduled game over, and writes 0x50 at
// 0x0F49. That keeps the timer byte away from 0x99, which LastLifeLostEndsTheGame shows blocks the
// game over.
class Game2RulesTest : public Game2Test {
protected:
    void SetUp() override {
        Game2Test::SetUp();
        boot();
        takeEvents();
        audio_.calls.clear();
        EmuTarvek2Vars& v = board_->vars();
        v.startPending = false;
        v.gameOverScheduled = false;
        m().mainRam[0x0F49] = 0x50;
    }
    // The three bytes read as six BCD digits of the score divided by ten. For example 0x04, 0x50,
    // 0x00 is 045000, reported as 45000; 0x01, 0x00, 0x00 is 10000.
    void setScore(uint8_t a, uint8_t b, uint8_t c) {
        m().mainRam[0x03EB] = a;
        m().mainRam[0x03EC] = b;
        m().mainRam[0x03ED] = c;
    }
};

// Command 4 sets the level to 3. With hdMusic set, a command that has no arranged track, such as
// 5, is still recorded as the current music but plays nothing. Command 8 plays the arranged boss
// track. Commands 255 and 0 make no audio call and leave the current music at 8.
TEST_F(Game2RulesTest, MusicCommandsSetTheLevelAndClearTheTextLayer) {
    EmuTarvek2Vars& v = board_->vars();
    v.textLayer = true;
    board_->handleSoundCommand(4);
    EXPECT_EQ(v.currentMusic, 4);
    EXPECT_EQ(v.level, 3);
    EXPECT_FALSE(v.textLayer);
    EXPECT_EQ(audio_.plays(),
              (std::vector<Call>{{"play", 0, "resources/sounds/HLE/tarvek2/tarvek2-4.ogg", true}}));
    audio_.calls.clear();
    v.hdMusic = true;
    board_->handleSoundCommand(5);
    EXPECT_TRUE(audio_.plays().empty()) << "no arranged track for 5";
    EXPECT_EQ(v.currentMusic, 5);
    board_->handleSoundCommand(8);
    EXPECT_EQ(
        audio_.plays(),
        (std::vector<Call>{{"arranged", 0, "resources/sounds/tarvek2/tarvek2_boss.ogg", true}}));
    audio_.calls.clear();
    board_->handleSoundCommand(255);
    board_->handleSoundCommand(0);
    EXPECT_TRUE(audio_.calls.empty());
    EXPECT_EQ(v.currentMusic, 8);
}

// Five effects take channels 1 to 4 and then wrap back to 1. Command 11 takes the next channel, 2,
// without looping, and also stops channel 0, the music channel.
TEST_F(Game2RulesTest, EffectsRotateChannelsAndCommand11StopsTheMusic) {
    for (int c : {40, 41, 42, 43, 44}) board_->handleSoundCommand(c);
    board_->handleSoundCommand(11);
    const std::vector<Call> plays = audio_.plays();
    ASSERT_EQ(plays.size(), 6u);
    const int channels[] = {1, 2, 3, 4, 1, 2};
    for (std::size_t i = 0; i < plays.size(); ++i) {
        EXPECT_EQ(plays[i].channel, channels[i]);
        EXPECT_FALSE(plays[i].loop);
    }
    EXPECT_EQ(plays[5].path, "resources/sounds/HLE/tarvek2/tarvek2-11.ogg");
    bool stopped = false;
    for (const Call& c : audio_.calls) stopped = stopped || (c.kind == "stop" && c.channel == 0);
    EXPECT_TRUE(stopped);
}

// Follows the same four-step cycle as game 1's command 18: set, set, set, then clear, with the
// counter back at 0.
TEST_F(Game2RulesTest, Command78TogglesTheTextLayerEveryFourth) {
    EmuTarvek2Vars& v = board_->vars();
    v.textCounter = 0;
    v.textLayer = false;
    const bool flags[] = {true, true, true, false};
    for (bool want : flags) {
        board_->handleSoundCommand(78);
        EXPECT_EQ(v.textLayer, want);
    }
    EXPECT_EQ(v.textCounter, 0);
}

// The gauge has five steps. Once it has shown full at 63, it stays full down to 60, and 52 gives
// 4. From 4 it reads 4 at 60 and 62 and returns to full only at 63. After an empty gauge, 55
// already shows full. Player 2's health is read from 0x0420 instead of 0x03C1.
TEST_F(Game2RulesTest, HealthGaugeHasHysteresisNearFull) {
    auto health = [&](int h) {
        m().mainRam[0x03C1] = static_cast<uint8_t>(h);
        return board_->playerHealthLevel(0);
    };
    EXPECT_EQ(health(63), 5);
    EXPECT_EQ(health(60), 5) << "stays full after a full gauge";
    EXPECT_EQ(health(52), 4);
    EXPECT_EQ(health(40), 3);
    EXPECT_EQ(health(60), 4) << "not full again below 63";
    EXPECT_EQ(health(62), 4);
    EXPECT_EQ(health(63), 5);
    EXPECT_EQ(health(17), 2);
    EXPECT_EQ(health(16), 1);
    EXPECT_EQ(health(1), 1);
    EXPECT_EQ(health(0), 0);
    EXPECT_EQ(health(55), 5) << "from an empty gauge 53 and more show full";
    m().mainRam[0x0420] = 33;
    EXPECT_EQ(board_->playerHealthLevel(1), 3);
}

// In arcade mode at difficulty 2, the ending posts achievements 9 and 30 and reports bestScore,
// 70000, rather than the score of 45000. It sets phase 4, schedules the game over 620 frames ahead
// and clears the text layer. Outside arcade mode only achievement 9 is posted, the score itself is
// reported and the delay is 640. This happens even though a game over is already scheduled.
TEST_F(Game2RulesTest, EndingAtDifficulty2InArcadeMode) {
    EmuTarvek2Vars& v = board_->vars();
    v.arcadeMode = true;
    v.difficulty = 2;
    v.bestScore = 70000;
    v.textLayer = true;
    setScore(0x04, 0x50, 0x00);
    board_->handleSoundCommand(12);
    EXPECT_EQ(takeEvents(),
              (Events{{"achievement", 9}, {"achievement", 30}, {"highscore", 70000}}));
    EXPECT_EQ(host_->gamePhase(), 4);
    EXPECT_TRUE(gameOverIn(620));
    EXPECT_FALSE(v.textLayer);
    v.arcadeMode = false;
    board_->handleSoundCommand(12);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 9}, {"highscore", 45000}}))
        << "the ending rule does not look at the scheduled mark";
    EXPECT_TRUE(gameOverIn(640));
}

// A stage clear at level 2 posts achievements 7 and 28, and at level 4 it posts achievement 9.
// Effect 30 posts nothing for its first four plays, then achievement 26 on the fifth and again on
// the sixth.
TEST_F(Game2RulesTest, StageClearAndEffect30Achievements) {
    EmuTarvek2Vars& v = board_->vars();
    v.level = 2;
    board_->handleSoundCommand(13);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 7}, {"achievement", 28}}));
    v.level = 4;
    board_->handleSoundCommand(13);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 9}}));
    for (int i = 0; i < 4; ++i) board_->handleSoundCommand(30);
    EXPECT_TRUE(takeEvents().empty());
    board_->handleSoundCommand(30);
    board_->handleSoundCommand(30);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 26}, {"achievement", 26}}));
}

// With two players in a netplay session, the ending and the stage clear post no events, yet
// command 12 still schedules the game over 640 frames ahead.
TEST_F(Game2RulesTest, OnlineSessionOnlySchedulesTheEnding) {
    host_->setTwoPlayer(true);
    netplay_.session = true;
    board_->handleSoundCommand(12);
    board_->handleSoundCommand(13);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(gameOverIn(640));
}

// With no lives left and 0x80 at 0x03EE, nine frames pass quietly. The tenth frame reports the
// score, posts achievement 18 and schedules the game over 200 frames ahead. Once the timer byte at
// 0x0F49 is 0x99, the rule no longer fires.
TEST_F(Game2RulesTest, LastLifeLostEndsTheGame) {
    setScore(0x01, 0x00, 0x00);
    m().mainRam[0x03EA] = 0x00;
    m().mainRam[0x03EE] = 0x80;
    for (int i = 0; i < 9; ++i) board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty());
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"highscore", 10000}, {"achievement", 18}}));
    EXPECT_TRUE(gameOverIn(200));
    m().mainRam[0x0F49] = 0x99;
    board_->vars().gameOverScheduled = false;
    board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty()) << "no game over while the timer reads 99";
}

// Two credits have been seen and 0x0021 holds 1. With no lives, the lives are refilled from
// initialLives and the host phase becomes 1. Holding 0x80 at 0x03EE for eleven frames moves the
// phase to 2, the continue screen, and records 30000 as bestScore without posting anything.
// Clearing 0x03EE then posts the score and achievement 18, and the game over comes one frame
// later.
TEST_F(Game2RulesTest, ArcadeCreditsRefillAndTheContinueScreen) {
    EmuTarvek2Vars& v = board_->vars();
    v.arcadeMode = true;
    v.initialLives = 3;
    v.creditsSeen = 2;
    m().mainRam[0x0021] = 0x01;
    m().mainRam[0x03EA] = 0x00;
    board_->runFrameRules();
    EXPECT_EQ(ram(0x03EA), 0x03) << "a spent credit refills the lives";
    EXPECT_EQ(host_->gamePhase(), 1);
    v.refillPending = false;
    setScore(0x03, 0x00, 0x00);
    m().mainRam[0x03EE] = 0x80;
    for (int i = 0; i < 11; ++i) board_->runFrameRules();
    EXPECT_EQ(host_->gamePhase(), 2);
    EXPECT_EQ(v.bestScore, 30000);
    EXPECT_TRUE(takeEvents().empty());
    m().mainRam[0x03EE] = 0x00;
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"highscore", 30000}, {"achievement", 18}}));
    EXPECT_TRUE(gameOverIn(1));
}

// Writes the stage-2 snapshot under the path that startStage loads, and only then starts the stage
// at difficulty 1. The start overwrites the difficulty bytes from 0x9C0C with 0x54 followed by
// three 0x12. It sets six lives, full health, the timer and the other RAM bytes checked below,
// dip2 0x65 and level 2, and posts achievement 16.
TEST_F(Game2RulesTest, StageStartLoadsTheSnapshotAndPreparesTheGame) {
    runFrames(3);
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek2_stage2"));
    board_->vars().startPending = true;
    takeEvents();
    board_->startStage(2, -1, -1, 1);
    EXPECT_EQ(m().mainRom[0x9C0C], 0x54);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(m().mainRom[0x9C0C + i], 0x12);
    EXPECT_EQ(ram(0x03EA), 0x06) << "difficulty 1 outside arcade mode";
    EXPECT_EQ(ram(0x03C1), 63);
    EXPECT_EQ(ram(0x0F49), 0x80);
    EXPECT_EQ(ram(0x0023), 0x02);
    EXPECT_EQ(ram(0x0F91), 0x99);
    EXPECT_EQ(ram(0x0FAB), 0x99);
    EXPECT_EQ(board_->vars().dip2, 0x65);
    EXPECT_EQ(board_->vars().level, 2);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 16}}));
}

// When no stage-3 snapshot exists, the log names the missing path, the machine keeps running and
// nothing is posted.
TEST_F(Game2RulesTest, StageStartWithoutSnapshotLeavesTheMachineRunning) {
    board_->vars().startPending = true;
    board_->startStage(3, -1, -1, 0);
    EXPECT_TRUE(logContains("resources/game/tarvek2_stage3"));
    EXPECT_TRUE(board_->isRunning());
    EXPECT_TRUE(takeEvents().empty());
}

// --- Save state ---------------------------------------------------------------------

class Game2StateTest : public Game2Test, public ::testing::WithParamInterface<bool> {
protected:
    // The two-player flag has to be set before boot, because the block layout depends on it.
    void SetUp() override {
        Game2Test::SetUp();
        host_->setTwoPlayer(GetParam());
        boot();
        runFrames(4, true);
    }
    bool mp() const { return GetParam(); }
};

// The prefix is the five saved CPU and sound cores: 60 + 64 + 64 + 3896 + 100 = 4184. The board
// part is 12 bytes longer for two players. RAM follows the 8 bytes of bank and music, the 12
// optional bytes and a 19-byte group. The first byte of the 6-byte part of that group is the sub
// NMI line, which holds 2 after boot. The 1024 bytes of palette565, 512 entries of two bytes each,
// sit right before the single padding byte.
TEST_P(Game2StateTest, BlockHasTheLayoutSize) {
    const std::vector<uint8_t> block = saveFile();
    const std::size_t board =
        mp() ? EmuTarvek2::kBoardDataSizeMultiplayer : EmuTarvek2::kBoardDataSize;
    EXPECT_EQ(board, mp() ? 22567u : 22555u);
    EXPECT_EQ(kGame2Prefix % 4, 0u);
    EXPECT_EQ(block.size(), kGame2Prefix + board + 1) << "one byte of padding";
    EXPECT_EQ(block.size(), EmuTarvek2::stateSize(mp(), kStateFile));
    // Bank and music, then (multiplayer) three words, 4 + 6 + 5 + 4 bytes, RAM.
    const std::size_t ramAt = kGame2Prefix + 8 + (mp() ? 12 : 0) + 19;
    EXPECT_EQ(std::memcmp(block.data() + ramAt, m().mainRam.data(), 0x2000), 0);
    EXPECT_EQ(block[ramAt - 19 + 4], 2) << "the sub NMI line";
    const std::size_t paletteAt = block.size() - 1 - 1024;
    EXPECT_EQ(std::memcmp(block.data() + paletteAt, m().palette565.data(), 1024), 0);
}

// After three further frames the state differs. Loading the first block must then reproduce it
// byte for byte.
TEST_P(Game2StateTest, SaveLoadSaveIsIdentity) {
    const std::vector<uint8_t> first = save();
    runFrames(3, true);
    ASSERT_NE(save(), first);
    ASSERT_TRUE(load(first));
    EXPECT_EQ(save(), first);
}

// Thirty frames run with scripted inputs. Player 1 presses right on every seventh frame and
// otherwise left on every fifth; player 2 presses button C on every third. Each frame stores a
// hash of the state and of the pixels. The inputs are cleared before the reload, so the replay
// starts from the saved state alone and must give the same list of hashes.
TEST_P(Game2StateTest, ReplayFromALoadedStateEqualsTheOriginalRun) {
    board_->runFrame(false, 0, 0);
    const std::vector<uint8_t> start = save();
    auto run = [&] {
        std::vector<std::pair<uint64_t, uint64_t>> hashes;
        for (int i = 0; i < 30; ++i) {
            board_->setPlayerInputs(1, (i % 7 == 0) ? kPadRight : (i % 5 == 0 ? kPadLeft : 0));
            board_->setPlayerInputs(2, (i % 3 == 0) ? kPadButtonC : 0);
            board_->runFrame(true, 0, 0);
            const std::vector<uint16_t> pixels = frame();
            const std::vector<uint8_t> state = save();
            hashes.emplace_back(fnv1aHash(state.data(), state.size()),
                                fnv1aHash(pixels.data(), pixels.size() * 2));
        }
        return hashes;
    };
    const auto original = run();
    board_->setPlayerInputs(1, 0);
    board_->setPlayerInputs(2, 0);
    ASSERT_TRUE(load(start));
    EXPECT_EQ(run(), original);
}

// Lengths that are off by 1, 4 or 12 bytes in either direction are refused. So are a bank word of
// 6 at the start of the board data, a sub NMI line of 3 and a null pointer. The state saved after
// the two extra frames must stay exactly as it was.
TEST_P(Game2StateTest, WrongLengthsAndOutOfRangeNumbersAreRefused) {
    const std::vector<uint8_t> good = save();
    runFrames(2, true);
    const std::vector<uint8_t> before = save();
    for (int delta : {-4, -1, 1, 4, 12, -12}) {
        std::vector<uint8_t> bad = good;
        bad.resize(static_cast<std::size_t>(static_cast<int>(bad.size()) + delta), 0);
        EXPECT_FALSE(load(bad)) << delta;
    }
    std::vector<uint8_t> bank = good;
    const int32_t badBank = 6;
    std::memcpy(bank.data() + kGame2Prefix, &badBank, 4);
    EXPECT_FALSE(load(bank));
    std::vector<uint8_t> line = good;
    line[kGame2Prefix + 8 + (mp() ? 12 : 0) + 4] = 3;
    EXPECT_FALSE(load(line));
    EXPECT_EQ(save(), before) << "a refused block changes nothing";
    EXPECT_FALSE(board_->loadState(nullptr, static_cast<int>(good.size()), kRollbackState, 0));
}

// Saves while music 3 plays and bank 4 is selected through bits 5 to 7 of 0x3808. It then changes
// both before loading. The load must restore music 3, restart its track as a loop, and make 0x4000
// read the marker of bank 4 again.
TEST_P(Game2StateTest, LoadPlaysTheSavedMusicAndRestoresTheBank) {
    board_->handleSoundCommand(3);
    write(0x3808, 0x10 | (4 << 5));
    const std::vector<uint8_t> block = save();
    board_->handleSoundCommand(6);
    write(0x3808, 0x10);
    audio_.calls.clear();
    ASSERT_TRUE(load(block));
    EXPECT_EQ(board_->vars().currentMusic, 3);
    EXPECT_EQ(read(0x4000), romkit::game2::kBankMarker + 4);
    EXPECT_EQ(audio_.plays(),
              (std::vector<Call>{{"play", 0, "resources/sounds/HLE/tarvek2/tarvek2-3.ogg", true}}));
}

INSTANTIATE_TEST_SUITE_P(Multiplayer, Game2StateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TwoPlayer" : "OnePlayer"; });

}  // namespace
}  // namespace emu::test
