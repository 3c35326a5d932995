// Four-operator FM synthesis chip (eight channels, two timers, LFO, noise).
#pragma once

#include <cstdint>
#include <memory>

#include "Emulator/sound/SoundChip.h"

namespace emu {

class StateArchive;

struct YM2151Operator {
    int32_t phase = 0;
    int32_t frequency = 0;  // phase increment per sample
    int32_t dt1Value = 0;
    int32_t mul = 0;             // 1 for MUL 0, else MUL x 2
    int32_t dt1Index = 0;        // DT1 x 32
    int32_t dt2 = 0;             // detune-2 offset into the frequency table
    int32_t connect = 0;         // routing (derived, not saved)
    int32_t delayedConnect = 0;  // delayed-sample routing (derived, not saved)
    int32_t delayedValue = 0;
    int32_t feedbackShift = 0;     // 0 or FB + 6
    int32_t feedback[2] = {0, 0};  // current and previous outputs
    int32_t kc = 0;                // key code register value (octave and note)
    int32_t kcIndex = 0;           // fine index into the frequency table
    int32_t pms = 0;
    int32_t ams = 0;
    int32_t amMask = 0;
    int32_t state = 0;  // 4 attack, 3 decay, 2 sustain, 1 release, 0 off
    uint8_t attackShift = 0;
    uint8_t attackSelect = 0;
    int32_t tl = 0;         // total level x 8
    int32_t volume = 1023;  // envelope attenuation: 0 loudest, 1023 silent
    uint8_t decay1Shift = 0;
    uint8_t decay1Select = 0;
    int32_t d1l = 0;
    uint8_t decay2Shift = 0;
    uint8_t decay2Select = 0;
    uint8_t releaseShift = 0;
    uint8_t releaseSelect = 0;
    int32_t key = 0;       // bit 0 keyed by register 0x08, bit 1 by CSM
    int32_t keyScale = 0;  // 5 - KS
    int32_t ar = 0;
    int32_t d1r = 0;
    int32_t d2r = 0;
    int32_t rr = 0;
    int32_t reserved[2] = {0, 0};
};

struct YM2151State {
    YM2151Operator ops[32];  // indexed channel x 4 + slot
    int32_t pan[16] = {};    // left and right masks per channel
    int32_t egCounter = 0;
    int32_t egTimer = 0;
    int32_t egTimerStep = 0;
    int32_t egTimerOverflow = 0;
    int32_t lfoPhase = 0;
    int32_t lfoTimer = 0;
    int32_t lfoTimerStep = 0;
    int32_t lfoOverflow = 0;
    int32_t lfoCounter = 0;
    int32_t lfoCounterStep = 0;
    int32_t lfoAm = 0;
    int32_t lfoPm = 0;
    uint8_t lfoWaveform = 0;
    uint8_t amDepth = 0;
    uint8_t pmDepth = 0;
    uint8_t test = 0;
    uint8_t ct = 0;
    int32_t noise = 0;
    int32_t noiseRng = 0;
    int32_t noisePhase = 0;
    int32_t noisePeriod = 0;
    int32_t csmRequest = 0;
    int32_t irqEnable = 0;
    int32_t status = 0;
    uint8_t connection[8] = {};
    int32_t timerAIndex = 0;
    int32_t timerBIndex = 0;
    int32_t timerAPrevious = 0;
    int32_t timerBPrevious = 0;
    uint8_t timerARunning = 0;
    uint8_t timerBRunning = 0;
    int32_t timerACountdown = 0;
    int32_t timerBCountdown = 0;
};

class YM2151 : public SoundChip {
public:
    using IrqCallback = void (*)(void* context, int state);
    static constexpr int kClock = 3579545;
    static constexpr int kRate = 44100;
    static constexpr int kBlockSize = 3896;
    static constexpr int kQueueCapacity = 2048;

    YM2151();
    ~YM2151() override;

    void unusedSlot1(int) override {}
    void reset() override;
    uint8_t read(int offset) override;
    void write(int offset, int data) override;

    virtual void setIrqHandler(void* context, IrqCallback callback);
    // Moves queued samples into `out` and zero-fills the rest.
    virtual void update(int count, int16_t* out);
    virtual void unusedSlot10() {}
    // Runs `count` sample steps, each pushing one sample onto the shared queue.
    virtual void generate(int count);
    virtual int32_t saveState(uint8_t** cursor);
    virtual int32_t loadState(const uint8_t** cursor);
    // The same block through a bounded archive. load() leaves the chip
    // unchanged (returning false) when the block is short.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    const YM2151State& state() const { return *state_; }
    int addressLatch() const { return latch_; }
    // The phase increment per sample of the frequency table at `index`.
    int32_t frequencyTableEntry(int index) const;
    // Samples waiting in the queue shared by every chip.
    static std::size_t queuedSamples();

private:
    struct Tables;
    void writeRegister(int reg, int v);
    void keyOn(YM2151Operator& op, int source);
    void keyOff(YM2151Operator& op, int source);
    void refreshFrequency(YM2151Operator& op);
    void refreshRates(YM2151Operator& op);
    void setConnection(int channel, int algorithm);
    void raiseTimerFlag(int bit);
    void advanceEnvelopes();
    void advanceLfo();
    void sanitize(YM2151State& s);

    std::unique_ptr<YM2151State> state_;
    std::unique_ptr<Tables> chip_;
    void* irqContext_ = nullptr;
    IrqCallback irq_ = nullptr;
    int latch_ = 0;
};

}  // namespace emu
