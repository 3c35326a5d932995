// The game-3 board's polling loops done in whole iterations: every slice
// budget ends at the instruction the CPUs reach on their own, with the same
// registers, memory and cycle counts; loops of another shape run on the CPUs.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

namespace rom3 = romkit::game3;

class Game3IdleLoopTest : public Game3Test {
protected:
    // The first address of `pattern` in `image` (the image size when absent).
    template <class Image>
    static uint32_t find(const Image& image, const std::vector<uint8_t>& pattern) {
        const auto at = std::search(image.begin(), image.end(), pattern.begin(), pattern.end());
        return static_cast<uint32_t>(at - image.begin());
    }
    uint32_t mainLoopHead() { return find(m().mainRom, {0x33, 0xF9, 0x00, 0x10, 0x00, 0x00}); }
    uint32_t soundLoopHead() { return find(m().soundRom, {0x3A, 0x00, 0xE0}); }

    // One slice of each CPU from `start`, the skip on or off: the block after.
    std::vector<uint8_t> sliceFrom(const std::vector<uint8_t>& start, bool skip, int mainCycles,
                                   int soundCycles) {
        EXPECT_TRUE(load(start));
        board_->setIdleLoopSkip(skip);
        board_->runMainSlice(mainCycles);
        board_->runSoundSlice(soundCycles);
        return save();
    }
};

TEST_F(Game3IdleLoopTest, EveryBudgetEndsAtTheSameInstructionAsTheCpus) {
    boot();
    runFrames(3);
    // Starts at each instruction of both loops: the CPUs stepped one by one.
    board_->setIdleLoopSkip(false);
    std::vector<std::vector<uint8_t>> starts;
    for (int k = 0; k < 6; ++k) {
        starts.push_back(save());
        m().mainCpu->execute(1);
        m().soundCpu->execute(1);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        for (int budget = 1; budget <= 400; ++budget) {
            const std::vector<uint8_t> cpus = sliceFrom(starts[k], false, budget, budget);
            const std::vector<uint8_t> skipped = sliceFrom(starts[k], true, budget, budget);
            ASSERT_TRUE(cpus == skipped) << "start " << k << ", budget " << budget;
        }
        for (int budget : {EmuTarvek3::mainSliceCycles(110, false), 5000, 100000}) {
            ASSERT_TRUE(sliceFrom(starts[k], false, budget, budget) ==
                        sliceFrom(starts[k], true, budget, budget))
                << "start " << k << ", budget " << budget;
        }
    }
    // Both loops were found and measured as the data sheets time them:
    // MOVE.W abs.L,abs.L 28 + ADDQ.W abs.L 20 + BRA.S 10; LD A,(nn) 13 +
    // 2 x LD (nn),A 13 + LD HL,nn 10 + INC (HL) 11 + JR 12, one refresh
    // step per opcode fetch.
    EXPECT_EQ(board_->mainIdleLoop().head, mainLoopHead());
    EXPECT_EQ(board_->mainIdleLoop().cycles, 58);
    EXPECT_GT(board_->mainIdleLoop().skipped, 0u);
    EXPECT_EQ(board_->soundIdleLoop().head, soundLoopHead());
    EXPECT_EQ(board_->soundIdleLoop().cycles, 72);
    EXPECT_EQ(board_->soundIdleLoop().refreshStep, 6u);
    EXPECT_GT(board_->soundIdleLoop().skipped, 0u);
}

// A change of the program's loops (patched into the booted ROM images):
// whether the board still does their iterations, and that whole frames are
// the same either way, with the latch, the OKIM6295 bank, the inputs and the
// slow mode changing along the way.
struct LoopPatch {
    const char* name;
    bool sound;  // patches the Z80 loop, else the 68000 loop
    uint32_t offset;
    std::vector<uint8_t> bytes;
    bool skipped;
};

void PrintTo(const LoopPatch& patch, std::ostream* os) {
    *os << patch.name;
}

class Game3LoopPatchTest : public Game3IdleLoopTest,
                           public ::testing::WithParamInterface<LoopPatch> {
protected:
    struct Run {
        std::vector<uint64_t> hashes;
        uint64_t mainSkipped;
        uint64_t soundSkipped;
    };

    Run scriptedRun(bool skip) {
        // A fresh board for each run: the board variables start the same.
        TearDown();
        SetUp();
        boot();
        const LoopPatch& patch = GetParam();
        uint8_t* image = patch.sound ? m().soundRom.data() + soundLoopHead()
                                     : m().mainRom.data() + mainLoopHead();
        std::copy(patch.bytes.begin(), patch.bytes.end(), image + patch.offset);
        board_->setIdleLoopSkip(skip);
        Run run{};
        for (int i = 1; i <= 48; ++i) {
            board_->setPlayerInputs(1, i % 3 == 0 ? kPadRight : (i % 4 == 0 ? kPadUp : 0));
            board_->setPlayerInputs(2, i % 5 == 0 ? kPadCoin : 0);
            if (i % 6 == 0) w16(0x100002, static_cast<uint32_t>(0x30 + i));  // latch, bank bit
            if (i == 20) board_->handleSoundCommand(25);  // slow mode: short slices
            if (i == 30) board_->handleSoundCommand(41);
            board_->runFrame(i % 8 == 0, 0, 0);
            const std::vector<uint8_t> block = save();
            run.hashes.push_back(fnv1aHash(block.data(), block.size()));
            if (i % 8 == 0) {
                const std::vector<uint16_t> pixels = frame();
                run.hashes.push_back(fnv1aHash(pixels.data(), pixels.size() * sizeof(uint16_t)));
            }
        }
        run.mainSkipped = board_->mainIdleLoop().skipped;
        run.soundSkipped = board_->soundIdleLoop().skipped;
        return run;
    }
};

TEST_P(Game3LoopPatchTest, FramesAreTheSameWithTheBoardDoingTheIterations) {
    const Run cpus = scriptedRun(false);
    const Run board = scriptedRun(true);
    EXPECT_EQ(cpus.hashes, board.hashes);
    EXPECT_EQ(cpus.mainSkipped + cpus.soundSkipped, 0u);
    const LoopPatch& patch = GetParam();
    EXPECT_EQ(board.mainSkipped > 0, patch.sound || patch.skipped);
    EXPECT_EQ(board.soundSkipped > 0, !patch.sound || patch.skipped);
}

// Offsets in the 68000 loop: 0 MOVE.W, 2 its source, 6 its copy, 10 ADDQ.W,
// 12 its counter, 16 BRA.S; in the Z80 loop: 1 the latch address, 4 and 7
// the two stores, 10 the counter, 14 the branch.
INSTANTIATE_TEST_SUITE_P(
    Game3, Game3LoopPatchTest,
    ::testing::Values(
        LoopPatch{"AsBuilt", false, 0, {}, true},
        LoopPatch{"MainCountsByThree", false, 10, {0x56, 0x79}, true},
        LoopPatch{"MainCopiesInputWordB", false, 2, {0x00, 0x10, 0x00, 0x02}, true},
        LoopPatch{"MainCopiesOntoItsCounter",
                  false,
                  6,
                  {uint8_t(rom3::kLoopCounter >> 24), uint8_t(rom3::kLoopCounter >> 16),
                   uint8_t(rom3::kLoopCounter >> 8), uint8_t(rom3::kLoopCounter)},
                  false},
        LoopPatch{"MainCopiesFromWorkRam",
                  false,
                  2,
                  {uint8_t(rom3::kLoopCounter >> 24), uint8_t(rom3::kLoopCounter >> 16),
                   uint8_t(rom3::kLoopCounter >> 8), uint8_t(rom3::kLoopCounter)},
                  false},
        LoopPatch{"MainCountsLongWords", false, 10, {0x52, 0xB9}, false},
        LoopPatch{"SoundStoresOntoItsCounter",
                  true,
                  4,
                  {uint8_t(rom3::kZ80Counter), uint8_t(rom3::kZ80Counter >> 8)},
                  false},
        LoopPatch{"SoundReadsRam", true, 1, {0x04, 0xC0}, false},
        LoopPatch{"SoundStoresTwiceToRam", true, 7, {0x06, 0xC0}, true},
        LoopPatch{"SoundBranchesElsewhere", true, 14, {0xF0}, false}),
    [](const ::testing::TestParamInfo<LoopPatch>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
