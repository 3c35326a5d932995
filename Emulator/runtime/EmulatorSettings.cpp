/*
 * Builds the process-wide settings record on first use, writes this product's values into it, and
 * fills the sample-source table slot by slot.
 */
#include "Emulator/runtime/EmulatorSettings.h"

#include <cmath>
#include <utility>

#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

EmulatorSettings& EmulatorSettings::instance() {
    static EmulatorSettings settings;
    return settings;
}

void EmulatorSettings::init() {
    sampleRate = 44100;
    reserved1 = 0;
    reserved2 = 3;
    flag = 1;
    autoFrameSkip = 0;
    frameSkip = 0;
}

SampleMixer::SampleMixer() : gain_(std::sqrt(2.0f)) {}

bool SampleMixer::addSource(SampleCallback callback, int volume) {
    if (count_ >= kMaxSources) {
        runtimeLog("SampleMixer: source table full (%d), source ignored", kMaxSources);
        return false;
    }
    callbacks_[static_cast<std::size_t>(count_)] = std::move(callback);
    volumes_[static_cast<std::size_t>(count_)] = volume;
    // Counting only after both slots are written keeps sourceCount from ever covering a slot
    // without its callback and volume.
    ++count_;
    return true;
}

}  // namespace emu
