/*
 * Emulates an eight-channel, four-operator FM synthesizer that renders mono samples into one queue
 * shared by every instance. writeRegister receives bytes through write's address latch, or from
 * reset, and updates per-operator fields along with derived frequency and envelope-rate values.
 * Those values come from two table sets: one built once per process, one scaled by the chip's
 * clock and output rate. For each sample, generate steps the envelopes, mixes the channels by
 * their algorithms, advances phases with LFO pitch modulation, runs the timers, then steps the LFO
 * and noise. load repairs restored state through sanitize before installing it.
 */
#include "Emulator/sound/YM2151.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Emulator/sound/SampleQueue.h"
#include "Emulator/state/StateCursor.h"

namespace emu {

namespace {

// tl holds 13 blocks of 512 entries (256 fine steps times two signs), each block the previous one
// shifted right once; kTlTableSize is their total, 6656.
constexpr int kTlResolution = 256;
constexpr int kTlTableSize = 13 * 2 * kTlResolution;
constexpr int kSineSize = 1024;
// Eleven blocks of 768 entries; blocks 0, 9 and 10 are edge copies, so any index clamped to
// 0..8447 reads a filled entry.
constexpr int kFreqTableSize = 11 * 768;
// The largest kDt2 offset; sanitize keeps kcIndex at most 8447 - 608, so kcIndex + dt2 never
// passes the last freq entry.
constexpr int kMaxDt2 = 608;
// Attenuation at or above this is silent: operatorSample returns 0, sustain stops here and release
// ends in kOff.
constexpr int kEnvelopeQuiet = 1023;

// Ordered so that state > kRelease means a key-on phase is still running; keyOff and sanitize's
// 0..4 clamp rely on these values.
enum EnvelopeState { kOff = 0, kRelease = 1, kSustain = 2, kDecay = 3, kAttack = 4 };

// Tables that are the same for every chip.
struct SharedTables {
    std::array<int32_t, kTlTableSize> tl{};
    std::array<int32_t, kSineSize> sine{};
    std::array<int32_t, 16> d1l{};
    std::array<uint8_t, 19 * 8> increment{};
    std::array<uint8_t, 128> rateSelect{};
    std::array<uint8_t, 128> rateShift{};
    std::array<int32_t, 768> phaseIncrement{};
    std::array<uint8_t, 128> dt1{};

    // Halves n, rounding an odd value up: 5 gives 3, 4 gives 2.
    static int roundHalf(int n) { return (n & 1) ? (n >> 1) + 1 : n >> 1; }

    SharedTables() {
        for (int x = 0; x < kTlResolution; ++x) {
            // For x = 0: m is 65358, 65358 >> 4 is 4084, roundHalf gives 2042, and times 4 the
            // peak entry tl[0] is 8168, with tl[1] = -8168.
            const double m = std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0));
            const int n = roundHalf(static_cast<int>(m) >> 4) * 4;
            tl[2 * x] = n;
            tl[2 * x + 1] = -n;
            for (int i = 1; i <= 12; ++i) {
                // Block i holds the same magnitudes shifted right by i, so adding 512 to an index
                // halves the output: tl[512] is 4084.
                tl[2 * x + i * 2 * kTlResolution] = n >> i;
                tl[2 * x + 1 + i * 2 * kTlResolution] = -(n >> i);
            }
        }
        for (int i = 0; i < kSineSize; ++i) {
            const double m = std::sin((2 * i + 1) * M_PI / kSineSize);
            // Stores the attenuation of |sin| in 1/256ths of a doubling, rounded and doubled, with
            // the sign in bit 0, so the entry adds straight onto a tl index. i = 255 (sine nearly
            // 1) stores 0 and reads 8168, while i = 767 stores 1 and reads -8168.
            const double o = 8.0 * std::log2(1.0 / std::fabs(m)) * 32.0;
            const int n = roundHalf(static_cast<int>(2.0 * o));
            sine[i] = n * 2 + (m >= 0.0 ? 0 : 1);
        }
        // Sustain levels in envelope units; the last step jumps to 992 rather than 480, and
        // sanitize's 0..992 clamp matches it.
        for (int i = 0; i < 15; ++i) d1l[i] = i * 32;
        d1l[15] = 31 * 32;

        // Envelope increments: 8-step patterns; rows 0-3 for the slow rates,
        // then doubling groups, row 17 the instant attack and row 18 no change.
        const uint8_t patterns[19][8] = {
            {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
            {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
            {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
            {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
            {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8},
            {4, 8, 8, 8, 4, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {16, 16, 16, 16, 16, 16, 16, 16},
            {0, 0, 0, 0, 0, 0, 0, 0}};
        // Flattened, so that row r starts at r * 8 and an envelope step adds its 0-7 position.
        for (int r = 0; r < 19; ++r)
            for (int s = 0; s < 8; ++s) increment[r * 8 + s] = patterns[r][s];
        // Rates 0-127: 32 infinite-time entries, 64 real rates, 32 at the maximum.
        for (int i = 0; i < 128; ++i) {
            // Rates below 32 keep row 18 (all zero increments) and never move the envelope.
            int row = 18;
            int shift = 0;
            if (i >= 32 && i < 96) {
                const int r = i - 32;
                if (r < 48) {
                    // Rate 34 gives r = 2, which is row 2 with shift 11, stepping once every 2048
                    // counter ticks; rate 79 gives r = 47, which is row 3 with shift 0.
                    row = r & 3;
                    shift = 11 - (r >> 2);
                } else if (r < 60) {
                    // Rates 80-91 step on every tick through rows 4-15, whose increments grow from
                    // 1 to 8.
                    row = 4 + (r - 48);
                } else {
                    row = 16;
                }
            } else if (i >= 96) {
                row = 16;
            }
            // Stored pre-multiplied by 8, so rateSelect is the row's offset into increment.
            rateSelect[i] = static_cast<uint8_t>(row * 8);
            rateShift[i] = static_cast<uint8_t>(shift);
        }
        // One octave of phase increments, a 768-step equal-tempered scale.
        for (int i = 0; i < 768; ++i) {
            // Entry i is entry 0 times 2^(i/768), so the table spans one doubling; register 0x28
            // spaces key codes 64 entries apart, and register 0x30's 6-bit fraction picks within
            // them.
            phaseIncrement[i] =
                static_cast<int32_t>(std::lround(1299.0 * std::pow(2.0, i / 768.0)));
        }
        // Detune-1 offsets by level (0-3) and key code (0-31).
        const uint8_t detune[128] = {
            0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0,
            0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1, 1, 1, 1, 1,
            2,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,  8,  8, 8, 8, 1, 1,
            1,  1,  2,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7, 8, 8, 9, 10,
            11, 12, 13, 14, 16, 16, 16, 16, 2,  2,  2,  2,  2,  3,  3,  3,  4,  4, 4, 5, 5, 6,
            6,  7,  8,  8,  9,  10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22};
        std::copy(std::begin(detune), std::end(detune), dt1.begin());
    }
};

const SharedTables& shared() {
    static const SharedTables tables;
    return tables;
}

// The output queue shared by every chip.
SampleQueue<YM2151::kQueueCapacity>& sharedQueue() {
    static SampleQueue<YM2151::kQueueCapacity> queue;
    return queue;
}

constexpr std::array<int32_t, 4> kDt2{0, 384, 500, 608};
// Key-on bits of register 0x08 for slots 0, 1, 2, 3.
constexpr std::array<int, 4> kKeyBit{0x08, 0x20, 0x10, 0x40};

int32_t clampI32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Tables that depend on the chip's clock and output rate.
struct YM2151::Tables {
    // Per-output-sample phase increments for every key-code index, read by each operator at
    // kcIndex + dt2.
    std::vector<int32_t> freq = std::vector<int32_t>(kFreqTableSize);
    std::array<int32_t, 256> dt1{};
    std::array<int32_t, 1024> timerA{};
    std::array<int32_t, 256> timerB{};
    std::array<int32_t, 32> noise{};
    int32_t egTimerStep = 0;
    int32_t egTimerOverflow = 3 * 65536;
    int32_t lfoTimerStep = 0;

    Tables(double clock, double rate) {
        const SharedTables& s = shared();
        // mult is clock / 64 per output sample; the frequency, detune and noise tables below are
        // all scaled by it.
        const double mult = (clock / 64.0) / rate;
        for (int i = 0; i < 768; ++i) {
            // Block 3 holds the scaled increments with the low 6 bits cleared; each block below
            // shifts right and each above shifts left, so block o is block 3 times 2^(o-3).
            const int32_t base = static_cast<int32_t>(s.phaseIncrement[i] * 64.0 * mult) & ~63;
            freq[768 + i] = base >> 2;
            freq[2 * 768 + i] = base >> 1;
            freq[3 * 768 + i] = base;
            for (int o = 4; o <= 8; ++o) freq[o * 768 + i] = base << (o - 3);
        }
        // Blocks 0, 9 and 10 repeat the lowest and highest real entries, so an index pushed past
        // the edges by detune or pitch modulation reads an edge value.
        for (int i = 0; i < 768; ++i) {
            freq[i] = freq[768];
            freq[9 * 768 + i] = freq[9 * 768 - 1];
            freq[10 * 768 + i] = freq[9 * 768 - 1];
        }
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 32; ++k) {
                // 1024 / 1048576 * 65536 reduces to 64, so detune is scaled by 64 * mult like the
                // base increments and adds to a freq entry directly; rows 4-7 are rows 0-3
                // negated.
                const double v = s.dt1[j * 32 + k] * 1024.0 / 1048576.0 * mult * 65536.0;
                dt1[j * 32 + k] = static_cast<int32_t>(v);
                dt1[(j + 4) * 32 + k] = -static_cast<int32_t>(v);
            }
        }
        for (int i = 0; i < 1024; ++i) {
            // Periods in output samples in 16.16 fixed point; generate subtracts 65536 per sample
            // and reloads a countdown by adding its entry.
            timerA[i] = static_cast<int32_t>((1024 - i) * 64.0 / clock * rate * 65536.0);
        }
        for (int i = 0; i < 256; ++i) {
            timerB[i] = static_cast<int32_t>((256 - i) * 1024.0 / clock * rate * 65536.0);
        }
        for (int i = 0; i < 32; ++i) {
            const int j = i == 31 ? 30 : i;
            // Entry 31 reuses entry 30's divisor, 2 * 32, so the two fastest settings share a
            // period.
            noise[i] = static_cast<int32_t>(std::floor(65536.0 / ((32 - j) * 32.0)) * 64.0 * mult);
        }
        // Added to egTimer each sample; each egTimerOverflow (3 * 65536) of it is one
        // envelope-counter tick.
        egTimerStep = static_cast<int32_t>(1024.0 * clock / rate);
        // Added to lfoTimer each sample; lfoOverflow, set by register 0x18, divides it into LFO
        // steps.
        lfoTimerStep = static_cast<int32_t>(16.0 * clock / rate);
    }
};

YM2151::YM2151()
    : SoundChip(kClock, kRate),
      state_(std::make_unique<YM2151State>()),
      chip_(std::make_unique<Tables>(kClock, kRate)) {
    // Runs in the body, once both state_ and the clock-scaled tables exist, since reset reads
    // chip_'s noise, envelope and LFO fields.
    reset();
}

YM2151::~YM2151() = default;

std::size_t YM2151::queuedSamples() {
    // Counts samples queued by every YM2151, since the queue is process-wide.
    return sharedQueue().size();
}

int32_t YM2151::frequencyTableEntry(int index) const {
    // Out-of-range indices read the nearest edge entry.
    return chip_->freq[static_cast<std::size_t>(std::clamp(index, 0, kFreqTableSize - 1))];
}

void YM2151::setIrqHandler(void* context, IrqCallback callback) {
    irqContext_ = context;
    irq_ = callback;
}

void YM2151::reset() {
    YM2151State& s = *state_;
    // Fresh state, then each operator is silenced at full attenuation with key-code index 768, the
    // value register 0x28's formula gives for key code 0 and fraction 0.
    s = YM2151State{};
    for (auto& op : s.ops) {
        op = YM2151Operator{};
        op.volume = kEnvelopeQuiet;
        op.kcIndex = 768;
    }
    // Copied into the state so a save block carries them; sanitize takes the envelope overflow
    // from chip_ again on load.
    s.noisePeriod = chip_->noise[0];
    s.egTimerStep = chip_->egTimerStep;
    s.egTimerOverflow = chip_->egTimerOverflow;
    s.lfoTimerStep = chip_->lfoTimerStep;
    // Zero writes run the same refresh paths as a program's writes, so rates, frequencies, routing
    // and pan match zeroed registers. Registers below 0x20 other than 0x1B and 0x18 keep the fresh
    // state's values, so no key or timer change happens.
    writeRegister(0x1B, 0);
    writeRegister(0x18, 0);
    for (int r = 0x20; r < 0x100; ++r) writeRegister(r, 0);
    latch_ = 0;
    // Also drops samples queued by any other YM2151.
    sharedQueue().clear();
}

uint8_t YM2151::read(int offset) {
    // Odd offsets read the status flags (timer A in bit 0, timer B in bit 1); even offsets read
    // 0xFF.
    return (offset & 1) ? static_cast<uint8_t>(state_->status) : 0xFF;
}

void YM2151::write(int offset, int data) {
    data &= 0xFF;
    // Even offsets set the address latch and odd offsets write to the latched register; the latch
    // persists, so repeated data writes hit the same register.
    if (offset & 1) {
        writeRegister(latch_, data);
    } else {
        latch_ = data;
    }
}

void YM2151::raiseTimerFlag(int bit) {
    const int32_t before = state_->status;
    state_->status |= bit;
    // The callback gets 1 only when the first flag goes up; a second flag raised while one is
    // already set stays silent.
    if (before == 0 && irq_ != nullptr) irq_(irqContext_, 1);
}

void YM2151::refreshFrequency(YM2151Operator& op) {
    // The detune row (dt1Index, a multiple of 32) plus the key code's top five bits picks the
    // entry; & 0xFF keeps the sum inside the 256 entries.
    op.dt1Value =
        chip_->dt1[static_cast<std::size_t>((op.dt1Index + ((op.kc & 0x7F) >> 2)) & 0xFF)];
    const int index = std::clamp(op.kcIndex + op.dt2, 0, kFreqTableSize - 1);
    // mul holds twice the register multiplier (1 for 0), so after >> 1 a multiplier of 0 gives
    // half the increment and 3 gives 6f >> 1 = 3f.
    op.frequency = static_cast<int32_t>(
        (static_cast<int64_t>(chip_->freq[static_cast<std::size_t>(index)] + op.dt1Value) *
         op.mul) >>
        1);
}

void YM2151::refreshRates(YM2151Operator& op) {
    const SharedTables& s = shared();
    // Key scaling shifts the 7-bit key code right by 5 to 2, so key code 127 adds 3 to 31 to every
    // rate.
    const int ksr = (op.kc & 0x7F) >> op.keyScale;
    auto rate = [ksr](int base) { return std::clamp(base + ksr, 0, 127); };
    // A register rate of 31 (94), or a lower rate that key scaling pushes to 94, uses row 17,
    // whose increment 16 takes any volume to -1 and then to 0 in a single step.
    if (op.ar + ksr < 32 + 62) {
        op.attackShift = s.rateShift[rate(op.ar)];
        op.attackSelect = s.rateSelect[rate(op.ar)];
    } else {
        op.attackShift = 0;
        op.attackSelect = 17 * 8;
    }
    op.decay1Shift = s.rateShift[rate(op.d1r)];
    op.decay1Select = s.rateSelect[rate(op.d1r)];
    op.decay2Shift = s.rateShift[rate(op.d2r)];
    op.decay2Select = s.rateSelect[rate(op.d2r)];
    op.releaseShift = s.rateShift[rate(op.rr)];
    op.releaseSelect = s.rateSelect[rate(op.rr)];
}

void YM2151::keyOn(YM2151Operator& op, int source) {
    if (op.key == 0) {
        const SharedTables& s = shared();
        op.phase = 0;
        op.state = kAttack;
        // One attack step is taken at once, with the current envelope counter, so an instant
        // attack reaches full level before the first sample.
        const int inc = s.increment[op.attackSelect + ((state_->egCounter >> op.attackShift) & 7)];
        // ~volume is -volume - 1, so the step is proportional to the remaining attenuation: from
        // 1023 with increment 1 it drops by 64 to 959.
        op.volume += (~op.volume * inc) >> 4;
        if (op.volume <= 0) {
            op.volume = 0;
            op.state = kDecay;
        }
    }
    // key is a bitmask of sources, 1 from register 0x08 and 2 from CSM; only the first source to
    // arrive restarts the phase and envelope.
    op.key |= source;
}

void YM2151::keyOff(YM2151Operator& op, int source) {
    if (op.key == 0) return;
    op.key &= ~source;
    // Release starts only once no source holds the key, and never from kOff or from a release
    // already running.
    if (op.key == 0 && op.state > kRelease) op.state = kRelease;
}

void YM2151::setConnection(int channel, int algorithm) {
    state_->connection[channel] = static_cast<uint8_t>(algorithm & 7);
    // Which slots feed the channel output in each algorithm (bit per slot);
    // the others modulate. The routing fields record it per operator.
    static constexpr std::array<int, 8> kCarriers{0x8, 0x8, 0x8, 0x8, 0xC, 0xE, 0xE, 0xF};
    // op.connect marks the carriers per operator; channelOutput routes by connection[] itself, so
    // both are set together here.
    for (int slot = 0; slot < 4; ++slot) {
        YM2151Operator& op = state_->ops[channel * 4 + slot];
        op.connect = (kCarriers[static_cast<std::size_t>(algorithm & 7)] >> slot) & 1;
        op.delayedConnect = 0;
    }
}

void YM2151::writeRegister(int reg, int v) {
    YM2151State& s = *state_;
    reg &= 0xFF;
    v &= 0xFF;
    // Registers below 0x20 are global, 0x20-0x3F are per channel, and 0x40-0xFF are per operator.
    if (reg < 0x20) {
        switch (reg) {
            case 0x01:
                s.test = static_cast<uint8_t>(v);
                // Setting test bit 1 resets the LFO phase on this write.
                if (v & 2) s.lfoPhase = 0;
                break;
            case 0x08: {
                // The low 3 bits pick the channel; for example, 0x78 | channel keys all four
                // operators on, and the channel number alone keys them all off.
                const int channel = v & 7;
                for (int slot = 0; slot < 4; ++slot) {
                    YM2151Operator& op = s.ops[channel * 4 + slot];
                    if (v & kKeyBit[slot])
                        keyOn(op, 1);
                    else
                        keyOff(op, 1);
                }
                break;
            }
            case 0x0F:
                s.noise = v;
                // Bit 7 turns channel 7's last operator into noise; the low 5 bits choose the
                // noise period.
                s.noisePeriod = chip_->noise[v & 0x1F];
                break;
            case 0x10:
                // Timer A has a 10-bit index: register 0x10 sets its top 8 bits and 0x11 its low
                // 2.
                s.timerAIndex = (s.timerAIndex & 3) | (v << 2);
                break;
            case 0x11:
                s.timerAIndex = (s.timerAIndex & 0x3FC) | (v & 3);
                break;
            case 0x12:
                s.timerBIndex = v;
                break;
            case 0x14: {
                s.irqEnable = v;
                // Bits 4 and 5 reset flags 1 and 2. The interrupt is lowered only when the cleared
                // flag was the only one set, so status 3 written with 0x10 keeps flag 2 and the
                // line high.
                for (int flag : {1, 2}) {
                    if (!(v & (flag << 4))) continue;
                    const int32_t before = s.status;
                    s.status &= ~flag;
                    if (before == flag && irq_ != nullptr) irq_(irqContext_, 0);
                }
                // Bit 1 runs timer B and bit 0 timer A. A timer is loaded only when it starts, so
                // rewriting a running timer's bit keeps its countdown, and clearing the bit stops
                // it.
                if (v & 2) {
                    if (!s.timerBRunning) {
                        s.timerBRunning = 1;
                        s.timerBCountdown =
                            chip_->timerB[static_cast<std::size_t>(s.timerBIndex & 0xFF)];
                    }
                } else {
                    s.timerBRunning = 0;
                }
                if (v & 1) {
                    if (!s.timerARunning) {
                        s.timerARunning = 1;
                        s.timerACountdown =
                            chip_->timerA[static_cast<std::size_t>(s.timerAIndex & 0x3FF)];
                    }
                } else {
                    s.timerARunning = 0;
                }
                break;
            }
            case 0x18:
                // A counter step of 16-31 is added to a 4-bit fraction on each LFO tick, so a step
                // of 24 moves the phase by 1, then 2, averaging 1.5.
                s.lfoCounterStep = 16 + (v & 15);
                // Bits 4-7 halve the tick period per step: 0 gives 2^18 * 1024 and 15 gives 8 *
                // 1024, the bounds sanitize keeps.
                s.lfoOverflow = (1 << (18 - (v >> 4))) * 1024;
                break;
            case 0x19:
                // Bit 7 chooses which depth the low 7 bits set.
                if (v & 0x80)
                    s.pmDepth = static_cast<uint8_t>(v & 0x7F);
                else
                    s.amDepth = static_cast<uint8_t>(v & 0x7F);
                break;
            case 0x1B:
                s.lfoWaveform = static_cast<uint8_t>(v & 3);
                s.ct = static_cast<uint8_t>(v >> 6);
                break;
            default:
                break;
        }
        return;
    }

    if (reg < 0x40) {
        const int channel = reg & 7;
        switch (reg & 0x38) {
            case 0x20: {
                const int fb = (v >> 3) & 7;
                // A feedback level of 1-7 becomes shift 7-13 on operator 0's self-modulation;
                // level 0 turns it off.
                s.ops[channel * 4].feedbackShift = fb ? fb + 6 : 0;
                // Each pan entry is an all-ones or zero mask that generate ANDs with the channel's
                // output.
                s.pan[channel * 2] = (v & 0x40) ? ~0 : 0;      // left
                s.pan[channel * 2 + 1] = (v & 0x80) ? ~0 : 0;  // right
                setConnection(channel, v & 7);
                break;
            }
            case 0x28: {
                const int kc = v & 0x7F;  // the chip's key code has 7 bits
                YM2151Operator& first = s.ops[channel * 4];
                // Only a changed key code recomputes; the fraction is carried over from operator
                // 0, and rates are refreshed too because key scaling reads kc.
                if (kc != first.kc) {
                    // kc - (kc >> 2) maps each 16 key codes onto 12 steps of 64 entries, offset by
                    // 12 so that key code 0 lands at 768; key code 32 gives (32 - 8 + 12) * 64 =
                    // 2304, the start of block 3.
                    const int index = (kc - (kc >> 2) + 12) * 64 + (first.kcIndex & 63);
                    for (int slot = 0; slot < 4; ++slot) {
                        YM2151Operator& op = s.ops[channel * 4 + slot];
                        op.kc = kc;
                        op.kcIndex = index;
                        refreshFrequency(op);
                        refreshRates(op);
                    }
                }
                break;
            }
            case 0x30: {
                const int fraction = v >> 2;
                YM2151Operator& first = s.ops[channel * 4];
                // Only operator 0 is compared; a change rewrites the low 6 bits and frequency of
                // all four operators.
                if (fraction != (first.kcIndex & 63)) {
                    for (int slot = 0; slot < 4; ++slot) {
                        YM2151Operator& op = s.ops[channel * 4 + slot];
                        op.kcIndex = (op.kcIndex & ~63) | fraction;
                        refreshFrequency(op);
                    }
                }
                break;
            }
            case 0x38:
                for (int slot = 0; slot < 4; ++slot) {
                    YM2151Operator& op = s.ops[channel * 4 + slot];
                    op.pms = (v >> 4) & 7;
                    op.ams = v & 3;
                }
                break;
            default:
                break;
        }
        return;
    }

    // Per-operator registers: operator number slot x 8 + channel.
    const int slot = (reg >> 3) & 3;
    const int channel = reg & 7;
    YM2151Operator& op = s.ops[channel * 4 + slot];
    // Register rates 1-31 map to 34-94 in the 0-127 rate space, and 0 maps to rate 0, which never
    // moves the envelope.
    auto rateOf = [](int x) { return x ? 32 + 2 * x : 0; };
    switch (reg & 0xE0) {
        case 0x40:
            // Bits 4-6 select a 32-entry detune row; rows 0-3 are positive and rows 4-7 are the
            // same values negated.
            op.dt1Index = (v & 0x70) << 1;
            op.mul = (v & 15) ? 2 * (v & 15) : 1;
            refreshFrequency(op);
            break;
        case 0x60:
            // Each total-level step is 8 envelope units, so 127 gives 1016.
            op.tl = (v & 0x7F) << 3;
            break;
        case 0x80:
            // Bits 6-7 pick the key-scale shift: 0 gives 5 and 3 gives 2.
            op.keyScale = 5 - (v >> 6);
            op.ar = rateOf(v & 31);
            refreshRates(op);
            break;
        case 0xA0:
            op.amMask = (v & 0x80) ? ~0 : 0;
            op.d1r = rateOf(v & 31);
            refreshRates(op);
            break;
        case 0xC0: {
            const int dt2 = kDt2[static_cast<std::size_t>(v >> 6)];
            // Only a changed detune-2 recomputes the frequency.
            if (dt2 != op.dt2) {
                op.dt2 = dt2;
                refreshFrequency(op);
            }
            op.d2r = rateOf(v & 31);
            refreshRates(op);
            break;
        }
        case 0xE0:
            op.d1l = shared().d1l[static_cast<std::size_t>(v >> 4)];
            // Release 0 maps to rate 34 and release 15 to rate 94.
            op.rr = 34 + 4 * (v & 15);
            refreshRates(op);
            break;
        default:
            break;
    }
}

void YM2151::advanceEnvelopes() {
    YM2151State& s = *state_;
    const SharedTables& t = shared();
    // Each overflow is one envelope-counter tick, and several ticks can fall within one sample.
    s.egTimer += s.egTimerStep;
    while (s.egTimer >= s.egTimerOverflow) {
        s.egTimer -= s.egTimerOverflow;
        // Free-running: wraps at the top of its 32 bits.
        s.egCounter = static_cast<int32_t>(static_cast<uint32_t>(s.egCounter) + 1u);
        for (auto& op : s.ops) {
            // An operator steps only when the counter's low shift bits are zero: shift 11 steps
            // once per 2048 ticks, and shift 0 steps on every tick.
            auto due = [&](uint8_t shift) { return (s.egCounter & ((1 << shift) - 1)) == 0; };
            auto inc = [&](uint8_t select, uint8_t shift) {
                // The counter's next three bits pick the position within the row's 8-step pattern.
                return static_cast<int>(t.increment[select + ((s.egCounter >> shift) & 7)]);
            };
            switch (op.state) {
                case kAttack:
                    if (due(op.attackShift)) {
                        op.volume += (~op.volume * inc(op.attackSelect, op.attackShift)) >> 4;
                        if (op.volume <= 0) {
                            op.volume = 0;
                            op.state = kDecay;
                        }
                    }
                    break;
                case kDecay:
                    if (due(op.decay1Shift)) {
                        op.volume += inc(op.decay1Select, op.decay1Shift);
                        // The step that crosses d1l is kept, so volume can pass d1l by up to one
                        // increment before sustain takes over.
                        if (op.volume >= op.d1l) op.state = kSustain;
                    }
                    break;
                case kSustain:
                    if (due(op.decay2Shift)) {
                        op.volume += inc(op.decay2Select, op.decay2Shift);
                        // Sustain keeps rising at the second decay rate until silence, and stays
                        // in kSustain while the key is held.
                        if (op.volume > kEnvelopeQuiet) op.volume = kEnvelopeQuiet;
                    }
                    break;
                case kRelease:
                    if (due(op.releaseShift)) {
                        op.volume += inc(op.releaseSelect, op.releaseShift);
                        if (op.volume >= kEnvelopeQuiet) {
                            op.volume = kEnvelopeQuiet;
                            // Release ends at full attenuation in kOff, which no longer advances.
                            op.state = kOff;
                        }
                    }
                    break;
                default:
                    break;
            }
        }
    }
}

void YM2151::advanceLfo() {
    YM2151State& s = *state_;
    s.lfoTimer += s.lfoTimerStep;
    while (s.lfoTimer >= s.lfoOverflow) {
        s.lfoTimer -= s.lfoOverflow;
        s.lfoCounter += s.lfoCounterStep;
        // Only whole steps (counter >> 4) move the 8-bit phase; the remainder carries over in the
        // 4-bit counter.
        s.lfoPhase = (s.lfoPhase + (s.lfoCounter >> 4)) & 0xFF;
        s.lfoCounter &= 15;
    }
    const int p = s.lfoPhase;
    int am = 0;
    int pm = 0;
    switch (s.lfoWaveform) {
        case 0:  // saw
            // am runs 0-255, where more means more attenuation; pm is signed, -128 to 127.
            am = 255 - p;
            pm = p < 128 ? p : p - 256;
            break;
        case 1:  // square
            am = p < 128 ? 255 : 0;
            pm = p < 128 ? 127 : -128;
            break;
        case 2:  // triangle
            am = p < 128 ? 255 - p * 2 : (p - 128) * 2;
            // Triangle pm rises 0-126 over the first quarter, falls from 127 to -127 over the
            // middle half, then rises from -128 to -2.
            pm = p < 64 ? p * 2 : (p < 192 ? 255 - p * 2 : p * 2 - 512);
            break;
        default:  // noise
            // The noise waveform reads the noise register's low 8 bits, so it changes at the noise
            // rate.
            am = s.noiseRng & 0xFF;
            pm = am - 128;
            break;
    }
    // Each depth scales by depth / 128: depth 64 takes am 255 to 127. The results are read by the
    // next sample's output and phase steps.
    s.lfoAm = am * s.amDepth / 128;
    s.lfoPm = pm * s.pmDepth / 128;
}

namespace {

// What every operator output of one sample reads besides the operator: the
// tables and the LFO's amplitude modulation. Fetched once per call of
// generate (the LFO's once per sample), so an operator costs no call and no
// look-up of them.
struct SampleInputs {
    const SharedTables& tables;
    int32_t lfoAm;
};

// The output of one operator for a phase modulation (the chip's sine and
// attenuation tables). Inline: it runs up to 32 times per sample.
[[gnu::always_inline]] inline int32_t operatorSample(const SampleInputs& in,
                                                     const YM2151Operator& op, int32_t modulation) {
    int env = op.volume + op.tl;
    // AM adds lfoAm shifted left by ams - 1 (0 to 2), only when the operator's AM mask is set.
    if (op.ams != 0) env += (in.lfoAm << (op.ams - 1)) & op.amMask;
    if (env >= kEnvelopeQuiet) return 0;
    const uint32_t phase = static_cast<uint32_t>(op.phase) + static_cast<uint32_t>(modulation);
    // Phase bits 16-25 pick the sine entry. env << 3 turns each 64 envelope units into one
    // 512-entry tl block, so env 0 at the sine peak reads 8168 and env 64 reads 4084.
    const int p = (env << 3) + in.tables.sine[(phase >> 16) & (kSineSize - 1)];
    // Past the 13th block the output is below the table's range and counts as 0.
    if (p >= kTlTableSize) return 0;
    return in.tables.tl[static_cast<std::size_t>(p)];
}

// One channel's sample: its four operators routed by its algorithm; channel
// 7's last operator is noise while the noise bit is set.
[[gnu::always_inline]] inline int32_t channelOutput(YM2151State& s, const SampleInputs& in,
                                                    int channel) {
    auto operatorOutput = [&in](const YM2151Operator& op, int32_t modulation) {
        return operatorSample(in, op, modulation);
    };
    YM2151Operator* ops = &s.ops[channel * 4];
    YM2151Operator& m1 = ops[0];
    YM2151Operator& m2 = ops[1];
    YM2151Operator& c1 = ops[2];
    YM2151Operator& c2 = ops[3];

    // Operator 0 is modulated by the sum of its last two outputs times 2^feedbackShift; the
    // history shifts after every sample, even with feedback off.
    const int32_t fbSum = m1.feedback[0] + m1.feedback[1];
    const int32_t m1Out =
        operatorOutput(m1, m1.feedbackShift ? fbSum * (1 << m1.feedbackShift) : 0);
    m1.feedback[0] = m1.feedback[1];
    m1.feedback[1] = m1Out;

    // mod scales an output by 2^15 into phase units, the same units as op.phase, whose bits 16-25
    // index the sine.
    auto mod = [](int32_t x) { return x * (1 << 15); };
    auto last = [&](int32_t modulation) -> int32_t {
        // Noise replaces the last operator's sine with a fixed-amplitude square that follows the
        // noise bit, ignoring modulation and AM.
        if (channel == 7 && (s.noise & 0x80)) {
            const int p = (c2.volume + c2.tl) << 3;
            if (p >= kTlTableSize) return 0;
            const int32_t amp = in.tables.tl[static_cast<std::size_t>(p)];
            return (s.noiseRng & 1) ? amp : -amp;
        }
        return operatorOutput(c2, modulation);
    };

    // ops 0-3 are m1, m2, c1, c2: algorithm 0 chains m1, c1, m2 and c2. Algorithms 0-3 end in one
    // carrier, 4 has two, 5 and 6 have three, and 7 sums all four, matching kCarriers in
    // setConnection.
    switch (s.connection[channel] & 7) {
        case 0: {
            const int32_t a = operatorOutput(c1, mod(m1Out));
            const int32_t b = operatorOutput(m2, mod(a));
            return last(mod(b));
        }
        case 1: {
            const int32_t a = operatorOutput(c1, 0);
            const int32_t b = operatorOutput(m2, mod(m1Out + a));
            return last(mod(b));
        }
        case 2: {
            const int32_t a = operatorOutput(c1, 0);
            const int32_t b = operatorOutput(m2, mod(a));
            return last(mod(m1Out + b));
        }
        case 3: {
            const int32_t a = operatorOutput(c1, mod(m1Out));
            const int32_t b = operatorOutput(m2, 0);
            return last(mod(a + b));
        }
        case 4: {
            const int32_t a = operatorOutput(c1, mod(m1Out));
            const int32_t b = operatorOutput(m2, 0);
            return a + last(mod(b));
        }
        case 5:
            return operatorOutput(c1, mod(m1Out)) + operatorOutput(m2, mod(m1Out)) +
                   last(mod(m1Out));
        case 6:
            return operatorOutput(c1, mod(m1Out)) + operatorOutput(m2, 0) + last(0);
        default:
            return m1Out + operatorOutput(c1, 0) + operatorOutput(m2, 0) + last(0);
    }
}

}  // namespace

void YM2151::generate(int count) {
    if (count < 1) return;
    YM2151State& s = *state_;
    const SharedTables& tables = shared();
    // Timer B counts down count * 65536 once, before the samples, so it can fire at most once per
    // call.
    if (s.timerBRunning) {
        s.timerBCountdown =
            clampI32(static_cast<int64_t>(s.timerBCountdown) - int64_t{count} * 65536);
        if (s.timerBCountdown <= 0) {
            s.timerBCountdown =
                clampI32(int64_t{s.timerBCountdown} +
                         chip_->timerB[static_cast<std::size_t>(s.timerBIndex & 0xFF)]);
            // Flag 2 is raised only when register 0x14 bit 3 allows it; the reload happens either
            // way.
            if (s.irqEnable & 0x08) raiseTimerFlag(2);
        }
    }

    for (int n = 0; n < count; ++n) {
        // A CSM key-on from the previous sample's timer A overflow is released before this
        // sample's envelopes step.
        if (s.csmRequest) {
            for (auto& op : s.ops) keyOff(op, 2);
            s.csmRequest = 0;
        }
        advanceEnvelopes();

        int64_t left = 0;
        int64_t right = 0;
        // lfoAm comes from the previous sample's advanceLfo; the LFO steps only at the end of this
        // loop.
        const SampleInputs inputs{tables, s.lfoAm};
        for (int ch = 0; ch < 8; ++ch) {
            const int32_t out = channelOutput(s, inputs, ch);
            left += out & s.pan[ch * 2];
            right += out & s.pan[ch * 2 + 1];
        }
        left = std::clamp<int64_t>(left, -32768, 32767);
        right = std::clamp<int64_t>(right, -32768, 32767);
        // Left and right are clamped separately and pushed as their average, so a channel panned
        // to one side sounds at half level.
        sharedQueue().push(static_cast<int16_t>((left + right) / 2));

        // Phases advance after the sample, with the LFO's pitch modulation.
        for (auto& op : s.ops) {
            int32_t step = op.frequency;
            if (op.pms != 0 && s.lfoPm != 0) {
                // With pms 7 the full lfoPm (-128 to 127 entries) offsets the index; each lower
                // pms halves the offset, down to lfoPm >> 6 at pms 1.
                const int offset = s.lfoPm >> (7 - op.pms);
                const int index = std::clamp(op.kcIndex + op.dt2 + offset, 0, kFreqTableSize - 1);
                // Same formula as refreshFrequency, used for this step only; op.frequency is left
                // unchanged.
                step = static_cast<int32_t>(
                    (static_cast<int64_t>(chip_->freq[static_cast<std::size_t>(index)] +
                                          op.dt1Value) *
                     op.mul) >>
                    1);
            }
            op.phase =
                static_cast<int32_t>(static_cast<uint32_t>(op.phase) + static_cast<uint32_t>(step));
        }

        if (s.timerARunning) {
            // Timer A subtracts 65536 per sample, so it fires in the sample in which its period
            // runs out.
            s.timerACountdown = clampI32(int64_t{s.timerACountdown} - 65536);
            if (s.timerACountdown <= 0) {
                s.timerACountdown =
                    clampI32(int64_t{s.timerACountdown} +
                             chip_->timerA[static_cast<std::size_t>(s.timerAIndex & 0x3FF)]);
                if (s.irqEnable & 0x04) raiseTimerFlag(1);
                // CSM (enable bit 7) keys every operator on with source 2, and the next sample
                // keys them off again.
                if (s.irqEnable & 0x80) {
                    for (auto& op : s.ops) keyOn(op, 2);
                    s.csmRequest = 1;
                }
            }
        }

        advanceLfo();
        s.noisePhase += s.noisePeriod;
        while (s.noisePhase >= 65536) {
            s.noisePhase -= 65536;
            // Feedback is the XNOR of bits 0 and 3, shifted into bit 16 of a 17-bit register, so a
            // zero register still moves: 0 becomes 0x10000.
            const int bit = ((s.noiseRng ^ (s.noiseRng >> 3)) & 1) ^ 1;
            s.noiseRng = ((s.noiseRng >> 1) | (bit << 16)) & 0x1FFFF;
        }
    }
}

void YM2151::update(int count, int16_t* out) {
    sharedQueue().drain(count, out);
}

namespace {
// Operators in register order: slot 0 of channels 0-7, then slot 1, ...
template <typename Fn>
void forEachInRegisterOrder(YM2151State& s, Fn fn) {
    // Visits ops[ch * 4 + slot] slot-major, the order in which registers 0x40-0xFF number the
    // operators.
    for (int slot = 0; slot < 4; ++slot)
        for (int ch = 0; ch < 8; ++ch) fn(s.ops[ch * 4 + slot]);
}
}  // namespace

namespace {
// The save block, one field list for both directions. The address latch is
// kept outside the state record and passed in.
struct YM2151Block {
    YM2151State state;
    int32_t latch;
};

// This order is the block layout for both save and load. feedback[1] comes before feedback[0], and
// moving any field changes how every block is read.
void describeBlock(StateArchive& ar, YM2151Block& b) {
    YM2151State& s = b.state;
    forEachInRegisterOrder(s, [&](YM2151Operator& op) {
        for (int32_t* f : {&op.phase,       &op.frequency,   &op.dt1Value,     &op.mul,
                           &op.dt1Index,    &op.dt2,         &op.delayedValue, &op.feedbackShift,
                           &op.feedback[1], &op.feedback[0], &op.kc,           &op.kcIndex,
                           &op.pms,         &op.ams,         &op.amMask,       &op.state,
                           &op.tl,          &op.d1l,         &op.volume,       &op.key,
                           &op.keyScale,    &op.ar,          &op.d1r,          &op.d2r,
                           &op.rr,          &op.reserved[0], &op.reserved[1]}) {
            ar.field(*f);
        }
        for (uint8_t* f :
             {&op.attackShift, &op.attackSelect, &op.decay1Shift, &op.decay1Select, &op.decay2Shift,
              &op.decay2Select, &op.releaseShift, &op.releaseSelect}) {
            ar.field(*f);
        }
    });
    ar.field(s.pan);
    for (int32_t* f : {&s.egCounter,       &s.egTimer,        &s.egTimerStep,    &s.egTimerOverflow,
                       &s.lfoPhase,        &s.lfoTimer,       &s.lfoTimerStep,   &s.lfoOverflow,
                       &s.lfoCounter,      &s.lfoCounterStep, &s.lfoAm,          &s.lfoPm,
                       &s.noise,           &s.noiseRng,       &s.noisePhase,     &s.noisePeriod,
                       &s.csmRequest,      &s.irqEnable,      &s.status,         &s.timerAIndex,
                       &s.timerBIndex,     &s.timerAPrevious, &s.timerBPrevious, &s.timerACountdown,
                       &s.timerBCountdown, &b.latch}) {
        ar.field(*f);
    }
    for (uint8_t* f :
         {&s.lfoWaveform, &s.amDepth, &s.pmDepth, &s.test, &s.timerARunning, &s.timerBRunning}) {
        ar.field(*f);
    }
    ar.field(s.connection);
    ar.field(s.ct);
}
}  // namespace

bool YM2151::save(StateArchive& ar) {
    // The address latch lives outside the state, so it travels in the block beside a copy of the
    // state.
    YM2151Block b{*state_, latch_};
    return saveBlock(ar, b, describeBlock);
}

bool YM2151::load(StateArchive& ar) {
    // Decoded into a separate copy; state_ and latch_ are assigned only after loadCheckedBlock
    // succeeds.
    auto b = std::make_unique<YM2151Block>(YM2151Block{*state_, latch_});
    if (!loadCheckedBlock(ar, *b, describeBlock, [this](YM2151Block& next) {
            // This check never rejects a block: sanitize repairs the state and the latch is cut to
            // 8 bits, so a false result comes from loadCheckedBlock itself.
            sanitize(next.state);
            next.latch &= 0xFF;
            return true;
        })) {
        return false;
    }
    *state_ = b->state;
    latch_ = b->latch;
    return true;
}

int32_t YM2151::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t YM2151::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kBlockSize, [this](StateArchive& ar) { return load(ar); });
}

// Brings every restored value that becomes a table index, a shift or a loop
// bound back into the range the chip itself can produce, so that a corrupt
// or foreign block cannot make the generator read outside its tables or spin.
void YM2151::sanitize(YM2151State& s) {
    // Rates are clamped to 0-96, which covers every register value (at most 94); refreshRates
    // still clamps rate plus key scaling to 127.
    auto rate = [](int32_t v) { return std::clamp(v, 0, 96); };
    // Caps each shift at 11, the largest rateShift, which keeps 1 << shift small.
    auto shiftOk = [](uint8_t v) { return static_cast<uint8_t>(std::min<int>(v, 11)); };
    // Cuts each select to a multiple of 8, at most 144, so select + 7 stays below the 152
    // increment entries.
    auto selectOk = [](uint8_t v) { return static_cast<uint8_t>(std::min<int>(v & ~7, 18 * 8)); };
    for (auto& op : s.ops) {
        op.kc &= 0x7F;
        // kcIndex + dt2 then stays at most 7839 + 608 = 8447, the last freq entry.
        op.kcIndex = std::clamp(op.kcIndex, 0, kFreqTableSize - 1 - kMaxDt2);
        op.dt2 = std::clamp(op.dt2, 0, kMaxDt2);
        op.dt1Index &= 0xE0;
        op.mul = std::clamp(op.mul, 1, 30);
        // Matches register 0x20's results: either 0 or 7-13.
        op.feedbackShift = op.feedbackShift == 0 ? 0 : std::clamp(op.feedbackShift, 7, 13);
        op.pms &= 7;
        op.ams &= 3;
        op.state = std::clamp(op.state, 0, 4);
        op.tl = std::clamp(op.tl, 0, 127 << 3);
        op.d1l = std::clamp(op.d1l, 0, 31 * 32);
        op.volume = std::clamp(op.volume, 0, kEnvelopeQuiet);
        op.keyScale = std::clamp(op.keyScale, 2, 5);
        op.ar = rate(op.ar);
        op.d1r = rate(op.d1r);
        op.d2r = rate(op.d2r);
        op.rr = rate(op.rr);
        op.attackShift = shiftOk(op.attackShift);
        op.decay1Shift = shiftOk(op.decay1Shift);
        op.decay2Shift = shiftOk(op.decay2Shift);
        op.releaseShift = shiftOk(op.releaseShift);
        op.attackSelect = selectOk(op.attackSelect);
        op.decay1Select = selectOk(op.decay1Select);
        op.decay2Select = selectOk(op.decay2Select);
        op.releaseSelect = selectOk(op.releaseSelect);
        // With outputs bounded by 32768 in magnitude, fbSum * 2^13 stays within 2^29.
        op.feedback[0] = std::clamp(op.feedback[0], -32768, 32767);
        op.feedback[1] = std::clamp(op.feedback[1], -32768, 32767);
        // The frequency and detune value are rebuilt from the clamped indices rather than trusted
        // as saved.
        refreshFrequency(op);  // derived from the indices above
    }
    // The timers' overflows and steps bound the inner loops of a sample step.
    s.egTimerOverflow = chip_->egTimerOverflow;
    // egTimer at most one overflow, plus a step of at most eight overflows, gives at most 9
    // counter ticks per sample.
    s.egTimerStep = std::clamp(s.egTimerStep, 0, 8 * s.egTimerOverflow);
    s.egTimer = std::clamp(s.egTimer, 0, s.egTimerOverflow);
    // lfoTimer at most one overflow, plus a step of at most 65536, gives at most 9 LFO ticks per
    // sample at the smallest overflow, 8192.
    s.lfoOverflow = std::clamp(s.lfoOverflow, 8 * 1024, (1 << 18) * 1024);
    s.lfoTimerStep = std::clamp(s.lfoTimerStep, 0, 65536);
    s.lfoTimer = std::clamp(s.lfoTimer, 0, s.lfoOverflow);
    s.lfoCounterStep = std::clamp(s.lfoCounterStep, 0, 31);
    s.lfoCounter &= 15;
    s.lfoPhase &= 0xFF;
    s.lfoAm = std::clamp(s.lfoAm, 0, 255);
    // Both match the ranges advanceLfo can produce.
    s.lfoPm = std::clamp(s.lfoPm, -128, 127);
    s.lfoWaveform &= 3;
    s.amDepth &= 0x7F;
    s.pmDepth &= 0x7F;
    s.noiseRng &= 0x1FFFF;
    // noisePhase below 65536, plus a period of at most 4 * 65536, shifts the noise register at
    // most 4 times per sample.
    s.noisePeriod = std::clamp(s.noisePeriod, 0, 4 * 65536);
    s.noisePhase = std::clamp(s.noisePhase, 0, 65535);
    s.timerAIndex &= 0x3FF;
    s.timerBIndex &= 0xFF;
    // Only the two timer flags exist, in bits 0 and 1.
    s.status &= 3;
    for (uint8_t& c : s.connection) c &= 7;
}

}  // namespace emu
