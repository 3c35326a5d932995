// The library's shared pseudo-random generator: one MT19937 for the whole
// process, seeded once at load from the time and the host name. It draws the
// HTTP request identifiers on the worker thread and the server order on the
// internal thread; every draw is serialised by the engine's lock.
#pragma once

#include <cstdint>

#include "VyxUtils/Source/records/Constants.h"

namespace zentra::common {

class RandomGenerator {
public:
    // A uniform draw in the closed range [low, high].
    static uint32_t Draw(uint32_t low, uint32_t high) {
        return vyx::SharedRandomEngine::DrawUniform(low, high);
    }
    static uint64_t Draw64(uint64_t low, uint64_t high) {
        return vyx::SharedRandomEngine::DrawUniform64(low, high);
    }
    static void Seed(uint32_t seed) { vyx::SharedRandomEngine::Seed(seed); }
};

}  // namespace zentra::common
