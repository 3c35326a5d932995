/*
 * Tries the three board types on the driver in turn with dynamic_cast; the first that matches
 * gives its boot error, or empty when that board is running, and any other driver gives empty.
 */
#include "Emulator/boards/BootStatus.h"

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"

namespace emu {

namespace {

template <typename Board>
bool errorOf(EmulatorBase* driver, std::string& error) {
    auto* board = dynamic_cast<Board*>(driver);
    if (board == nullptr) return false;
    error = board->isRunning() ? std::string() : board->bootError();
    return true;
}

}  // namespace

std::string boardBootError(EmulatorBase* driver) {
    std::string error;
    if (errorOf<EmuTarvek>(driver, error) || errorOf<EmuTarvek2>(driver, error) ||
        errorOf<EmuTarvek3>(driver, error))
        return error;
    return {};
}

}  // namespace emu
