// The boards' direct memory paths: while a board runs, its CPUs fetch their
// programs straight from the ROM and RAM pages that the fetch callbacks read
// as plain memory (game 3's 68000 also reaches its work RAM directly); the
// machine runs exactly as through the callbacks, and no region outlives the
// machine.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game1Fixture.h"
#include "tests/Emulator/boards/Game2Fixture.h"
#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

// The page of `cpu` that holds `address`, or null.
template <class Cpu>
const uint8_t* pageOf(const Cpu& cpu, uint16_t address) {
    return cpu.state().fetchPages.page[address >> 8];
}

// Every page of [base, base + size) reads memory[0, size).
template <class Cpu>
::testing::AssertionResult mapsTo(const Cpu& cpu, uint32_t base, uint32_t size,
                                  const uint8_t* memory) {
    for (uint32_t a = base; a < base + size; a += FetchPages::kPageSize) {
        if (pageOf(cpu, static_cast<uint16_t>(a)) != memory + (a - base)) {
            return ::testing::AssertionFailure() << "page at 0x" << std::hex << a;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Game1Test, CpusFetchFromTheirRomAndRamPages) {
    boot();
    EmuTarvekState& m = *board_->machine();
    EXPECT_TRUE(mapsTo(*m.mainCpu, 0x8000, 0x8000, m.mainRom.data()));
    EXPECT_EQ(pageOf(*m.mainCpu, 0x4000), nullptr) << "the banked window stays on the callbacks";
    EXPECT_EQ(pageOf(*m.mainCpu, 0x0000), nullptr) << "RAM and I/O stay on the callbacks";
    EXPECT_EQ(pageOf(*m.mainCpu, 0x3800), nullptr);
    EXPECT_TRUE(mapsTo(*m.mcu, 0xC000, 0x4000, m.mcuRom.data()));
    EXPECT_TRUE(mapsTo(*m.mcu, 0x8000, 0x1000, m.spriteRam.data()));
    EXPECT_TRUE(mapsTo(*m.mcu, 0x0100, 0x0F00, m.mcuRam.data() + 0x100));
    EXPECT_EQ(pageOf(*m.mcu, 0x0000), nullptr) << "the register page stays on the callbacks";
    EXPECT_TRUE(mapsTo(*m.soundCpu, 0x8000, 0x8000, m.soundRom.data()));
    EXPECT_TRUE(mapsTo(*m.soundCpu, 0x0000, 0x1000, m.soundRam.data()));
    EXPECT_EQ(pageOf(*m.soundCpu, 0x2800), nullptr);
}

TEST_F(Game2Test, CpusFetchFromTheirRomAndRamPages) {
    boot();
    EmuTarvek2State& m = *board_->machine();
    EXPECT_TRUE(mapsTo(*m.mainCpu, 0x8000, 0x8000, m.mainRom.data()));
    EXPECT_EQ(pageOf(*m.mainCpu, 0x4000), nullptr);
    EXPECT_TRUE(mapsTo(*m.subCpu, 0x0000, 0xC000, m.subRom.data()));
    EXPECT_TRUE(mapsTo(*m.subCpu, 0xC000, 0x0400, m.spriteRam.data()));
    EXPECT_EQ(pageOf(*m.subCpu, 0xD000), nullptr);
    EXPECT_TRUE(mapsTo(*m.soundCpu, 0x0000, 0x8000, m.soundRom.data()));
    EXPECT_TRUE(mapsTo(*m.soundCpu, 0x8000, 0x0800, m.soundRam.data()));
    EXPECT_EQ(pageOf(*m.soundCpu, 0x8800), nullptr) << "the YM2151's page stays on the callbacks";
}

TEST_F(Game3Test, CpusUseTheRomAndWorkRamRegionsWhileBooted) {
    boot();
    const M68000State& cpu = m68kState();
    EXPECT_EQ(cpu.fetchMemory, m().mainRom.data());
    EXPECT_EQ(cpu.fetchBase, 0u);
    EXPECT_EQ(cpu.fetchWords16, EmuTarvek3State::kMainRomSize / 2);
    EXPECT_EQ(cpu.dataMemory, m().workRam.data());
    EXPECT_EQ(cpu.dataBase, 0x1C0000u);
    EXPECT_EQ(cpu.dataWords16, 0x2000u);
    EXPECT_TRUE(mapsTo(*m().soundCpu, 0x0000, 0xC000, m().soundRom.data()));
    EXPECT_TRUE(mapsTo(*m().soundCpu, 0xC000, 0x0800, m().soundRam.data()));
    EXPECT_EQ(pageOf(*m().soundCpu, 0xC800), nullptr);

    board_->shutdown();
    EXPECT_EQ(cpu.fetchMemory, nullptr);
    EXPECT_EQ(cpu.dataMemory, nullptr);
}

// Drops every direct path of the running machine: from then on every fetch
// (and game 3's work RAM) goes through the callbacks.
void dropDirectPaths(EmuTarvekState& m) {
    m.mainCpu->clearFetchRegions();
    m.mcu->clearFetchRegions();
    m.soundCpu->clearFetchRegions();
}
void dropDirectPaths(EmuTarvek2State& m) {
    m.mainCpu->clearFetchRegions();
    m.subCpu->clearFetchRegions();
    m.soundCpu->clearFetchRegions();
}
void dropDirectPaths(EmuTarvek3State& m) {
    m68kSetFetchRegion(0, 0, nullptr);
    m68kSetDataRegion(0, 0, nullptr);
    m.soundCpu->clearFetchRegions();
}

// 40 frames with a coin and a held stick, then the save block and the
// picture; `direct` false drops the direct paths first.
template <class Fixture>
class FramesThroughTheCallbacks : public Fixture {
protected:
    std::pair<std::vector<uint8_t>, std::vector<uint16_t>> run(bool direct) {
        // Each run on a board of its own: a board keeps its ports and pad
        // across a shutdown, and the program walks a sprite with the stick
        // from the boot frame on.
        using Board = std::remove_reference_t<decltype(*this->board_)>;
        this->host_->setDriver(nullptr);
        this->board_ = std::make_unique<Board>(this->host_.get());
        this->host_->setDriver(this->board_.get());
        this->boot();
        if (!direct) dropDirectPaths(*this->board_->machine());
        for (int i = 0; i < 40; ++i) {
            this->board_->setPlayerInputs(1, i < 20 ? kPadCoin : kPadRight);
            this->runFrames(1, true);
        }
        return {this->save(), this->frame()};
    }
    void expectSameRun() {
        const auto callbacks = run(false);
        this->board_->shutdown();
        const auto direct = run(true);
        ASSERT_FALSE(callbacks.first.empty());
        EXPECT_EQ(direct.first, callbacks.first);
        EXPECT_EQ(direct.second, callbacks.second);
    }
};

using Game1Frames = FramesThroughTheCallbacks<Game1Test>;
using Game2Frames = FramesThroughTheCallbacks<Game2Test>;
using Game3Frames = FramesThroughTheCallbacks<Game3Test>;

TEST_F(Game1Frames, RunAsThroughTheCallbacks) {
    expectSameRun();
}
TEST_F(Game2Frames, RunAsThroughTheCallbacks) {
    expectSameRun();
}
TEST_F(Game3Frames, RunAsThroughTheCallbacks) {
    expectSameRun();
    // The program ran: one level-6 interrupt per frame.
    EXPECT_EQ(work(romkit::game3::kLevel6Counter), 40);
}

}  // namespace
}  // namespace emu::test
