// The emulator thread: runs the commands posted by other threads, services
// the peer library and, while the host is not paused, runs one emulated
// frame after another paced to the board's 57 frames per second. Each frame
// step: the commands, a servicing pass (what arrived is read), the frame, a
// servicing pass (what the frame sent leaves at once), the pacing sleep.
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

// --- The emulator thread's objects ---------------------------------------------
// The running board, the netplay host and every peer-library call belong to
// the emulator thread; other threads reach them by posting commands. The
// objects that call the library check the calling thread and refuse a call
// from any other.

// Whether the calling thread is an emulator thread: one running an emulator
// host's thread body, or one marked by an EmulatorThreadMark.
bool onEmulatorThread();

// True (and the call is to be dropped) when the calling thread is not an
// emulator thread: logs "<call> refused: called off the emulator thread" and
// counts the refusal.
bool refusedOffEmulatorThread(const char* call);

// The calls refused so far in this process (tests expect none).
int offEmulatorThreadRefusals();

// Marks the calling thread as an emulator thread while it lives: the thread
// of a test (or benchmark) that drives a host without a thread of its own.
class EmulatorThreadMark {
public:
    EmulatorThreadMark();
    ~EmulatorThreadMark();
    EmulatorThreadMark(const EmulatorThreadMark&) = delete;
    EmulatorThreadMark& operator=(const EmulatorThreadMark&) = delete;
};

}  // namespace emu
