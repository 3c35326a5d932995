// Process-wide pieces the whole library shares below every other layer: the
// shared random engine, the host name and the per-thread name slot.
#pragma once

#include <cstdint>
#include <string>

#include "VyxUtils/Source/base/Time.h"

namespace vyx {

// The process-wide MT19937 generator, seeded once at load with
// MakeRandomSeed(). Draws come from several threads (the caller's, the
// internal thread and the HTTP worker), so each draw takes a lock.
class SharedRandomEngine {
public:
    static void Seed(std::uint32_t seed);
    // The next raw 32-bit output.
    static std::uint32_t Next();
    // A uniform draw in the closed range [low, high].
    static std::uint32_t DrawUniform(std::uint32_t low, std::uint32_t high);
    static std::uint64_t DrawUniform64(std::uint64_t low, std::uint64_t high);
};

// The 32-bit sum, over the first four characters of the host name (all of
// them when shorter), of each character taken as a signed 8-bit value and
// shifted left by its index.
std::uint32_t HostNameHash(const std::string& hostName);
// Low 32 bits of the current time in whole seconds, exclusive-or the hash of
// the host name.
std::uint32_t MakeRandomSeed();
std::uint32_t MakeRandomSeed(TimePoint now, const std::string& hostName);

// The machine's host name, or "U.N.K.N.O.W.N" when it cannot be read.
std::string GetHostName();
// Part of the connection manager's platform check: the operating system can
// cancel a socket's outstanding operations before closing it (always so here).
bool IsWindowsVistaOrLater();

// Stores a copy of `name` in the calling thread's name slot (freed when the
// thread ends).
void SetCurrentThreadName(const std::string& name);
// The calling thread's stored name, empty when none was set.
std::string GetCurrentThreadName();

}  // namespace vyx
