// A reloaded state re-simulates exactly, and a fresh board starts as the
// first board of the process did, on programs we did not write: the
// synthetic sets with one image patched (the ROM images are files a player
// supplies). Each case is a patch that once broke one of the two rules.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

// A patch of one image: its bytes at `offset` are set to `bytes`, or XORed
// with them.
struct RomPatch {
    const char* name;  // the case
    const char* image;
    std::size_t offset;
    std::vector<uint8_t> bytes;
    bool xorBytes;
    int framesBefore;  // drawn frames before the save
    int framesAfter;   // frames run after it, and again after the reload
};

void PrintTo(const RomPatch& p, std::ostream* os) {
    *os << p.name;
}

void applyPatch(const std::filesystem::path& folder, const RomPatch& p) {
    const std::filesystem::path path = folder / "resources" / "game" / p.image;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file) << path;
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        file.seekg(static_cast<std::streamoff>(p.offset + i));
        const int old = file.get();
        ASSERT_NE(old, EOF);
        file.seekp(static_cast<std::streamoff>(p.offset + i));
        file.put(static_cast<char>(p.xorBytes ? (old ^ p.bytes[i]) : p.bytes[i]));
    }
    ASSERT_TRUE(file.flush());
}

// The first byte at which two blocks differ (or the shorter length).
std::size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// Boot, F1 drawn frames, save S, F2 drawn frames, save A; load S, the same
// F2 frames, save B: A and B are the same bytes, and the board's variables
// after the re-run are those after the first run (a variable that the
// frames change and the state does not hold shows here, not in the bytes).
template <class Fixture>
class Reload : public Fixture, public ::testing::WithParamInterface<RomPatch> {
protected:
    void expectExactReload() {
        const RomPatch& p = this->GetParam();
        applyPatch(this->folder_, p);
        this->boot();
        this->runFrames(p.framesBefore, true);
        const std::vector<uint8_t> saved = this->save();
        this->runFrames(p.framesAfter, true);
        const std::vector<uint8_t> first = this->save();
        const auto firstVars = this->board_->vars();
        ASSERT_TRUE(this->load(saved));
        this->runFrames(p.framesAfter, true);
        const std::vector<uint8_t> again = this->save();
        ASSERT_EQ(again.size(), first.size());
        EXPECT_TRUE(again == first) << "the re-run differs from byte "
                                    << firstDifference(again, first) << " of " << first.size();
        EXPECT_EQ(this->board_->vars(), firstVars);
    }
};

using Game1Reload = Reload<Game1Test>;
using Game2Reload = Reload<Game2Test>;
using Game3Reload = Reload<Game3Test>;

TEST_P(Game1Reload, ReRunEqualsTheFirstRun) {
    expectExactReload();
}

TEST_P(Game2Reload, ReRunEqualsTheFirstRun) {
    expectExactReload();
}

TEST_P(Game3Reload, ReRunEqualsTheFirstRun) {
    expectExactReload();
}

const auto patchName = [](const ::testing::TestParamInfo<RomPatch>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Patches, Game1Reload,
                         ::testing::Values(
                             // The program's text writes while the text-layer flag is set: the
                             // flag and the text counter decide what the text filter stores.
                             RomPatch{"TextLayerFlag",
                                      "tarvek_hd6309.bin",
                                      155,
                                      {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00},
                                      false,
                                      5,
                                      3},
                             RomPatch{"MainCpuState",
                                      "tarvek_hd6309.bin",
                                      26,
                                      {0x00, 0x00, 0x00, 0x1a, 0xe4, 0x6e, 0x6f, 0x74, 0x6e, 0x6f,
                                       0x74, 0x55, 0x70, 0x00, 0x00},
                                      true,
                                      1,
                                      1}),
                         patchName);

INSTANTIATE_TEST_SUITE_P(
    Patches, Game2Reload,
    ::testing::Values(
        // The first sprite of the program's list shows the tile whose
        // drawings the board counts (every eighth raises an achievement):
        // the count runs on across the save.
        RomPatch{"CountedSpriteTile", "tarvek2_hd6309.bin", 0x2802, {0x02, 0x0C}, false, 3, 10}),
    patchName);

INSTANTIATE_TEST_SUITE_P(Patches, Game3Reload,
                         ::testing::Values(
                             // Reset vectors into unmapped memory: the program runs through it
                             // into the input words.
                             RomPatch{"UnmappedProgram",
                                      "tarvek3_m68k.bin",
                                      0,
                                      {0x6a, 0x01, 0xc0, 0x00, 0x00, 0x6a, 0x6a, 0x96, 0x6a, 0xff,
                                       0xff, 0xff, 0x00, 0x00, 0x2b, 0x00},
                                      false,
                                      1,
                                      1}),
                         patchName);

// The 68000 is one record for the whole process. A program that counts in
// A4 from its reset (ADDQ.W #1,A4, then a branch to itself) shows what a
// board inherits: every board of the process starts with A4 at 0.
class Game3FreshBoard : public Game3Test {};

TEST_F(Game3FreshBoard, EveryBoardStartsAsTheFirstOfTheProcess) {
    const RomPatch counter{"", "tarvek3_m68k.bin", 4, {0x00, 0x07, 0x00, 0x00}, false, 0, 0};
    applyPatch(folder_, counter);
    const RomPatch program{"", "tarvek3_m68k.bin", 0x70000, {0x52, 0x4C, 0x60, 0xFE}, false, 0, 0};
    applyPatch(folder_, program);
    std::vector<uint8_t> firstBoard;
    for (int boot = 1; boot <= 3; ++boot) {
        board_ = std::make_unique<EmuTarvek3>(host_.get());
        host_->setDriver(board_.get());
        this->boot();
        runFrames(1, true);
        EXPECT_EQ(m68kState().registers[12], 1u) << "A4 after boot " << boot;
        const std::vector<uint8_t> block = save();
        if (boot == 1) {
            firstBoard = block;
        } else {
            EXPECT_TRUE(block == firstBoard)
                << "boot " << boot << " differs from byte " << firstDifference(block, firstBoard);
        }
        board_->shutdown();
    }
}

}  // namespace
}  // namespace emu::test
