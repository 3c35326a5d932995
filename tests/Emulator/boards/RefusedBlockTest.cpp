// A board block with one refused CPU or chip block changes nothing, on the
// rollback road (loadState) and on the stage-snapshot road (startStage and
// the state file). The block to load comes from an earlier moment of the
// same machine, so a load that took some blocks before refusing another
// shows in the next save.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

// One CPU or chip block inside a board block.
struct ChipBlockCase {
    const char* name;  // as the board's log names it
    std::size_t offset;
    std::size_t size;
    // False for the chips that bring every restored value into range and so
    // accept any block of their length.
    bool refusable;
};

void PrintTo(const ChipBlockCase& c, std::ostream* os) {
    *os << c.name << " block at " << c.offset << " (" << c.size << " bytes, "
        << (c.refusable ? "refusable" : "always accepted") << ")";
}

// "" when the two blocks are equal, else where they first differ.
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) {
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
    }
    const auto at = std::mismatch(got.begin(), got.end(), want.begin());
    if (at.first == got.end()) return "";
    return "first difference at byte " + std::to_string(std::distance(got.begin(), at.first));
}

// `block` with the case's block filled with 0xFF (a content no refusable
// core or chip accepts: pending interrupt cycles of -1, an interrupt mode of
// 255, a clock of -1, a foreign 68000 model).
std::vector<uint8_t> withBadChip(std::vector<uint8_t> block, const ChipBlockCase& c) {
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(c.offset), c.size, uint8_t{0xFF});
    return block;
}

template <class Fixture>
class ChipBlockTest : public Fixture, public ::testing::WithParamInterface<ChipBlockCase> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        this->boot();
        this->runFrames(4, true);
    }

    void expectRefusedBlockChangesNothing() {
        const ChipBlockCase& c = GetParam();
        const std::vector<uint8_t> older = this->save();
        const std::vector<uint8_t> bad = withBadChip(older, c);
        this->runFrames(3, true);
        const std::vector<uint8_t> before = this->save();
        ASSERT_NE(firstDifference(before, older), "") << "the machine did not move on";
        if (c.refusable) {
            EXPECT_FALSE(this->load(bad));
            EXPECT_EQ(firstDifference(this->save(), before), "") << "a refused load changed it";
            EXPECT_TRUE(this->logContains(std::string("the ") + c.name + " block"));
        } else {
            EXPECT_TRUE(this->load(bad));
        }
        // The intact block is still taken whole.
        ASSERT_TRUE(this->load(older));
        EXPECT_EQ(firstDifference(this->save(), older), "");
        this->runFrames(1, true);
    }
};

using Game1ChipBlockTest = ChipBlockTest<Game1Test>;
using Game2ChipBlockTest = ChipBlockTest<Game2Test>;
using Game3ChipBlockTest = ChipBlockTest<Game3Test>;

TEST_P(Game1ChipBlockTest, RefusedChipBlockChangesNothing) {
    expectRefusedBlockChangesNothing();
}
TEST_P(Game2ChipBlockTest, RefusedChipBlockChangesNothing) {
    expectRefusedBlockChangesNothing();
}
TEST_P(Game3ChipBlockTest, RefusedChipBlockChangesNothing) {
    expectRefusedBlockChangesNothing();
}

constexpr std::size_t kHd6309 = HD6309::kSaveBlockSize;
constexpr std::size_t kHd63701 = hd63701::kSaveBlockSize;
constexpr std::size_t kM6809 = m6809::kSaveBlockSize;
constexpr std::size_t kZ80 = Z80::kSaveBlockSize;
constexpr std::size_t kYm = YM2151::kBlockSize;
constexpr std::size_t kMsm = MSM5205::kBlockSize;
constexpr std::size_t kOki = OKIM6295::kBlockSize;
constexpr std::size_t kM68k = kM68000SaveBlockSize;

INSTANTIATE_TEST_SUITE_P(
    Game1, Game1ChipBlockTest,
    ::testing::Values(ChipBlockCase{"HD6309", 0, kHd6309, true},
                      ChipBlockCase{"HD63701", kHd6309, kHd63701, false},
                      ChipBlockCase{"M6809", kHd6309 + kHd63701, kM6809, true},
                      ChipBlockCase{"YM2151", kHd6309 + kHd63701 + kM6809, kYm, false},
                      ChipBlockCase{"first MSM5205", kHd6309 + kHd63701 + kM6809 + kYm, kMsm, true},
                      ChipBlockCase{"second MSM5205", kHd6309 + kHd63701 + kM6809 + kYm + kMsm,
                                    kMsm, true}),
    td::test::NameFromField{});

INSTANTIATE_TEST_SUITE_P(Game2, Game2ChipBlockTest,
                         ::testing::Values(ChipBlockCase{"HD6309", 0, kHd6309, true},
                                           ChipBlockCase{"sub-CPU Z80", kHd6309, kZ80, true},
                                           ChipBlockCase{"sound Z80", kHd6309 + kZ80, kZ80, true},
                                           ChipBlockCase{"YM2151", kHd6309 + 2 * kZ80, kYm, false},
                                           ChipBlockCase{"OKIM6295", kHd6309 + 2 * kZ80 + kYm, kOki,
                                                         false}),
                         td::test::NameFromField{});

INSTANTIATE_TEST_SUITE_P(Game3, Game3ChipBlockTest,
                         ::testing::Values(ChipBlockCase{"M68000", 0, kM68k, true},
                                           ChipBlockCase{"Z80", kM68k, kZ80, true},
                                           ChipBlockCase{"YM2151", kM68k + kZ80, kYm, false},
                                           ChipBlockCase{"OKIM6295", kM68k + kZ80 + kYm, kOki,
                                                         false}),
                         td::test::NameFromField{});

// A block that is accepted before a later one is refused leaves no trace in
// the running machine either, not even through a value its core derives on
// load (the microcontroller's next timer event, recomputed from the timer
// thresholds of the block).
using Game1RefusedLoadTest = Game1Test;

TEST_F(Game1RefusedLoadTest, AcceptedTimerBlockBeforeARefusedOneLeavesNoTrace) {
    boot();
    runFrames(30, true);
    const std::vector<uint8_t> untouched = save();
    constexpr std::size_t kMcu = kHd6309;
    constexpr std::size_t kSecondMsm = kHd6309 + kHd63701 + kM6809 + kYm + kMsm;
    std::vector<uint8_t> block = untouched;
    ASSERT_EQ(block[kMcu + 23], 0x00);
    ASSERT_EQ(block[kMcu + 27], 0x00);
    block[kMcu + 23] = 0x18;  // the counter's top byte
    block[kMcu + 27] = 0xFF;  // the output compare's top byte
    // The second MSM5205's clock, zeroed: below its prescaler, so refused.
    std::fill_n(block.begin() + kSecondMsm + 28, 3, uint8_t{0});

    EXPECT_FALSE(load(block));
    EXPECT_TRUE(logContains("the second MSM5205 block"));
    EXPECT_EQ(firstDifference(save(), untouched), "");
}

// --- The stage-snapshot road ----------------------------------------------------------

// Writes `block` as the stage snapshot `name` of the writable folder.
void writeSnapshot(const std::filesystem::path& folder, const char* name,
                   const std::vector<uint8_t>& block) {
    const std::filesystem::path path = folder / "writable" / "resources" / "game" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
}

template <class Fixture>
class RefusedSnapshotTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        this->boot();
        this->runFrames(4, true);
    }
};

using Game1StageSnapshotTest = RefusedSnapshotTest<Game1Test>;
using Game2StageSnapshotTest = RefusedSnapshotTest<Game2Test>;
using Game3StageSnapshotTest = RefusedSnapshotTest<Game3Test>;

// Games 1 and 2 do not start a stage whose snapshot is refused: the machine,
// the music number saved with it included, runs on exactly as it was (the
// stage start has only used up its start-pending flag).
TEST_F(Game1StageSnapshotTest, RefusedSnapshotLeavesTheMachineAsItWas) {
    writeSnapshot(folder_, "tarvek1_stage1",
                  withBadChip(saveFile(), {"M6809", kHd6309 + kHd63701, kM6809, true}));
    runFrames(3, true);
    const std::vector<uint8_t> before = saveFile();
    ASSERT_NE(board_->vars().currentMusic, 0);
    board_->vars().startPending = true;
    board_->startStage(1, -1, -1, 0);
    EXPECT_TRUE(logContains("the M6809 block"));
    EXPECT_TRUE(logContains("resources/game/tarvek1_stage1 could not be loaded"));
    EXPECT_EQ(firstDifference(saveFile(), before), "");
}

TEST_F(Game2StageSnapshotTest, RefusedSnapshotLeavesTheMachineAsItWas) {
    writeSnapshot(folder_, "tarvek2_stage1",
                  withBadChip(saveFile(), {"sound Z80", kHd6309 + kZ80, kZ80, true}));
    runFrames(3, true);
    board_->vars().currentMusic = 5;  // the synthetic game plays no music of its own
    const std::vector<uint8_t> before = saveFile();
    board_->vars().startPending = true;
    board_->startStage(1, -1, -1, 0);
    EXPECT_TRUE(logContains("the sound Z80 block"));
    EXPECT_TRUE(logContains("resources/game/tarvek2_stage1 could not be loaded"));
    EXPECT_EQ(firstDifference(saveFile(), before), "");
}

// Game 3 starts from the running machine when its snapshot is refused; the
// stage start then prepares the game in the board data, but every CPU and
// chip is as it was.
TEST_F(Game3StageSnapshotTest, RefusedSnapshotLeavesEveryChipAsItWas) {
    writeSnapshot(folder_, "tarvek3_stage2", withBadChip(saveFile(), {"Z80", kM68k, kZ80, true}));
    runFrames(3, true);
    const std::vector<uint8_t> before = save();
    board_->startStage(2, -1, -1, 0);
    EXPECT_FALSE(board_->vars().snapshotFlag);
    EXPECT_TRUE(logContains("tarvek3_stage2 refused"));
    EXPECT_TRUE(logContains("the Z80 block"));
    const std::size_t chips = kM68k + kZ80 + kYm + kOki;
    const std::vector<uint8_t> after = save();
    EXPECT_EQ(firstDifference({after.begin(), after.begin() + chips},
                              {before.begin(), before.begin() + chips}),
              "");
}

}  // namespace
}  // namespace emu::test
