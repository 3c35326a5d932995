/*
 * Provides the layer's clock. GetTimeUS calls an installed function pointer when one is set, and
 * otherwise the steady clock. The millisecond getters derive from it, so installing a source moves
 * all three getters together.
 */
#include "platform/raknet/RakNetTime.h"

#include <atomic>
#include <chrono>

namespace RakNet {
namespace {

TimeUS steadyMicroseconds() {
    using namespace std::chrono;
    return static_cast<TimeUS>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Atomic so a test thread can swap the source while other threads read the time; the release store
// pairs with the acquire load in GetTimeUS.
std::atomic<TimeSourceFunction> timeSource{nullptr};

}  // namespace

TimeUS GetTimeUS() {
    TimeSourceFunction source = timeSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : steadyMicroseconds();
}

Time GetTime() {
    // Truncating division: 5,000,999 us gives 5000 ms.
    return GetTimeUS() / 1000;
}

TimeMS GetTimeMS() {
    // Keeps the low 32 bits, so this value wraps after about 49.7 days of the source's time;
    // compare such values by unsigned difference.
    return static_cast<TimeMS>(GetTime());
}

void SetTimeSource(TimeSourceFunction source) {
    timeSource.store(source, std::memory_order_release);
}

}  // namespace RakNet
