// The game-3 board on its synthetic ROM set.
#pragma once

#include "Emulator/boards/EmuTarvek3.h"
#include "tests/Emulator/boards/BoardFixture.h"
#include "tools/romkit/Game3Rom.h"

namespace emu::test {

// Game3Test runs EmuTarvek3 on the romkit game-3 ROM set with a 320-pixel screen. Its helpers read
// and write through EmuTarvek3's static bus functions, so tests see the board's address decoding
// rather than the raw arrays.
class Game3Test : public BoardTest<EmuTarvek3, &romkit::game3::buildRoms, 320> {
protected:
    EmuTarvek3State& m() { return *board_->machine(); }
    uint32_t r16(uint32_t a) { return EmuTarvek3::read16(board_.get(), a); }
    uint32_t r32(uint32_t a) { return EmuTarvek3::read32(board_.get(), a); }
    uint32_t r8(uint32_t a) { return EmuTarvek3::read8(board_.get(), a); }
    void w16(uint32_t a, uint32_t v) { EmuTarvek3::write16(board_.get(), a, v); }
    void w8(uint32_t a, uint32_t v) { EmuTarvek3::write8(board_.get(), a, v); }
    uint16_t work(uint32_t a) { return board_->workWord(a); }
    void setWork(uint32_t a, uint16_t v) { board_->setWorkWord(a, v); }
    // Counts non-zero dirty flags, so {0, 1, 0, 2, …} gives 2. The tests compare the count with 0,
    // 1 or 2048 (two layers of 1,024 tiles).
    static int countSet(const std::array<int32_t, 1024>& flags) {
        int n = 0;
        for (int32_t f : flags) n += f != 0;
        return n;
    }
};

}  // namespace emu::test
