// The 4-bit ADPCM decoding tables shared by the OKIM6295 and the MSM5205.
#pragma once

#include <array>
#include <cstdint>

namespace emu::adpcm {

constexpr int kSteps = 49;

// Difference for step index s (0..48) and nibble n (0..15).
int difference(int step, int nibble);
// Step-index adjustment by the low 3 bits of the nibble.
int indexShift(int nibble);

// One decoding step: signal += difference, clamped to 12 bits; step adjusted
// and clamped to 0..48.
inline void decode(int& signal, int& step, int nibble) {
    signal += difference(step, nibble);
    if (signal > 2047) signal = 2047;
    if (signal < -2048) signal = -2048;
    step += indexShift(nibble);
    if (step < 0) step = 0;
    if (step > kSteps - 1) step = kSteps - 1;
}

inline int clampStep(int step) {
    return step < 0 ? 0 : (step > kSteps - 1 ? kSteps - 1 : step);
}
inline int clampSignal(int s) {
    return s < -2048 ? -2048 : (s > 2047 ? 2047 : s);
}

}  // namespace emu::adpcm
