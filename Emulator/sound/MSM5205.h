// Single-voice ADPCM decoder driven by its VCLK, reset and select lines.
#pragma once

#include <cstdint>

#include "Emulator/sound/SampleQueue.h"

namespace emu {

class StateArchive;

struct MSM5205State {
    int32_t clock = 375000;
    int32_t sampleDivider = 0;
    int32_t timing1 = 0;
    int32_t timing2 = 0;
    int32_t data = 0;
    int32_t vclk = 0;
    int32_t resetLine = 0;
    int32_t prescaler = 0;
    int32_t bitWidth = 0;
    int32_t signal = 0;
    int32_t step = 0;
};

class MSM5205 {
public:
    // Called on every clock tick before decoding; it may store the next nibble
    // with setData().
    using DataRequest = void (*)(void* context, MSM5205& chip);

    struct Config {
        DataRequest dataRequest = nullptr;
        void* context = nullptr;
        int select = 0;  // the low 8 bits are written to the select port at reset
    };

    static constexpr int kControlVclk = 1;
    static constexpr int kControlReset = 2;
    static constexpr int kControlSelect = 3;
    static constexpr int kBlockSize = 64;

    explicit MSM5205(const Config& config);
    virtual ~MSM5205() = default;
    MSM5205(const MSM5205&) = delete;
    MSM5205& operator=(const MSM5205&) = delete;

    virtual int32_t saveState(uint8_t** cursor);
    virtual int32_t loadState(const uint8_t** cursor);
    // The same block through a bounded archive. load() leaves the chip
    // unchanged (returning false) when the block is short or invalid.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    void reset();
    void writeControl(int port, int value);
    void setData(int nibble) { state_.data = nibble; }
    // Copies queued samples (none in this system) and zero-fills the rest.
    void output(int count, int16_t* out) { queue_.drain(count, out); }

    const MSM5205State& state() const { return state_; }

private:
    struct Saved;
    Saved capture() const;
    static bool checkRestored(MSM5205State& s);
    void tick();

    Config config_;
    MSM5205State state_;
    int32_t clock_ = 375000;
    int32_t sampleRate_ = 44100;
    int32_t counter1_ = 0;
    int32_t counter2_ = 0;
    SampleQueue<2048> queue_;
};

}  // namespace emu
