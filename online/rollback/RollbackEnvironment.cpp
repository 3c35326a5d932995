/*
 * The process-wide clock and random source used when the host passes none; both are function-local
 * statics built on first use.
 */
#include "online/rollback/RollbackEnvironment.h"

#include <chrono>
#include <thread>

namespace online {

uint32_t SystemRollbackClock::nowMs() {
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    // The origin is fixed at the first call, so that call returns 1000; the offset keeps the
    // reading off 0, which the protocol takes as never.
    return static_cast<uint32_t>(
               duration_cast<milliseconds>(steady_clock::now() - origin).count()) +
           1000;
}

void SystemRollbackClock::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

SystemRollbackClock& SystemRollbackClock::instance() {
    static SystemRollbackClock clock;
    return clock;
}

SystemRollbackRandom::SystemRollbackRandom() : generator_(std::random_device{}()) {}

uint32_t SystemRollbackRandom::next() {
    // The lock lets sessions on different threads share the single generator.
    std::lock_guard<std::mutex> lock(mutex_);
    return generator_();
}

SystemRollbackRandom& SystemRollbackRandom::instance() {
    static SystemRollbackRandom random;
    return random;
}

}  // namespace online
