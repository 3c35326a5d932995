// Time for the reliable-UDP layer: milliseconds and microseconds on one
// monotonic source. Every time-out of the layer (connection attempts, silent
// connections, unreliable send time-out, punch-through and proxy waits) reads
// this source, so a test can install a manual clock and step over seconds
// without sleeping.
#pragma once

#include <cstdint>

namespace RakNet {

using Time = std::uint64_t;    // milliseconds
using TimeMS = std::uint32_t;  // milliseconds, 32-bit
using TimeUS = std::uint64_t;  // microseconds

// Reads the current time in microseconds.
using TimeSourceFunction = TimeUS (*)();

Time GetTime();
TimeMS GetTimeMS();
TimeUS GetTimeUS();

// Replaces the process-wide time source; nullptr restores the monotonic clock.
void SetTimeSource(TimeSourceFunction source);

}  // namespace RakNet
