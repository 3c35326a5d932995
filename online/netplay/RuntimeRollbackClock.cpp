#include "online/netplay/RuntimeRollbackClock.h"

#include <cmath>

#include "Emulator/runtime/RuntimeClock.h"

namespace online {

namespace {
// Where the session's time line starts: far from 0, which the protocol reads
// as "never".
constexpr uint32_t kOriginMs = 1000;
}  // namespace

RuntimeRollbackClock::RuntimeRollbackClock() : originSeconds_(emu::runtimeClock().nowSeconds()) {}

uint32_t RuntimeRollbackClock::nowMs() {
    const double elapsed = emu::runtimeClock().nowSeconds() - originSeconds_;
    const double ms = std::floor(elapsed * 1000.0);
    // The 32-bit count wraps as the protocol's own clock does.
    const auto whole = static_cast<uint64_t>(ms > 0 ? ms : 0);
    const auto now = static_cast<uint32_t>(whole + kOriginMs);
    return now != 0 ? now : 1;
}

void RuntimeRollbackClock::sleepMs(uint32_t ms) {
    if (ms > 0) emu::runtimeClock().sleepMilliseconds(static_cast<int>(ms > 1000 ? 1000 : ms));
}

RuntimeRollbackClock& RuntimeRollbackClock::instance() {
    static RuntimeRollbackClock clock;
    return clock;
}

}  // namespace online
