// Controls of the FMOD stand-in that the vendor's library does not have, for
// tests and benchmarks: run the mixer without an audio device and read its
// output directly.
#pragma once

#include <cstdint>
#include <span>

#include "platform/fmod/fmod.hpp"

namespace FMOD::standin {

// Output rate of the mixer, in frames per second.
inline constexpr int kOutputRate = 48000;

// When set before a system is initialised, that system opens no SDL audio
// device: its mixer runs only when mixOutput is called.
void setManualOutput(bool manual);

// Mixes the next frames of `system` into `out` (interleaved 16-bit stereo, so
// out.size() / 2 frames). Meant for systems with manual output.
FMOD_RESULT mixOutput(FMOD::System* system, std::span<int16_t> out);

// Frames the SDL device callback has mixed so far (0 with manual output).
uint64_t deviceFramesMixed(FMOD::System* system);

// Version that System::getVersion reports (FMOD_VERSION unless changed).
void setReportedVersion(unsigned int version);

}  // namespace FMOD::standin
