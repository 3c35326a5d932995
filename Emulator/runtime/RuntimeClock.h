// The clock and sleeper that the emulator runtime paces itself with.
//
// Every pacing decision and every time-out of the runtime reads the
// process-wide clock below, so tests can install a manual clock and run
// frame pacing or the reboot rule without really waiting.
#pragma once

namespace emu {

class RuntimeClock {
public:
    virtual ~RuntimeClock() = default;
    // Seconds on a monotonic time line with at least millisecond resolution.
    virtual double nowSeconds() = 0;
    // Blocks the calling thread for the given number of milliseconds (> 0).
    virtual void sleepMilliseconds(int milliseconds) = 0;
};

// The steady clock of the machine and a real sleep.
class SystemRuntimeClock final : public RuntimeClock {
public:
    double nowSeconds() override;
    void sleepMilliseconds(int milliseconds) override;
};

// The clock in use: the system clock unless a test installed another one.
RuntimeClock& runtimeClock();

// Installs a clock for the whole process; null restores the system clock.
// The clock must outlive every use, so tests install it before starting
// threads and remove it after joining them.
void setRuntimeClock(RuntimeClock* clock);

}  // namespace emu
