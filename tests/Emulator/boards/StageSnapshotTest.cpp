// The stage snapshots that td-romkit makes for the synthetic sets: one file
// per stage and player count, each exactly a whole-machine save of its mode;
// a stage start on them runs (no "not started", the snapshot accepted in
// both modes), brings the music that the program asked for at boot and shows
// the program's picture.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tools/romkit/StageSnapshots.h"

namespace emu::test {
namespace {

template <class Fixture>
struct SetOf;
template <>
struct SetOf<Game1Test> {
    static constexpr const char* game = "game1";
    static constexpr const char* prefix = "tarvek1";
    static constexpr int stages = 4;
};
template <>
struct SetOf<Game2Test> {
    static constexpr const char* game = "game2";
    static constexpr const char* prefix = "tarvek2";
    static constexpr int stages = 4;
};
template <>
struct SetOf<Game3Test> {
    static constexpr const char* game = "game3";
    static constexpr const char* prefix = "tarvek3";
    static constexpr int stages = 5;
};

template <class Fixture>
class StageSnapshotTest : public Fixture {
protected:
    using Set = SetOf<Fixture>;

    // Makes the set's snapshots beside the fixture's ROM images.
    std::vector<romkit::RomImage> makeSnapshots() {
        std::vector<romkit::RomImage> snapshots;
        std::string error;
        EXPECT_TRUE(romkit::buildStageSnapshots(this->folder_, Set::game, snapshots, error))
            << error;
        // The maker puts the working and writable folders back as it found them.
        EXPECT_EQ(std::filesystem::current_path(), this->folder_);
        EXPECT_EQ(writablePath(""), (this->folder_ / "writable/").string());
        EXPECT_TRUE(romkit::writeRomSet(this->folder_, snapshots, error)) << error;
        return snapshots;
    }

    bool logMentions(const char* text) const { return this->logContains(text); }

    int coloursOnScreen() {
        std::vector<uint16_t> pixels = this->frame();
        std::sort(pixels.begin(), pixels.end());
        return static_cast<int>(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
    }

    bool musicPlayed() const {
        for (const RecordingAudio::Call& c : this->audio_.plays()) {
            if (c.channel == 0 && c.loop) return true;
        }
        return false;
    }
};

using Fixtures = ::testing::Types<Game1Test, Game2Test, Game3Test>;
TYPED_TEST_SUITE(StageSnapshotTest, Fixtures);

TYPED_TEST(StageSnapshotTest, OneFilePerStageAndModeOfTheBoardsSaveSize) {
    using Set = typename TestFixture::Set;
    const std::vector<romkit::RomImage> snapshots = this->makeSnapshots();
    std::set<std::string> names;
    for (const romkit::RomImage& s : snapshots) names.insert(s.name);
    std::set<std::string> expected;
    for (int stage = 1; stage <= Set::stages; ++stage) {
        expected.insert(std::string(Set::prefix) + "_stage" + std::to_string(stage));
        expected.insert(std::string(Set::prefix) + "_multi_stage" + std::to_string(stage));
    }
    EXPECT_EQ(names, expected);
    const auto& board = *this->board_;
    using Board = std::remove_cvref_t<decltype(board)>;
    for (const romkit::RomImage& s : snapshots) {
        const bool multi = s.name.find("_multi_") != std::string::npos;
        EXPECT_EQ(s.bytes.size(), Board::stateSize(multi, kStateFile)) << s.name;
        EXPECT_EQ(std::filesystem::file_size(this->folder_ / "resources/game" / s.name),
                  s.bytes.size());
    }
}

TYPED_TEST(StageSnapshotTest, OnePlayerStageStartRunsWithTheProgramsMusicAndPicture) {
    using Set = typename TestFixture::Set;
    this->makeSnapshots();
    this->boot();
    // The boot's own commands reach nobody in the game (the menus stop the
    // channels while a game is chosen); only the stage start brings music.
    this->audio_.calls.clear();
    this->board_->startStage(Set::stages, -1, -1, 0);
    EXPECT_FALSE(this->logMentions("not started"));
    EXPECT_FALSE(this->logMentions("refused"));
    EXPECT_FALSE(this->board_->vars().startPending);
    EXPECT_TRUE(this->musicPlayed()) << "the snapshot carries the program's music";
    this->runFrames(2, true);
    EXPECT_GE(this->coloursOnScreen(), 16) << "the program's layers and sprites";
}

TYPED_TEST(StageSnapshotTest, TwoPlayerStageStartLoadsTheMultiplayerSnapshot) {
    this->makeSnapshots();
    this->boot();
    this->host_->setTwoPlayer(true);
    this->audio_.calls.clear();
    this->board_->startStage(1, 0, 1, 0);
    EXPECT_FALSE(this->logMentions("not started"));
    EXPECT_FALSE(this->logMentions("refused"));
    EXPECT_TRUE(this->musicPlayed());
    this->runFrames(2, true);
    EXPECT_GE(this->coloursOnScreen(), 16);
}

// Games 1 and 2 patch their program's difficulty bytes at each stage start
// (and remember the difficulty): a rollback state takes back the bytes of
// its own difficulty, as a stage start made them, and a state file leaves
// them as the running game has them.
template <class Fixture>
using DifficultyTest = StageSnapshotTest<Fixture>;
using PatchingFixtures = ::testing::Types<Game1Test, Game2Test>;
TYPED_TEST_SUITE(DifficultyTest, PatchingFixtures);

TYPED_TEST(DifficultyTest, RollbackStateTakesBackTheDifficultyBytesOfItsStage) {
    this->makeSnapshots();
    this->boot();
    const auto easyRom = this->board_->machine()->mainRom;
    const std::vector<uint8_t> easy = this->save();
    const std::vector<uint8_t> easyFile = this->saveFile();
    this->board_->startStage(1, -1, -1, 2);
    ASSERT_EQ(this->board_->vars().difficulty, 2);
    const auto hardRom = this->board_->machine()->mainRom;
    ASSERT_NE(hardRom, easyRom);
    const std::vector<uint8_t> hard = this->save();
    ASSERT_TRUE(this->loadFile(easyFile));
    EXPECT_EQ(this->board_->machine()->mainRom, hardRom) << "a state file keeps the game's";
    ASSERT_TRUE(this->load(easy));
    EXPECT_EQ(this->board_->vars().difficulty, 0);
    EXPECT_EQ(this->board_->machine()->mainRom, easyRom);
    ASSERT_TRUE(this->load(hard));
    EXPECT_EQ(this->board_->machine()->mainRom, hardRom);
}

TEST(StageSnapshots, UnknownGameAndMissingImagesAreClearErrors) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("td_romkit_snapshots_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto before = std::filesystem::current_path();
    std::vector<romkit::RomImage> snapshots;
    std::string error;
    EXPECT_FALSE(romkit::buildStageSnapshots(folder, "game9", snapshots, error));
    EXPECT_NE(error.find("game9"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(romkit::buildStageSnapshots(folder, "game2", snapshots, error));
    EXPECT_NE(error.find("tarvek2_"), std::string::npos) << "names the missing image: " << error;
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(std::filesystem::current_path(), before);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace emu::test
