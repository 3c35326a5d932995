/*
 * Looks up the registry entry of a menu index and builds the board class of its game code, handing
 * that board the host.
 */
#include "Emulator/boards/BoardFactory.h"

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"

namespace emu {

std::unique_ptr<Board> makeBoard(int index, EmulatorHost* host) {
    const BoardInfo* info = boardByIndex(index);
    if (info == nullptr) return nullptr;
    switch (info->gameCode) {
        case kGameCode1:
            return std::make_unique<EmuTarvek>(host);
        case kGameCode2:
            return std::make_unique<EmuTarvek2>(host);
        case kGameCode3:
            return std::make_unique<EmuTarvek3>(host);
        // A registry code with no board class here gives null, like an unknown index.
        default:
            return nullptr;
    }
}

}  // namespace emu
