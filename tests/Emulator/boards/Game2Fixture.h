// The game-2 board on its synthetic ROM set.
#pragma once

#include "Emulator/boards/EmuTarvek2.h"
#include "tests/Emulator/boards/BoardFixture.h"
#include "tools/romkit/Game2Rom.h"

namespace emu::test {

class Game2Test : public BoardTest<EmuTarvek2, &romkit::game2::buildRoms, 256> {
protected:
    EmuTarvek2State& m() { return *board_->machine(); }
    uint8_t ram(uint16_t address) { return m().mainRam[address]; }
    int ram16(uint16_t address) { return ram(address) << 8 | ram(address + 1); }
    void write(uint16_t address, int value) { EmuTarvek2::mainWrite(board_.get(), address, value); }
    int read(uint16_t address) { return EmuTarvek2::mainRead(board_.get(), address); }
    // The RGB565 colour that the game-1 conversion gives for palette entry i.
    static uint16_t expectedColour(uint8_t low, uint8_t high) {
        const uint32_t v = static_cast<uint32_t>(high << 8 | low);
        return static_cast<uint16_t>((((v & 0xF0) | (v << 9)) << 3) | ((v >> 7) & 0x1E));
    }
};

}  // namespace emu::test
