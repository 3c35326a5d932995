// Rollback safety of the three boards: a run saved at frame k (the rollback
// state) and re-run from there with the host's re-simulating flag set goes
// through exactly the states and screens of the straight run, plays no sound
// and posts no event. The sound commands of the script move the rule values
// (effect counter, level) and raise achievements between k and the end.
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

constexpr int kSaveFrame = 12;
constexpr int kLastFrame = 40;

// Per board: an effect, a command that raises an achievement, a music change.
// In the two-player rollback state the effect counter is the second word of
// the re-run section (after the text counter of games 1 and 2 or the input
// words' high bytes of game 3).
template <class Fixture>
struct Script;
template <>
struct Script<Game1Test> {
    static constexpr std::array<int, 3> kCommands = {40, 14, 5};
};
template <>
struct Script<Game2Test> {
    static constexpr std::array<int, 3> kCommands = {40, 13, 3};
};
template <>
struct Script<Game3Test> {
    static constexpr std::array<int, 3> kCommands = {40, 25, 9};
};
constexpr std::size_t kEffectCounterInSection = 4;

template <class Base>
class Resimulation : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        this->host_->setTwoPlayer(true);
        this->boot();
        for (int i = 0; i < kSaveFrame; ++i) step(i);
    }

    // Frame i of the script: inputs, a sound command at frames 15, 20, 25.
    void step(int i, bool render = true) {
        this->board_->setPlayerInputs(1, (i % 7 == 0) ? kPadRight : (i % 5 == 0 ? kPadButtonA : 0));
        this->board_->setPlayerInputs(2, (i % 3 == 0) ? kPadLeft : 0);
        if (i == 15 || i == 20 || i == 25) {
            this->board_->handleSoundCommand(Script<Base>::kCommands[(i - 15) / 5]);
        }
        this->board_->runFrame(render, 0, 0);
    }

    // Frames k to the end; after each, the hash of the rollback state and of
    // the screen.
    std::vector<std::pair<uint64_t, uint64_t>> runToTheEnd(bool render = true) {
        std::vector<std::pair<uint64_t, uint64_t>> hashes;
        for (int i = kSaveFrame; i < kLastFrame; ++i) {
            step(i, render);
            const std::vector<uint8_t> block = this->save();
            const std::vector<uint16_t> pixels = this->frame();
            hashes.emplace_back(fnv1aHash(block.data(), block.size()),
                                fnv1aHash(pixels.data(), pixels.size() * 2));
        }
        return hashes;
    }

    // The layout of a two-player rollback state.
    boardstate::BlockLayout rollbackLayout() const {
        using Board = std::remove_reference_t<decltype(*this->board_)>;
        return Board::stateLayout(true, kRollbackState);
    }
    // Where the re-run section starts in a two-player rollback state.
    std::size_t sectionAt() const {
        const boardstate::BlockLayout layout = rollbackLayout();
        return layout.cpuAndChipBytes + layout.boardDataBytes;
    }
};

using Boards = ::testing::Types<Game1Test, Game2Test, Game3Test>;

template <class Base>
using ResimulationTest = Resimulation<Base>;
TYPED_TEST_SUITE(ResimulationTest, Boards);

TYPED_TEST(ResimulationTest, ReRunFromTheSavedFrameMatchesTheStraightRunSilently) {
    const std::vector<uint8_t> saved = this->save();
    this->audio_.calls.clear();
    this->takeEvents();
    const auto straight = this->runToTheEnd();
    // The straight run is heard and raises events.
    EXPECT_FALSE(this->audio_.plays().empty());
    EXPECT_FALSE(this->takeEvents().empty());

    this->audio_.calls.clear();
    this->host_->setResimulating(true);
    ASSERT_TRUE(this->load(saved));
    const auto again = this->runToTheEnd();
    this->host_->setResimulating(false);

    EXPECT_EQ(again, straight);
    EXPECT_TRUE(this->audio_.calls.empty()) << this->audio_.calls.size() << " audio calls";
    EXPECT_TRUE(this->takeEvents().empty());
}

// A rollback re-simulates without drawing: the states it saves are those of
// the drawn run, sprites on screen included (their count sets the next
// frame's speed-up and is saved).
TYPED_TEST(ResimulationTest, UndrawnReRunSavesTheStatesOfTheDrawnRun) {
    const std::vector<uint8_t> saved = this->save();
    const auto straight = this->runToTheEnd(true);
    this->host_->setResimulating(true);
    ASSERT_TRUE(this->load(saved));
    const auto again = this->runToTheEnd(false);
    this->host_->setResimulating(false);
    ASSERT_EQ(again.size(), straight.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].first, straight[i].first) << "frame " << kSaveFrame + i;
}

// Games 1 and 2 combine the scroll registers' high and low bytes into the
// scroll values the save holds. A program that scrolls every frame (its
// writes of 0x3809 and 0x380A made here through the main CPU's bus at each
// frame's start) must save the same states whether or not the frames are
// drawn.
template <class Base>
using ScrollResimulationTest = Resimulation<Base>;
using ScrollingBoards = ::testing::Types<Game1Test, Game2Test>;
TYPED_TEST_SUITE(ScrollResimulationTest, ScrollingBoards);

TYPED_TEST(ScrollResimulationTest, UndrawnFramesSaveTheScrollOfTheDrawnRun) {
    using Board = std::remove_reference_t<decltype(*this->board_)>;
    auto scrollingRun = [this](bool render) {
        std::vector<uint64_t> hashes;
        for (int i = kSaveFrame; i < kLastFrame; ++i) {
            Board::mainWrite(this->board_.get(), 0x3809, (i * 7) & 0xFF);
            Board::mainWrite(this->board_.get(), 0x380A, (i * 3) & 0xFF);
            this->step(i, render);
            const std::vector<uint8_t> block = this->save();
            hashes.push_back(fnv1aHash(block.data(), block.size()));
        }
        return hashes;
    };
    const std::vector<uint8_t> saved = this->save();
    const std::vector<uint64_t> drawn = scrollingRun(true);
    // The drawn run does scroll.
    EXPECT_EQ(this->board_->machine()->scrollX, ((kLastFrame - 1) * 7) & 0xFF);
    this->host_->setResimulating(true);
    ASSERT_TRUE(this->load(saved));
    const std::vector<uint64_t> undrawn = scrollingRun(false);
    this->host_->setResimulating(false);
    ASSERT_EQ(undrawn.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
        EXPECT_EQ(undrawn[i], drawn[i]) << "frame " << kSaveFrame + i;
}

// A state file (a stage snapshot's form) leaves the rule values out: loaded,
// it runs on with the values of the frame it was loaded at, not of the frame
// it was saved at.
TYPED_TEST(ResimulationTest, StateFileRunsOnWithThePresentRuleValues) {
    const std::vector<uint8_t> saved = this->saveFile();
    const auto straight = this->runToTheEnd();
    this->host_->setResimulating(true);
    ASSERT_TRUE(this->loadFile(saved));
    const auto again = this->runToTheEnd();
    this->host_->setResimulating(false);
    EXPECT_NE(again.back(), straight.back());
}

// A rollback state is refused whole, the machine unchanged, when a value of
// its re-run section is out of range, when it was saved with the other
// multiplayer flag (both layouts have the same length) or when it is given
// as a state file, or a state file as a rollback state.
TYPED_TEST(ResimulationTest, BadRollbackStatesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> saved = this->save();
    const std::vector<uint8_t> file = this->saveFile();
    this->runToTheEnd();
    const std::vector<uint8_t> before = this->save();
    std::vector<uint8_t> effectCounter = saved;
    effectCounter[this->sectionAt() + kEffectCounterInSection] = 9;
    EXPECT_FALSE(this->load(effectCounter));
    std::vector<uint8_t> otherFlag = saved;
    otherFlag[this->rollbackLayout().flagAt()] = 0;
    EXPECT_FALSE(this->load(otherFlag));
    std::vector<uint8_t> noFlag = saved;
    noFlag[this->rollbackLayout().flagAt()] = 2;
    EXPECT_FALSE(this->load(noFlag));
    EXPECT_FALSE(this->loadFile(saved));
    EXPECT_FALSE(this->load(file));
    EXPECT_EQ(this->save(), before);
    // The same state, saved with the flag clear, loads with it clear only.
    this->host_->setTwoPlayer(false);
    const std::vector<uint8_t> onePlayer = this->save();
    EXPECT_EQ(onePlayer.size(), saved.size());
    this->host_->setTwoPlayer(true);
    EXPECT_FALSE(this->load(onePlayer));
    this->host_->setTwoPlayer(false);
    EXPECT_TRUE(this->load(onePlayer));
}

}  // namespace
}  // namespace emu::test
