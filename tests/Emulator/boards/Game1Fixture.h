// The game-1 board on its synthetic ROM set.
#pragma once

#include <cstdint>

#include "Emulator/boards/EmuTarvek.h"
#include "tests/Emulator/boards/BoardFixture.h"
#include "tools/romkit/Game1Rom.h"

namespace emu::test {

class Game1Test : public BoardTest<EmuTarvek, &romkit::game1::buildRoms, 256> {
protected:
    uint8_t ram(uint16_t address) const { return board_->machine()->mainRam[address]; }
    int ram16(uint16_t address) const { return ram(address) << 8 | ram(address + 1); }
};

}  // namespace emu::test
