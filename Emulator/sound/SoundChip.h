// Base of the sound chips that sit on a CPU's memory map.
#pragma once

#include <cstdint>

namespace emu {

class SoundChip {
public:
    SoundChip(int clock, int sampleRate) : clock_(clock), sampleRate_(sampleRate) {}
    virtual ~SoundChip() = default;
    SoundChip(const SoundChip&) = delete;
    SoundChip& operator=(const SoundChip&) = delete;

    virtual void unusedSlot1(int) = 0;
    virtual void reset() = 0;
    virtual uint8_t read(int offset) = 0;
    virtual void write(int offset, int data) = 0;
    virtual void unusedSlot5(int, int) {}
    // Clears the two counters; they have no other use.
    virtual void init();
    // The chip clock in Hz.
    virtual int clock() { return clock_; }

    int sampleRate() const { return sampleRate_; }
    int volume() const { return volume_; }

protected:
    uint32_t counter1_ = 0;
    uint32_t counter2_ = 0;
    int clock_;
    int sampleRate_;
    int volume_ = 100;
};

}  // namespace emu
