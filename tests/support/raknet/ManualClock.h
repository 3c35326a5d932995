// A manual clock for the reliable-UDP layer: installed for the object's
// life, it stands still until the test advances it, so time-outs of seconds
// pass without sleeping.
#pragma once

#include <atomic>

#include "platform/raknet/RakNetTime.h"

namespace raknet_test {

class ManualClock {
public:
    // Starts where the clock in use stands, so that connections made before
    // keep their times.
    ManualClock() : ManualClock(RakNet::GetTimeUS()) {}
    explicit ManualClock(RakNet::TimeUS start) {
        now_.store(start);
        RakNet::SetTimeSource(&read);
    }
    ~ManualClock() { RakNet::SetTimeSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void AdvanceMs(RakNet::Time milliseconds) { now_.fetch_add(milliseconds * 1000); }

private:
    static RakNet::TimeUS read() { return now_.load(); }
    static inline std::atomic<RakNet::TimeUS> now_{0};
};

}  // namespace raknet_test
