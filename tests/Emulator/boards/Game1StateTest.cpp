// The game-1 save block: sizes, identity, replay determinism, refusals and
// a fuzz-style loop of corrupt blocks.
#include <cstring>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"

namespace emu::test {
namespace {

using Call = RecordingAudio::Call;

// CPU blocks (60 + 128 + 56), the YM2151 (3,896) and two MSM5205 (64 each).
constexpr std::size_t kPrefix = 4268;

// 64-bit FNV-1a with its standard offset basis and prime; it reduces each state and frame to one
// word so two runs compare cheaply.
uint64_t fnv1a(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class Game1StateTest : public Game1Test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Game1Test::SetUp();
        // The parameter picks two-player mode before boot, so every test here runs against both
        // save layouts.
        host_->setTwoPlayer(GetParam());
        boot();
        runFrames(4, true);
    }
    bool mp() const { return GetParam(); }
};

TEST_P(Game1StateTest, BlockHasTheLayoutSize) {
    const std::vector<uint8_t> block = saveFile();
    const std::size_t board =
        mp() ? EmuTarvek::kBoardDataSizeMultiplayer : EmuTarvek::kBoardDataSize;
    EXPECT_EQ(board, mp() ? 26690u : 26678u);
    // The block is padded to a multiple of four: (4268 + 26678 + 3) / 4 × 4 = 30948 for one player
    // and 30960 for two.
    EXPECT_EQ(block.size(), (kPrefix + board + 3) / 4 * 4);
    EXPECT_EQ(block.size(), EmuTarvek::stateSize(mp(), kStateFile));
    // The main RAM follows the CPU blocks, the chip blocks and 54 (66) bytes.
    const std::size_t ramAt = kPrefix + (mp() ? 66 : 54);
    EXPECT_EQ(std::memcmp(block.data() + ramAt, board_->machine()->mainRam.data(), 0x2000), 0);
}

TEST_P(Game1StateTest, SaveLoadSaveIsIdentity) {
    const std::vector<uint8_t> first = save();
    runFrames(3, true);
    // Running on must change the state first, otherwise the identity check below would pass
    // without a load doing anything.
    ASSERT_NE(save(), first);
    ASSERT_TRUE(board_->loadState(first.data(), static_cast<int>(first.size()), kRollbackState, 0));
    EXPECT_EQ(save(), first);
}

TEST_P(Game1StateTest, ReplayFromALoadedStateEqualsTheOriginalRun) {
    const std::vector<uint8_t> start = save();
    auto run = [&] {
        std::vector<std::pair<uint64_t, uint64_t>> hashes;
        for (int i = 0; i < 30; ++i) {
            // Inputs follow a fixed pattern by frame index, so both runs feed identical input and
            // any hash difference comes from the loaded state.
            board_->setPlayerInputs(1, (i % 7 == 0) ? kPadRight : (i % 5 == 0 ? kPadButtonA : 0));
            board_->setPlayerInputs(2, (i % 3 == 0) ? kPadLeft : 0);
            board_->runFrame(true, 0, 0);
            const std::vector<uint16_t> pixels = frame();
            const std::vector<uint8_t> state = save();
            hashes.emplace_back(fnv1a(state.data(), state.size()),
                                fnv1a(pixels.data(), pixels.size() * 2));
        }
        return hashes;
    };
    const auto original = run();
    board_->setPlayerInputs(1, 0);
    board_->setPlayerInputs(2, 0);
    ASSERT_TRUE(board_->loadState(start.data(), static_cast<int>(start.size()), kRollbackState, 0));
    const auto replay = run();
    EXPECT_EQ(replay, original);
    // The inputs reached the screen (sprite 1 follows port P1).
    std::set<uint64_t> frames;
    for (const auto& h : original) frames.insert(h.second);
    // More than one distinct frame hash proves the inputs moved something on screen, so the
    // determinism check is not comparing a still picture.
    EXPECT_GT(frames.size(), 1u);
}

// The caches are redrawn only where the load changes video RAM
// (LoadRedrawTest checks the pictures).
TEST_P(Game1StateTest, LoadOfTheSameVideoRamMarksNoTileDirty) {
    const std::vector<uint8_t> block = save();
    EmuTarvekState& m = *board_->machine();
    m.fgDirty.fill(0);
    // Only fgDirty is cleared here; the check on the first bgDirty entry confirms that array
    // already started clear.
    ASSERT_EQ(m.bgDirty[0], 0);
    ASSERT_TRUE(board_->loadState(block.data(), static_cast<int>(block.size()), kRollbackState, 0));
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(m.bgDirty[i], 0);
        ASSERT_EQ(m.fgDirty[i], 0);
    }
}

TEST_P(Game1StateTest, LoadPlaysTheSavedMusicUnlessItIsPlayingInATwoPlayerSession) {
    const std::vector<uint8_t> block = save();  // current music 9
    audio_.calls.clear();
    ASSERT_TRUE(board_->loadState(block.data(), static_cast<int>(block.size()), kRollbackState, 0));
    const std::vector<Call> replayed = {
        Call("play", 0, "resources/sounds/HLE/tarvek/tarvek-9.ogg", true)};
    // Loading the same block replays music 9 in one-player mode, but in two-player mode only when
    // the playing music differs from the saved one.
    EXPECT_EQ(audio_.plays(), mp() ? std::vector<Call>{} : replayed);
    board_->vars().currentMusic = 7;
    audio_.calls.clear();
    ASSERT_TRUE(board_->loadState(block.data(), static_cast<int>(block.size()), kRollbackState, 0));
    // Once the current music is changed to 7, both modes replay 9 and restore currentMusic to it.
    EXPECT_EQ(audio_.plays(), replayed);
    EXPECT_EQ(board_->vars().currentMusic, 9);
}

TEST_P(Game1StateTest, WrongLengthsAreRefusedAndChangeNothing) {
    std::vector<uint8_t> block = save();
    runFrames(2);
    // The reference is taken two frames later, so a load that wrongly applied the older block
    // would show up as a difference.
    const std::vector<uint8_t> before = save();
    const std::size_t file = EmuTarvek::stateSize(mp(), kStateFile);
    const std::size_t otherFile = EmuTarvek::stateSize(!mp(), kStateFile);
    // The larger buffer lets lengths up to 16 bytes past the block be passed without reading
    // outside memory.
    std::vector<uint8_t> big(block);
    big.resize(block.size() + 16, 0);
    // The file-format sizes of both modes differ from the rollback size and must be refused as
    // well.
    for (std::size_t size : {std::size_t{4}, block.size() - 1, block.size() + 1, block.size() - 4,
                             block.size() + 4, file, otherFile}) {
        EXPECT_FALSE(board_->loadState(big.data(), static_cast<int>(size), kRollbackState, 0))
            << size;
        EXPECT_EQ(save(), before) << size;
    }
    // Zero and negative lengths and a null buffer are each refused.
    EXPECT_FALSE(board_->loadState(block.data(), 0, kRollbackState, 0));
    EXPECT_FALSE(board_->loadState(block.data(), -5, kRollbackState, 0));
    EXPECT_FALSE(board_->loadState(nullptr, static_cast<int>(block.size()), kRollbackState, 0));
}

struct CorruptCase {
    const char* name;
    std::size_t offset;  // from the end of the chip blocks, single-player layout
    int32_t value;
};

TEST_P(Game1StateTest, OutOfRangeNumbersAreRefused) {
    const std::vector<uint8_t> block = save();
    // The NMI line sits 12 bytes later in two-player mode, matching the 12 extra bytes of that
    // layout.
    const std::size_t lines = mp() ? 48 : 36;  // mcuNmiLine
    const CorruptCase cases[] = {
        {"bank 6", 24, 6},          {"bank -1", 24, -1},       {"ADPCM position", 0, -2},
        {"ADPCM end", 12, 0x20000}, {"ADPCM data", 16, 0x100}, {"music", 28, 300},
        {"NMI line", lines, 7},
    };
    for (const CorruptCase& c : cases) {
        std::vector<uint8_t> bad = block;
        // The NMI line is one byte, while the other fields are 4-byte integers copied in host byte
        // order.
        if (c.offset == lines) {
            bad[kPrefix + c.offset] = static_cast<uint8_t>(c.value);
        } else {
            std::memcpy(bad.data() + kPrefix + c.offset, &c.value, 4);
        }
        EXPECT_FALSE(board_->loadState(bad.data(), static_cast<int>(bad.size()), kRollbackState, 0))
            << c.name;
        // A refused load must leave the machine exactly as the saved block describes.
        EXPECT_EQ(save(), block) << c.name << ": the machine changed";
    }
    if (mp()) {
        std::vector<uint8_t> bad = block;
        const int32_t sprites = -1;
        // In two-player mode the 4 bytes at offset 36 hold the sprite count, and a negative count
        // must be refused.
        std::memcpy(bad.data() + kPrefix + 36, &sprites, 4);
        EXPECT_FALSE(
            board_->loadState(bad.data(), static_cast<int>(bad.size()), kRollbackState, 0));
    }
}

// Random blocks of the right length and random mutations of a valid block:
// whatever loadState answers, the machine keeps running inside its memory
// (run under the sanitizer build to catch a stray read).
TEST_P(Game1StateTest, CorruptBlocksNeverCrash) {
    const std::vector<uint8_t> good = save();
    // The fixed seed makes every round repeatable, so a crash can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 120; ++round) {
        std::vector<uint8_t> block = good;
        if (round % 4 == 0) {
            for (uint8_t& b : block) b = static_cast<uint8_t>(byte(rng));
        } else {
            std::uniform_int_distribution<std::size_t> at(0, block.size() - 1);
            // The other rounds overwrite 1 to 16 bytes at random positions; a position may repeat,
            // or a new byte may equal the old one.
            const int flips = 1 + round % 16;
            for (int i = 0; i < flips; ++i) block[at(rng)] = static_cast<uint8_t>(byte(rng));
        }
        // The result is ignored: whether the load is accepted or refused, the frame and the save
        // after it must stay inside memory.
        board_->loadState(block.data(), static_cast<int>(block.size()), kRollbackState, 0);
        board_->runFrame(true, 0, 0);
        save();
        // Back to a sane machine for the next round.
        ASSERT_TRUE(
            board_->loadState(good.data(), static_cast<int>(good.size()), kRollbackState, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Game1, Game1StateTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TwoPlayer" : "OnePlayer"; });

TEST_F(Game1Test, TwoPlayerBlockIsTwelveBytesLongerBeforePadding) {
    EXPECT_EQ(EmuTarvek::kBoardDataSizeMultiplayer - EmuTarvek::kBoardDataSize, 12u);
    // One- and two-player file blocks differ by 12 bytes (30948 vs 30960), while both rollback
    // blocks pad to the same 31032.
    EXPECT_EQ(EmuTarvek::stateSize(false, kStateFile), 30948u);
    EXPECT_EQ(EmuTarvek::stateSize(true, kStateFile), 30960u);
    // The rollback state: after the board data the frame words (with the
    // flag clear), 47 bytes of rule values, 25 of the board's own and the
    // flag byte, then padding.
    EXPECT_EQ(EmuTarvek::stateSize(false, kRollbackState), 31032u);
    EXPECT_EQ(EmuTarvek::stateSize(true, kRollbackState), 31032u);
}

TEST_F(Game1Test, FrameCounterWords) {
    boot();
    runFrames(4);
    uint8_t buffer[8] = {};
    uint8_t* out = buffer;
    board_->saveFrameCounter(&out);
    EXPECT_EQ(out, buffer + 4);
    // After boot plus four frames the counter is 5; the low byte comes first.
    EXPECT_EQ(buffer[0], 5);
    const uint8_t in[4] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t* cursor = in;
    board_->loadFrameCounter(&cursor);
    EXPECT_EQ(cursor, in + 4);
    // The four bytes are read little-endian, so 78 56 34 12 becomes 0x12345678, and the cursor
    // moves on by four.
    EXPECT_EQ(board_->machine()->frameCounter, 0x12345678u);
}

}  // namespace
}  // namespace emu::test
