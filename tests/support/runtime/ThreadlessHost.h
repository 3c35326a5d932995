// An emulator host without its emulator thread, over command and event queues
// of its own: a test runs the host's commands and frames on its own thread.
// Bind the parts by name: `auto& [commands, events, host] = threadless;`.
#pragma once

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"

namespace emu::test {

struct ThreadlessHost {
    ThreadlessHost() : host(options(commands, events)) {}

    EmuCommandQueue commands;
    EmuEventQueue events;
    EmulatorHost host;

private:
    static EmulatorHost::Options options(EmuCommandQueue& commands, EmuEventQueue& events) {
        EmulatorHost::Options made;
        made.commands = &commands;
        made.events = &events;
        made.startThread = false;
        return made;
    }
};

}  // namespace emu::test
