// The game-3 board: sound commands and levels, stage start and the stage
// snapshots it writes, the game rules, and the save block.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

using Call = RecordingAudio::Call;

// M68000 (236), Z80 (64), YM2151 (3,896), OKIM6295 (100).
constexpr std::size_t kGame3Prefix = 4296;

// Boots once, then drops the boot's events and recorded audio calls, so each test checks only what
// its own commands cause.
class Game3RulesTest : public Game3Test {
protected:
    void SetUp() override {
        Game3Test::SetUp();
        boot();
        takeEvents();
        audio_.calls.clear();
    }
    // The same place that saveStateFile("resources/game/…") writes to, so tests can make a
    // snapshot with the host and then find it here.
    std::filesystem::path snapshotPath(const char* name) {
        return folder_ / "writable" / "resources" / "game" / name;
    }
};

// Music 5 goes to channel 0 looped and resets lastSoundCommand to 0. Effects 40 and 41 play
// unlooped on channels 1 and 3, because 144 used up channel 2's turn while keeping 41 as the last
// command.
TEST_F(Game3RulesTest, MusicEffectsAnd144) {
    board_->handleSoundCommand(5);
    EXPECT_EQ(board_->vars().currentMusic, 5);
    EXPECT_EQ(board_->vars().lastSoundCommand, 0) << "music clears the last command";
    board_->handleSoundCommand(40);
    board_->handleSoundCommand(144);
    board_->handleSoundCommand(41);
    EXPECT_EQ(board_->vars().lastSoundCommand, 41);
    EXPECT_EQ(
        audio_.plays(),
        (std::vector<Call>{{"play", 0, "resources/sounds/HLE/tarvek3/tarvek3-5.ogg", true},
                           {"play", 1, "resources/sounds/HLE/tarvek3/tarvek3-40.ogg", false},
                           {"play", 3, "resources/sounds/HLE/tarvek3/tarvek3-41.ogg", false}}))
        << "144 plays nothing but takes a channel turn";
    // Clearing first means the empty check covers only command 255.
    audio_.calls.clear();
    board_->handleSoundCommand(255);
    EXPECT_TRUE(audio_.calls.empty());
}

// One row of the table below: level and snapshotLevel before a music command, and both after it.
struct LevelCase {
    int levelBefore;
    int snapshotBefore;
    int music;
    int levelAfter;
    int snapshotAfter;
};

TEST_F(Game3RulesTest, MusicUpdatesTheLevels) {
    // Music 2, 9, 6 and 12 step level and snapshotLevel together from 0 up to 4. Music 3 sets both
    // to 5 from level 4 or 0 but leaves level 2 alone. Music 9 at level 2 with snapshotLevel 0
    // changes neither, and music 5 changes nothing.
    const LevelCase cases[] = {
        {0, 0, 2, 1, 1}, {1, 1, 9, 2, 2}, {2, 2, 6, 3, 3}, {3, 3, 12, 4, 4}, {2, 2, 3, 2, 2},
        {4, 4, 3, 5, 5}, {0, 0, 3, 5, 5}, {2, 0, 9, 2, 0}, {2, 2, 5, 2, 2},
    };
    for (const LevelCase& c : cases) {
        // Both fields are set on every row, so no row depends on the result of the one before.
        board_->vars().level = c.levelBefore;
        board_->vars().snapshotLevel = c.snapshotBefore;
        board_->handleSoundCommand(c.music);
        EXPECT_EQ(board_->vars().level, c.levelAfter) << c.music << " after " << c.levelBefore;
        EXPECT_EQ(board_->vars().snapshotLevel, c.snapshotAfter) << c.music;
    }
}

// At level 3, command 25 raises achievement 12 and stops channel 0. Command 27 in arcade mode at
// difficulty 2 raises 31, sets game phase 4 and schedules game over within 2300 frames. Outside
// arcade mode, 27 raises 14.
TEST_F(Game3RulesTest, StageClearAndEnding) {
    EmuTarvek3Vars& v = board_->vars();
    v.level = 3;
    board_->handleSoundCommand(25);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 12}}));
    bool stopped = false;
    // A stop on channel 0 anywhere in the recorded calls is enough.
    for (const Call& c : audio_.calls) stopped = stopped || (c.kind == "stop" && c.channel == 0);
    EXPECT_TRUE(stopped);
    v.arcadeMode = true;
    v.difficulty = 2;
    board_->handleSoundCommand(27);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 31}}));
    EXPECT_EQ(host_->gamePhase(), 4);
    EXPECT_TRUE(gameOverIn(2300));
    v.arcadeMode = false;
    board_->handleSoundCommand(27);
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 14}}));
}

// With no stage-3 file, startStage leaves snapshotFlag false and keeps the booted level 0, yet
// still raises achievement 17.
TEST_F(Game3RulesTest, FirstStartWithoutSnapshotWritesEachNewStageOnce) {
    board_->startStage(3, -1, -1, 0);
    EmuTarvek3Vars& v = board_->vars();
    EXPECT_FALSE(v.snapshotFlag);
    EXPECT_EQ(v.level, 0) << "runs on from the booted machine";
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 17}}));
    runFrames(2);
    // Frames at level 0 write no stage-1 snapshot.
    EXPECT_FALSE(std::filesystem::exists(snapshotPath("tarvek3_stage1")));
    // Music 9 raises the level to 2, and the next frame writes that stage's snapshot with the
    // state-file size.
    board_->handleSoundCommand(9);  // level 2
    runFrames(1);
    const auto written = snapshotPath("tarvek3_stage2");
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_EQ(std::filesystem::file_size(written), EmuTarvek3::stateSize(false, kStateFile));
    // Deleting the file and running more frames shows the write is not repeated for a stage
    // already written.
    std::filesystem::remove(written);
    runFrames(3);
    EXPECT_FALSE(std::filesystem::exists(written)) << "written once per new stage";
    // Checks the write leaves no file named with ".tmp" in the snapshot folder.
    for (const auto& entry : std::filesystem::directory_iterator(written.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "no temporary file left";
    }
}

// Saves the running machine as the stage-2 snapshot, then starts stage 2 at difficulty 1 in arcade
// mode. The load sets snapshotFlag, level 2, dipC 0xF2FF, and the listed work RAM words, including
// 0x1C2014 at 500.
TEST_F(Game3RulesTest, ExistingSnapshotIsLoadedAndNotRewritten) {
    runFrames(2);
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek3_stage2"));
    const auto path = snapshotPath("tarvek3_stage2");
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size);  // same content, known stamp
    const auto stamp = std::filesystem::last_write_time(path);
    EmuTarvek3Vars& v = board_->vars();
    v.arcadeMode = true;
    board_->startStage(2, -1, -1, 1);
    EXPECT_TRUE(v.snapshotFlag);
    EXPECT_EQ(v.level, 2);
    EXPECT_EQ(v.difficulty, 1);
    EXPECT_EQ(v.dipC, 0xF2FF);
    EXPECT_EQ(work(0x1C207A), 0x04);
    EXPECT_EQ(work(0x1C2014), 500);
    EXPECT_EQ(work(0x1C001E), 0x0180);
    EXPECT_EQ(work(0x1C002E) & 0xFF, 4);
    // Music 6 moves to stage 3, whose file does not exist yet, so it is written. Music 9 is stage
    // 2's command, and its existing file must keep the timestamp read above.
    board_->handleSoundCommand(6);
    runFrames(1);
    EXPECT_TRUE(std::filesystem::exists(snapshotPath("tarvek3_stage3"))) << "a new stage";
    board_->handleSoundCommand(9);
    runFrames(1);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp) << "an existing one is kept";
}

// A five-byte file where the stage-4 snapshot belongs is refused. The board keeps running from the
// boot with level 0, logs the file name and raises 17, as with no file at all.
TEST_F(Game3RulesTest, RefusedSnapshotStartsFromTheBootedMachine) {
    const auto path = snapshotPath("tarvek3_stage4");
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out << "short";
    }
    board_->startStage(4, -1, -1, 0);
    EXPECT_TRUE(board_->isRunning());
    EXPECT_FALSE(board_->vars().snapshotFlag);
    EXPECT_EQ(board_->vars().level, 0);
    EXPECT_TRUE(logContains("tarvek3_stage4"));
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 17}}));
}

// After a stage-1 snapshot loads at difficulty 1, a lowered 0x1C2014 (230) is put back to 500 by a
// single runFrameRules, and 0x1C2012 becomes 0x8000.
TEST_F(Game3RulesTest, LostLifeHealthIsReplacedAtTheNextFrame) {
    runFrames(1);
    ASSERT_TRUE(host_->saveStateFile("resources/game/tarvek3_stage1"));
    board_->vars().arcadeMode = true;
    board_->startStage(1, -1, -1, 1);
    ASSERT_TRUE(board_->vars().snapshotFlag);
    setWork(0x1C2014, 230);
    board_->runFrameRules();
    EXPECT_EQ(work(0x1C2014), 500);
    EXPECT_EQ(work(0x1C2012), 0x8000);
}

// Mission mode with 0x1C207A at 0 and 0x1C2000 at 0xFFA0: four rule frames raise nothing, and the
// fifth raises 18 and schedules game over within 80 frames. A sixth frame raises nothing again.
TEST_F(Game3RulesTest, MissionGameOverAfterTheLastLife) {
    EmuTarvek3Vars& v = board_->vars();
    v.arcadeMode = false;
    v.startPending = false;
    v.snapshotFlag = true;
    setWork(0x1C001E, 0x0150);
    setWork(0x1C207A, 0);
    setWork(0x1C2000, 0xFFA0);
    for (int i = 0; i < 4; ++i) board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty());
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 18}}));
    EXPECT_TRUE(gameOverIn(80));
    board_->runFrameRules();
    EXPECT_TRUE(takeEvents().empty());
    // With last command 177, one rule frame sets 0x1C002E to 3.
    v.lastSoundCommand = 177;
    board_->runFrameRules();
    EXPECT_EQ(work(0x1C002E), 3);
}

// Arcade one-player play from a loaded snapshot, past the start, with 3 lives and health 999 to
// refill. It has 4 credits seen, a refill pending, and the credit byte (low byte of 0x1C002E) at
// 4.
class Game3FrameRulesTest : public Game3RulesTest {
protected:
    void SetUp() override {
        Game3RulesTest::SetUp();
        EmuTarvek3Vars& v = board_->vars();
        v.arcadeMode = true;
        v.twoPlayerStart = false;
        v.snapshotFlag = true;
        v.startPending = false;
        v.initialLives = 3;
        v.initialHealth = 999;
        v.creditsSeen = 4;
        v.refillPending = true;
        setWork(0x1C001E, 0x0150);
        setWork(0x1C002E, 4);
    }
};

// The credit byte reads 3 (0x0103), one below creditsSeen 4, so a credit was spent. creditsSeen
// drops to 3, 0x1C207A gets initialLives 3, 0x1C2014 gets initialHealth 999, and the phase becomes
// 1.
TEST_F(Game3FrameRulesTest, SpentCreditRefillsLivesAndHealth) {
    setWork(0x1C002E, 0x0103);
    setWork(0x1C207A, 0);
    setWork(0x1C2014, 7);
    board_->runFrameRules();
    EXPECT_EQ(board_->vars().creditsSeen, 3);
    EXPECT_EQ(work(0x1C207A), 0x03);
    EXPECT_EQ(work(0x1C2014), 999);
    EXPECT_EQ(host_->gamePhase(), 1);
    // The credit byte still reads 3, so no second refill happens.
    setWork(0x1C207A, 0x01);
    board_->runFrameRules();
    EXPECT_EQ(work(0x1C207A), 0x01) << "only once per credit";
}

// The first frame refills because credits 2 are below 4. After that, with 0x1C207A at 0 and
// 0x1C2000 at 0xFFA0, the tenth rule frame shows the continue screen (phase 2) and clears
// refillPending.
TEST_F(Game3FrameRulesTest, ContinueScreenThenEndedContinueEndsTheGame) {
    setWork(0x1C002E, 2);
    board_->runFrameRules();  // credits 2 below 4: refill
    board_->vars().refillPending = true;
    setWork(0x1C207A, 0);
    setWork(0x1C2000, 0xFFA0);
    for (int i = 0; i < 9; ++i) board_->runFrameRules();
    EXPECT_NE(host_->gamePhase(), 2);
    board_->runFrameRules();
    EXPECT_EQ(host_->gamePhase(), 2) << "continue screen with credits left";
    EXPECT_FALSE(board_->vars().refillPending);
    board_->runFrameRules();
    // Drops the continue screen frame's events, so the next check sees only the game-over frame.
    takeEvents();
    // 0x7FFF ends the continue: achievement 18, game over on the next frame, and player1OutCounter
    // back at 0.
    setWork(0x1C2000, 0x7FFF);
    board_->runFrameRules();
    EXPECT_EQ(takeEvents(), (Events{{"achievement", 18}}));
    EXPECT_TRUE(gameOverIn(1));
    EXPECT_EQ(board_->vars().player1OutCounter, 0);
}

// A two-player start sets 0x1C2112 to 0x8000 and the credit word to 2 on its first rule frame.
// Player 1 being out is not enough for game over while 0x1C2114 holds 0x0010; at 0xFF80 it
// follows, with no achievement.
TEST_F(Game3FrameRulesTest, TwoPlayerStartKeepsBothPlayersAndTheCredits) {
    host_->setTwoPlayer(true);
    board_->vars().twoPlayerStart = true;
    board_->runFrameRules();
    EXPECT_EQ(work(0x1C2112), 0x8000);
    EXPECT_EQ(work(0x1C002E), 2);
    setWork(0x1C207A, 0);
    setWork(0x1C2000, 0xFFA0);
    setWork(0x1C2114, 0x0010);
    for (int i = 0; i < 6; ++i) board_->runFrameRules();
    EXPECT_FALSE(gameOverIn(80)) << "player 2 still has health";
    setWork(0x1C2114, 0xFF80);
    board_->runFrameRules();
    EXPECT_TRUE(gameOverIn(80));
    EXPECT_TRUE(takeEvents().empty());
}

// In an online session, 25 and 27 raise no achievements but still schedule game over within 2300
// frames.
TEST_F(Game3RulesTest, OnlineSessionOnlySchedulesTheEnding) {
    host_->setTwoPlayer(true);
    netplay_.session = true;
    board_->handleSoundCommand(25);
    board_->handleSoundCommand(27);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(gameOverIn(2300));
}

// --- Save state ---------------------------------------------------------------------

class Game3StateTest : public Game3Test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Game3Test::SetUp();
        host_->setTwoPlayer(GetParam());
        boot();
        runFrames(3, true);
    }
    // The scalars start 4 bytes after the prefix, plus 4 more in two-player games: 4300 for one
    // player, 4304 for two.
    bool mp() const { return GetParam(); }
    std::size_t scalarsAt() const { return kGame3Prefix + 4 + (mp() ? 4 : 0); }
};

// Board data for two players is 4 bytes longer. The one-player block is 4296 + 277542 + 2 = 281840
// bytes; the two-player block is 281848.
TEST_P(Game3StateTest, BlockHasTheLayoutSize) {
    const std::vector<uint8_t> block = saveFile();
    const std::size_t board =
        mp() ? EmuTarvek3::kBoardDataSizeMultiplayer : EmuTarvek3::kBoardDataSize;
    EXPECT_EQ(board, mp() ? 277546u : 277542u);
    EXPECT_EQ(kGame3Prefix % 4, 0u);
    EXPECT_EQ(block.size(), kGame3Prefix + board + 2) << "two bytes of padding";
    EXPECT_EQ(block.size(), EmuTarvek3::stateSize(mp(), kStateFile));
    // Work RAM starts 34 bytes past the scalars (4334 for one player), and its 0x40000 bytes must
    // match the machine's workRam.
    const std::size_t ramAt = scalarsAt() + 12 + 16 + 6;
    EXPECT_EQ(std::memcmp(block.data() + ramAt, m().workRam.data(), 0x40000), 0);
}

// Three more frames make the second save differ, so the equal save after loading shows the load
// restored every saved byte.
TEST_P(Game3StateTest, SaveLoadSaveIsIdentity) {
    const std::vector<uint8_t> first = save();
    runFrames(3, true);
    ASSERT_NE(save(), first);
    ASSERT_TRUE(load(first));
    EXPECT_EQ(save(), first);
}

// Each of 20 frames hashes the state and the picture. Player 1 gets right on frames 0, 7 and 14
// and A on 5, 10 and 15; player 2 gets coin every third frame. The replay from the loaded start
// must give the same 20 pairs.
TEST_P(Game3StateTest, ReplayFromALoadedStateEqualsTheOriginalRun) {
    const std::vector<uint8_t> start = save();
    auto run = [&] {
        std::vector<std::pair<uint64_t, uint64_t>> hashes;
        for (int i = 0; i < 20; ++i) {
            board_->setPlayerInputs(1, (i % 7 == 0) ? kPadRight : (i % 5 == 0 ? kPadButtonA : 0));
            board_->setPlayerInputs(2, (i % 3 == 0) ? kPadCoin : 0);
            board_->runFrame(true, 0, 0);
            const std::vector<uint16_t> pixels = frame();
            const std::vector<uint8_t> state = save();
            hashes.emplace_back(fnv1aHash(state.data(), state.size()),
                                fnv1aHash(pixels.data(), pixels.size() * 2));
        }
        return hashes;
    };
    const auto original = run();
    ASSERT_TRUE(load(start));
    EXPECT_EQ(run(), original);
}

TEST_P(Game3StateTest, WrongLengthsAndOutOfRangeIndicesAreRefused) {
    const std::vector<uint8_t> good = save();
    runFrames(2, true);
    const std::vector<uint8_t> before = save();
    // The last delta is -4 for two players and +4 for one, repeating a length already in the list.
    // Shortened and lengthened blocks are both refused.
    for (int delta : {-4, -2, 2, 4, -(mp() ? 4 : -4)}) {
        std::vector<uint8_t> bad = good;
        // Growing pads with zero bytes.
        bad.resize(static_cast<std::size_t>(static_cast<int>(bad.size()) + delta), 0);
        EXPECT_FALSE(load(bad)) << delta;
    }
    std::vector<uint8_t> bank = good;
    // The byte at scalarsAt + 29 is the OKIM6295 bank; 2 is out of range.
    bank[scalarsAt() + 12 + 16 + 1] = 2;
    EXPECT_FALSE(load(bank)) << "OKIM6295 bank 2";
    std::vector<uint8_t> tiles = good;
    tiles[scalarsAt() + 10 + 1] = 0x02;  // tile bank 0x2xx
    EXPECT_FALSE(load(tiles));
    std::vector<uint8_t> music = good;
    // Setting the high byte of the first board word makes the music number 256.
    music[kGame3Prefix + 1] = 0x01;  // current music 256
    EXPECT_FALSE(load(music));
    // The comparison is with the state after two more frames, not with good, so every refused load
    // must have left the machine alone.
    EXPECT_EQ(save(), before) << "a refused block changes nothing";
}

// The state file holds only the low bytes of the input words; the rollback
// state holds the words whole (a program may read the high bytes, or run
// through them, in the frames it runs again).
TEST_P(Game3StateTest, StateFileRestoresOnlyTheLowBytesOfTheInputWords) {
    // Button A makes input A 0xEFFF, but the file keeps only 0xFF. Dip switches C (0xF2FF) also
    // store 0xFF.
    board_->setPlayerInputs(1, kPadButtonA);
    const std::vector<uint8_t> block = saveFile();
    EXPECT_EQ(block[scalarsAt() + 12 + 16 + 2], 0xFF) << "input A 0xEFFF stores 0xFF";
    EXPECT_EQ(block[scalarsAt() + 12 + 16 + 3], 0xFF) << "dip switches C 0xF2FF stores 0xFF";
    // The file is saved with bank 1 selected, and bank 0 is selected before loading, so the loaded
    // bank pointer must come from the file.
    EmuTarvek3::soundWrite(board_.get(), 0xE800, 1);
    const std::vector<uint8_t> bank1 = saveFile();
    const std::vector<uint8_t> rollback = save();
    EmuTarvek3::soundWrite(board_.get(), 0xE800, 0);
    ASSERT_TRUE(loadFile(bank1));
    EXPECT_EQ(m().okiBankPointer, m().okiRom.data() + 0x40000);
    // A file load restores only low bytes, so 0x100006 and 0x100004 read 0x00FF after it.
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100006), 0x00FFu);
    EXPECT_LE(EmuTarvek3::read16(board_.get(), 0x100002), 0x00FFu);
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100004), 0x00FFu);
    // The rollback state restores whole words: 0xEFFF and 0xF2FF come back with their high bytes.
    ASSERT_TRUE(load(rollback));
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100000), 0xEFFFu);
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100002), 0xFFFFu);
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100004), 0xF2FFu);
    EXPECT_EQ(EmuTarvek3::read16(board_.get(), 0x100006), 0xFFFFu);
    // Clearing both pads rebuilds input A from the pads alone, whatever the load restored.
    board_->setPlayerInputs(1, 0);
    board_->setPlayerInputs(2, 0);
    EXPECT_EQ(board_->vars().inputA, 0xFFFF);
}

// Runs each state test once for one player and once for two, naming the runs from the bool.
INSTANTIATE_TEST_SUITE_P(Multiplayer, Game3StateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TwoPlayer" : "OnePlayer"; });

}  // namespace
}  // namespace emu::test
