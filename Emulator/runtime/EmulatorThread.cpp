#include "Emulator/runtime/EmulatorThread.h"

#include <atomic>
#include <exception>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorBase.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeClock.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

namespace {
thread_local int emulatorThreadMarks = 0;
std::atomic<int> refusals{0};
}  // namespace

bool onEmulatorThread() {
    return emulatorThreadMarks > 0;
}

bool refusedOffEmulatorThread(const char* call) {
    if (onEmulatorThread()) return false;
    refusals.fetch_add(1);
    runtimeLog("%s refused: called off the emulator thread", call);
    return true;
}

int offEmulatorThreadRefusals() {
    return refusals.load();
}

EmulatorThreadMark::EmulatorThreadMark() {
    ++emulatorThreadMarks;
}

EmulatorThreadMark::~EmulatorThreadMark() {
    --emulatorThreadMarks;
}

void runEmulatorCommand(EmulatorHost& host, std::unique_ptr<EmuCommand> command) {
    if (command == nullptr) return;
    try {
        command->execute(host);
    } catch (const std::exception& e) {
        runtimeLog("Emulator thread: command failed: %s", e.what());
    } catch (...) {
        runtimeLog("Emulator thread: command failed with an unknown exception");
    }
}

void servicePeerLibrary(EmulatorHost& host) {
    ZentraManager* manager = host.online().zentra;
    if (manager == nullptr || !manager->initialised.load()) return;
    try {
        manager->processData();
    } catch (const std::exception& e) {
        runtimeLog("Emulator thread: peer library processing failed: %s", e.what());
    } catch (...) {
        runtimeLog("Emulator thread: peer library processing failed with an unknown exception");
    }
    if (manager->shutdownRequested.load()) {
        try {
            manager->shutdown();
        } catch (const std::exception& e) {
            runtimeLog("Emulator thread: peer library shutdown failed: %s", e.what());
        } catch (...) {
            runtimeLog("Emulator thread: peer library shutdown failed with an unknown exception");
        }
        manager->shutdownRequested.store(false);
    }
}

namespace {

bool runFrameSafely(EmulatorHost& host) {
    try {
        return host.runFrame(true);
    } catch (const std::exception& e) {
        runtimeLog("Emulator thread: frame failed: %s", e.what());
    } catch (...) {
        runtimeLog("Emulator thread: frame failed with an unknown exception");
    }
    return false;
}

void pollNetworkSafely(EmulatorHost& host) {
    try {
        host.netplay().pollNetwork();
    } catch (const std::exception& e) {
        runtimeLog("Emulator thread: network pass failed: %s", e.what());
    } catch (...) {
        runtimeLog("Emulator thread: network pass failed with an unknown exception");
    }
}

// The wait for the next frame, to the deadline of the driver's pacing rule.
// During online play a packet that arrives in the wait (an input, a quality
// report) should be read and answered at once, not at the next frame: the
// wait is cut into 1 ms slices, each followed by a network pass (the peer
// library takes in what arrived, the session reads and answers it, the
// library sends the answers). The pass runs no frame and no rollback; those
// keep their place in the frame step. Offline play keeps the driver's one
// sleep. A pause or a stop ends the wait: the frame loop is left at once,
// and nothing the session would read and post after the pause (the peer's
// traffic hides the waiting indicator, which would close the pause menu)
// gets through.
void waitForNextFrame(EmulatorHost& host, EmulatorBase& driver, float fps, int frameCount,
                      double frameStart) {
    if (!host.netplay().hasSession()) {
        driver.waitForNextFrame(static_cast<int>(fps), frameCount, frameStart);
        return;
    }
    RuntimeClock& clock = runtimeClock();
    while (frameSleepMilliseconds(driver.framesPerSecond(), frameStart, clock.nowSeconds()) > 0) {
        clock.sleepMilliseconds(1);
        if (host.isPaused() || host.threadStopRequested()) return;
        servicePeerLibrary(host);
        pollNetworkSafely(host);
        servicePeerLibrary(host);
    }
}

// Idle phase: one command at a time (waiting up to 100 ms for one), then the
// peer library, until the host is resumed with a driver to run.
void idlePhase(EmulatorHost& host) {
    while (!host.threadStopRequested()) {
        runEmulatorCommand(host, host.commands().popTimed(100));
        servicePeerLibrary(host);
        if (!host.isPaused() && host.driver() != nullptr) return;
    }
}

void frameLoop(EmulatorHost& host) {
    RuntimeClock& clock = runtimeClock();
    const float fps = host.driver()->framesPerSecond();
    int frameCount = 0;
    host.driver()->startAudio();
    for (;;) {
        const double frameStart = clock.nowSeconds();
        while (std::unique_ptr<EmuCommand> command = host.commands().pop())
            runEmulatorCommand(host, std::move(command));
        servicePeerLibrary(host);
        EmulatorBase* driver = host.driver();
        if (host.isPaused() || host.threadStopRequested() || driver == nullptr) {
            if (driver != nullptr) {
                driver->onFrameLoopExit();
                driver->stopAudio();
            }
            return;
        }
        if (!runFrameSafely(host) && !host.twoPlayer()) driver->stopAudio();
        // What the frame step sent (the frame's inputs to the peer above all)
        // goes to the library now, not a frame later; the pass before the
        // next frame reads what arrived during the sleep (online, the passes
        // of the wait already did).
        servicePeerLibrary(host);
        ++frameCount;
        waitForNextFrame(host, *driver, fps, frameCount, frameStart);
    }
}

}  // namespace

void emulatorThreadMain(EmulatorHost& host) {
    const EmulatorThreadMark emulatorThread;
    // The netplay host and the peer link exist from the start: the online
    // services always hold at least their offline implementations.
    while (!host.threadStopRequested()) {
        try {
            idlePhase(host);
            if (host.threadStopRequested()) break;
            frameLoop(host);
        } catch (const std::exception& e) {
            // A driver hook (audio start or stop, pacing) failed: log it and
            // go back to the idle phase rather than end the process.
            runtimeLog("Emulator thread: %s", e.what());
        } catch (...) {
            runtimeLog("Emulator thread: unknown exception");
        }
    }
}

}  // namespace emu
