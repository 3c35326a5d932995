// Whether a board started at its last boot, for the code that boots a game
// and must tell the player when it did not (a ROM image missing, short or
// unreadable).
#pragma once

#include <string>

namespace emu {

class EmulatorBase;

// Why `driver`, one of the three boards, did not start at its last boot: its
// boot error, which names the ROM image and the size expected. Empty when the
// board runs, when nothing was booted yet, or for another driver.
std::string boardBootError(EmulatorBase* driver);

}  // namespace emu
