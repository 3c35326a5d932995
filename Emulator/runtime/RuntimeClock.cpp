/*
 * Implements the runtime clock on the steady clock, and lets a test swap in another clock for the
 * whole process through an atomic pointer.
 */
#include "Emulator/runtime/RuntimeClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace emu {

double SystemRuntimeClock::nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemRuntimeClock::sleepMilliseconds(int milliseconds) {
    // A duration of zero or less returns at once.
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
SystemRuntimeClock& systemClock() {
    static SystemRuntimeClock clock;
    return clock;
}
std::atomic<RuntimeClock*> installedClock{nullptr};
}  // namespace

RuntimeClock& runtimeClock() {
    // This acquire load pairs with the release store in setRuntimeClock, so a clock installed by
    // another thread is seen fully built.
    RuntimeClock* c = installedClock.load(std::memory_order_acquire);
    return c != nullptr ? *c : systemClock();
}

void setRuntimeClock(RuntimeClock* clock) {
    installedClock.store(clock, std::memory_order_release);
}

}  // namespace emu
