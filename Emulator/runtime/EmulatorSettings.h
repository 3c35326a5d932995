// Process-wide emulator settings and the table of sound-chip sample sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace emu {

// The record from which the host takes the sample rate passed to a board's
// boot. init writes the values of this product; only sampleRate is read.
struct EmulatorSettings {
    int sampleRate = 0;
    int reserved1 = 0;
    int reserved2 = 0;
    uint8_t flag = 0;
    uint8_t autoFrameSkip = 0;
    int frameSkip = 0;

    static EmulatorSettings& instance();
    void init();
};

// Writes count signed 16-bit samples to out: a chip's update operation bound
// to the chip object.
using SampleCallback = std::function<void(int count, int16_t* out)>;

// The sources that a board registers at boot, each with a 16.16 volume
// (0x10000 is 1.0). Nothing mixes them: the game's sound comes from recorded
// files.
class SampleMixer {
public:
    static constexpr int kMaxSources = 16;

    SampleMixer();

    // Moves the callback into the next free slot with its volume. A source
    // beyond the sixteenth is refused (false) instead of overrunning the table.
    bool addSource(SampleCallback callback, int volume);

    int sourceCount() const { return count_; }
    int volume(int index) const { return volumes_.at(static_cast<std::size_t>(index)); }
    const SampleCallback& source(int index) const {
        return callbacks_.at(static_cast<std::size_t>(index));
    }
    float gain() const { return gain_; }

private:
    int count_ = 0;
    std::array<int, kMaxSources> volumes_{};
    std::array<SampleCallback, kMaxSources> callbacks_;
    float gain_;
};

}  // namespace emu
