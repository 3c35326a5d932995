// Builds the board of a registry entry.
#pragma once

#include <memory>

#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/Board.h"

namespace emu {

class EmulatorHost;

// A new, not yet booted board of the given menu index; null for an index that
// names no board. host: the host the board reports to (null: the
// process-wide host).
std::unique_ptr<Board> makeBoard(int index, EmulatorHost* host = nullptr);

}  // namespace emu
