// Four-voice ADPCM sample player with a command and status port.
#pragma once

#include <cstdint>

#include "Emulator/sound/SampleQueue.h"

struct SpeexResamplerState_;

namespace emu {

class StateArchive;

struct OKIM6295Voice {
    int32_t signal = 0;
    int32_t step = 0;
    int32_t playing = 0;
    int32_t base = 0;
    int32_t sample = 0;  // counts nibbles
    int32_t count = 0;
    uint8_t volume = 0;
};

struct OKIM6295State {
    int32_t clock = 1056000;
    OKIM6295Voice voices[4];
    int32_t pendingCommand = -1;
    int32_t reservedFlag = 0;
    int32_t reserved = 0;
    uint8_t pin7 = 1;
};

class OKIM6295 {
public:
    using RomReader = uint8_t (*)(void* user, uint32_t offset);
    static constexpr int kBlockSize = 100;

    OKIM6295();
    virtual ~OKIM6295();
    OKIM6295(const OKIM6295&) = delete;
    OKIM6295& operator=(const OKIM6295&) = delete;

    virtual void setRomReader(void* user, RomReader reader);
    virtual uint8_t readStatus();
    virtual void writeCommand(int value);
    virtual void reset();
    virtual void update(int16_t* out, int count);
    virtual void unusedSlot5(int) {}
    virtual void advance(int count);
    virtual int32_t saveState(uint8_t** cursor);
    virtual int32_t loadState(const uint8_t** cursor);
    virtual void clockVoices();
    // The same block through a bounded archive. load() leaves the chip
    // unchanged (returning false) when the block is short.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);
    // Brings every restored value that indexes a table or addresses the
    // sample ROM back into the range the chip itself produces.
    static bool checkRestored(OKIM6295State& s);

    const OKIM6295State& state() const { return state_; }
    int clockDivider() const { return divider_; }

private:
    uint8_t readRom(uint32_t offset) const {
        return reader_ != nullptr ? reader_(user_, offset) : 0;
    }
    void createResampler();

    int32_t clock_ = 1056000;
    int32_t sampleRate_ = 44100;
    int divider_ = 132;
    int64_t cycles_ = 0;
    int64_t cyclesAtLastStep_ = 0;
    void* user_ = nullptr;
    RomReader reader_ = nullptr;
    OKIM6295State state_;
    SampleQueue<2048> queue_;
    SpeexResamplerState_* resampler_ = nullptr;
};

}  // namespace emu
