/*
 * Builds the difference table once, on first use, and answers lookups into it and the step-shift
 * table. Nibbles are masked and steps clamped, so any int index stays inside both tables.
 */
#include "Emulator/sound/Adpcm.h"

#include <cmath>

namespace emu::adpcm {

namespace {

struct Tables {
    std::array<int, kSteps * 16> diff{};
    Tables() {
        for (int s = 0; s < kSteps; ++s) {
            const int a = static_cast<int>(std::floor(16.0 * std::pow(1.1, s)));
            for (int n = 0; n < 16; ++n) {
                // For step 0, a is 16, so nibble 5 gives 2 + 16 + 4 = 22, and nibble 13, with bit
                // 3 set, gives -22.
                const int magnitude =
                    a / 8 + ((n & 4) ? a : 0) + ((n & 2) ? a / 2 : 0) + ((n & 1) ? a / 4 : 0);
                diff[s * 16 + n] = (n & 8) ? -magnitude : magnitude;
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;  // built once per process
    return t;
}

constexpr std::array<int, 8> kIndexShift{-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int difference(int step, int nibble) {
    return tables().diff[clampStep(step) * 16 + (nibble & 15)];
}

int indexShift(int nibble) {
    return kIndexShift[nibble & 7];
}

}  // namespace emu::adpcm
