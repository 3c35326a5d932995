// The game-3 board's direct memory paths: while it runs, the 68000 fetches
// from the program ROM and reaches the work RAM directly and the Z80 fetches
// from the sound ROM; the machine runs exactly as through the callbacks, and
// no region outlives the machine.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/boards/Game3Fixture.h"

namespace emu::test {
namespace {

TEST_F(Game3Test, CpusUseTheRomAndWorkRamRegionsWhileBooted) {
    boot();
    const M68000State& cpu = m68kState();
    EXPECT_EQ(cpu.fetchMemory, m().mainRom.data());
    EXPECT_EQ(cpu.fetchBase, 0u);
    EXPECT_EQ(cpu.fetchWords16, EmuTarvek3State::kMainRomSize / 2);
    EXPECT_EQ(cpu.dataMemory, m().workRam.data());
    EXPECT_EQ(cpu.dataBase, 0x1C0000u);
    EXPECT_EQ(cpu.dataWords16, 0x2000u);
    EXPECT_EQ(m().soundCpu->state().fetchMemory, m().soundRom.data());
    EXPECT_EQ(m().soundCpu->state().fetchSize, 0xC000u);

    board_->shutdown();
    EXPECT_EQ(cpu.fetchMemory, nullptr);
    EXPECT_EQ(cpu.dataMemory, nullptr);
}

TEST_F(Game3Test, FramesRunAsThroughTheCallbacks) {
    auto runAndSave = [this](bool direct) {
        boot();
        if (!direct) {
            m68kSetFetchRegion(0, 0, nullptr);
            m68kSetDataRegion(0, 0, nullptr);
            m().soundCpu->setFetchRegion(0, 0, nullptr);
        }
        board_->setPlayerInputs(1, kPadCoin);
        runFrames(20);
        board_->setPlayerInputs(1, 0);
        runFrames(20);
        std::vector<uint8_t> state(static_cast<std::size_t>(board_->maxStateSize()));
        int size = 0;
        EXPECT_TRUE(board_->saveState(state.data(), &size, 0, 0));
        state.resize(static_cast<std::size_t>(size));
        return state;
    };
    const std::vector<uint8_t> callbacks = runAndSave(false);
    const std::vector<uint8_t> direct = runAndSave(true);
    ASSERT_FALSE(callbacks.empty());
    EXPECT_EQ(direct, callbacks);
    // The program ran: one level-6 interrupt per frame.
    EXPECT_EQ(work(romkit::game3::kLevel6Counter), 40);
}

}  // namespace
}  // namespace emu::test
