// The emulator thread: runs the commands posted by other threads, services
// the peer library and, while the host is not paused, runs one emulated
// frame after another paced to the board's 57 frames per second.
#pragma once

#include <memory>

namespace emu {

class EmuCommand;

class EmulatorHost;

// The thread's body. For the process-wide host it never returns; a test
// host ends it by asking its thread to stop.
void emulatorThreadMain(EmulatorHost& host);

// One pass of peer-library servicing: ProcessData and GetError while the
// manager is initialised, then a requested shutdown. Anything thrown is
// caught and logged.
void servicePeerLibrary(EmulatorHost& host);

// Runs and destroys one command; anything it throws is caught and logged.
void runEmulatorCommand(EmulatorHost& host, std::unique_ptr<EmuCommand> command);

}  // namespace emu
