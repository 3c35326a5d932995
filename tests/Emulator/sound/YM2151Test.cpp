#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/sound/YM2151.h"
#include "tests/support/CaseNames.h"

namespace emu {
namespace {

struct IrqLog {
    std::vector<int> states;
    static void callback(void* ctx, int state) {
        static_cast<IrqLog*>(ctx)->states.push_back(state);
    }
};

void writeReg(YM2151& chip, int reg, int value) {
    chip.write(0, reg);
    chip.write(1, value);
}

// Where the chip-wide words of the block start: after the 32 operators' 116
// bytes and 16 more words; the envelope counter is the first of them.
constexpr size_t kChipWideOffset = 32 * 116 + 16 * 4;

std::vector<uint8_t> save(YM2151& chip) {
    std::vector<uint8_t> block(YM2151::kBlockSize + 8, 0);
    uint8_t* cursor = block.data();
    EXPECT_EQ(chip.saveState(&cursor), YM2151::kBlockSize);
    EXPECT_EQ(cursor - block.data(), YM2151::kBlockSize);
    block.resize(YM2151::kBlockSize);
    return block;
}

// Channel 0 plays slot 0 alone as a carrier: both speakers, algorithm 7,
// MUL 1, loudest, instant attack, no decay, fast release.
void setUpSingleTone(YM2151& chip, int keyCode) {
    writeReg(chip, 0x20, 0xC7);
    writeReg(chip, 0x28, keyCode);
    for (int slot = 0; slot < 4; ++slot) writeReg(chip, 0x60 + slot * 8, 0x7F);
    writeReg(chip, 0x40, 0x01);
    writeReg(chip, 0x60, 0x00);
    writeReg(chip, 0x80, 0x1F);
    writeReg(chip, 0xA0, 0x00);
    writeReg(chip, 0xC0, 0x00);
    writeReg(chip, 0xE0, 0x0F);
}

std::vector<int16_t> render(YM2151& chip, int samples) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int done = 0; done < samples;) {
        const int n = std::min(1000, samples - done);
        chip.generate(n);
        chip.update(n, out.data() + done);
        done += n;
    }
    return out;
}

TEST(YM2151, PortsAfterReset) {
    YM2151 chip;
    EXPECT_EQ(chip.read(0), 0xFF);
    EXPECT_EQ(chip.read(1), 0x00);
    EXPECT_EQ(chip.clock(), 3579545);
    writeReg(chip, 0x12, 0x80);
    EXPECT_EQ(chip.addressLatch(), 0x12);
    EXPECT_EQ(chip.state().timerBIndex, 0x80);
}

TEST(YM2151, BothTimersStartButNeverExpireWithoutSampleSteps) {
    YM2151 chip;
    IrqLog irq;
    chip.setIrqHandler(&irq, IrqLog::callback);
    writeReg(chip, 0x14, 0x0F);  // start both, both interrupts enabled
    EXPECT_EQ(chip.state().timerARunning, 1);
    EXPECT_EQ(chip.state().timerBRunning, 1);
    EXPECT_EQ(chip.read(1), 0);
    EXPECT_TRUE(irq.states.empty());
    writeReg(chip, 0x14, 0x00);
    EXPECT_EQ(chip.state().timerARunning, 0);
    EXPECT_EQ(chip.state().timerBRunning, 0);
}

struct TimerCase {
    const char* name;
    int indexRegs[3];  // 0x10, 0x11, 0x12
    int control;       // 0x14
    int samples;
    int expectedStatus;
    std::vector<int> expectedIrq;
};

void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class YM2151Timers : public ::testing::TestWithParam<TimerCase> {};

TEST_P(YM2151Timers, ExpiryRaisesFlagAndInterrupt) {
    const TimerCase& c = GetParam();
    YM2151 chip;
    IrqLog irq;
    chip.setIrqHandler(&irq, IrqLog::callback);
    writeReg(chip, 0x10, c.indexRegs[0]);
    writeReg(chip, 0x11, c.indexRegs[1]);
    writeReg(chip, 0x12, c.indexRegs[2]);
    writeReg(chip, 0x14, c.control);
    chip.generate(c.samples);
    EXPECT_EQ(chip.read(1), c.expectedStatus);
    EXPECT_EQ(irq.states, c.expectedIrq);
}

// Timer A at index 1023 lasts less than one sample; timer B at index 255
// lasts 12.6 samples.
INSTANTIATE_TEST_SUITE_P(
    Cases, YM2151Timers,
    ::testing::Values(TimerCase{"AExpiresWithIrq", {0xFF, 3, 0}, 0x05, 1, 0x01, {1}},
                      TimerCase{"AExpiresMasked", {0xFF, 3, 0}, 0x01, 1, 0x00, {}},
                      TimerCase{"BExpiresAfter13", {0, 0, 0xFF}, 0x0A, 13, 0x02, {1}},
                      TimerCase{"BNotYetAfter12", {0, 0, 0xFF}, 0x0A, 12, 0x00, {}},
                      TimerCase{"BothOneInterrupt", {0xFF, 3, 0xFF}, 0x0F, 13, 0x03, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YM2151, ClearingTheLastFlagDropsTheInterrupt) {
    YM2151 chip;
    IrqLog irq;
    chip.setIrqHandler(&irq, IrqLog::callback);
    writeReg(chip, 0x10, 0xFF);
    writeReg(chip, 0x11, 3);
    writeReg(chip, 0x12, 0xFF);
    writeReg(chip, 0x14, 0x0F);
    chip.generate(13);
    ASSERT_EQ(chip.read(1), 0x03);
    writeReg(chip, 0x14, 0x1F);  // clear A only: B still raised, no callback
    EXPECT_EQ(chip.read(1), 0x02);
    EXPECT_EQ(irq.states, (std::vector<int>{1}));
    writeReg(chip, 0x14, 0x2F);  // clear B, the last flag
    EXPECT_EQ(chip.read(1), 0x00);
    EXPECT_EQ(irq.states, (std::vector<int>{1, 0}));
}

TEST(YM2151, UpdateCopiesQueuedSamplesThenZeros) {
    YM2151 chip;
    chip.generate(40);
    ASSERT_EQ(YM2151::queuedSamples(), 40u);
    std::array<int16_t, 100> out;
    out.fill(0x5555);
    chip.update(100, out.data());
    EXPECT_EQ(YM2151::queuedSamples(), 0u);
    for (int i = 40; i < 100; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0) << i;
}

TEST(YM2151, QueueKeepsOnlyTheNewest2048Samples) {
    YM2151 chip;
    chip.generate(3000);
    EXPECT_EQ(YM2151::queuedSamples(), 2048u);
}

TEST(YM2151, KeyCodeWithBit7SetStaysInsideTheFrequencyTable) {
    YM2151 chip;
    writeReg(chip, 0x28, 0xFE);
    EXPECT_EQ(chip.state().ops[0].kc, 0x7E);
    EXPECT_EQ(chip.state().ops[0].kcIndex, (0x7E - (0x7E >> 2) + 12) * 64);
    EXPECT_GT(chip.state().ops[0].frequency, 0);
}

TEST(YM2151, NoteFrequencyMatchesTheTables) {
    YM2151 chip;
    setUpSingleTone(chip, 0x4A);  // octave 4, note A
    writeReg(chip, 0x08, 0x08);   // key on slot 0 of channel 0
    const YM2151Operator& op = chip.state().ops[0];
    ASSERT_EQ(op.kcIndex, (0x4A - (0x4A >> 2) + 12) * 64);

    // Phase wraps at 2^26 (1,024 sine steps of 2^16).
    const double expected = chip.frequencyTableEntry(op.kcIndex) * 44100.0 / 67108864.0;
    EXPECT_NEAR(expected, 440.0, 4.4) << "A4 should be 440 Hz at the 3.58 MHz clock";

    const std::vector<int16_t> wave = render(chip, 44100);
    int crossings = 0;
    for (size_t i = 1; i < wave.size(); ++i) {
        if (wave[i - 1] < 0 && wave[i] >= 0) ++crossings;
    }
    EXPECT_NEAR(crossings, expected, expected * 0.01);

    int16_t peak = 0;
    for (int16_t s : wave) peak = std::max<int16_t>(peak, s);
    EXPECT_GT(peak, 4000);
}

TEST(YM2151, KeyOffSilencesTheOutput) {
    YM2151 chip;
    setUpSingleTone(chip, 0x4A);
    writeReg(chip, 0x08, 0x08);
    render(chip, 2000);
    writeReg(chip, 0x08, 0x00);
    render(chip, 4000);  // release at the fastest rate
    const std::vector<int16_t> after = render(chip, 1000);
    for (int16_t s : after) ASSERT_EQ(s, 0);
    EXPECT_EQ(chip.state().ops[0].state, 0);
}

TEST(YM2151, NoPanMeansNoOutput) {
    YM2151 chip;
    setUpSingleTone(chip, 0x4A);
    writeReg(chip, 0x20, 0x07);  // neither speaker
    writeReg(chip, 0x08, 0x08);
    for (int16_t s : render(chip, 500)) ASSERT_EQ(s, 0);
}

TEST(YM2151, SaveLoadSaveIsIdentical) {
    YM2151 a;
    setUpSingleTone(a, 0x3C);
    writeReg(a, 0x08, 0x78);
    writeReg(a, 0x18, 0x83);
    writeReg(a, 0x1B, 0x42);
    writeReg(a, 0x14, 0x03);
    a.generate(777);
    const std::vector<uint8_t> first = save(a);

    YM2151 b;
    const uint8_t* cursor = first.data();
    EXPECT_EQ(b.loadState(&cursor), YM2151::kBlockSize);
    EXPECT_EQ(cursor - first.data(), YM2151::kBlockSize);
    EXPECT_EQ(save(b), first);
}

TEST(YM2151, BlockLayoutOffsets) {
    YM2151 chip;
    writeReg(chip, 0x28, 0x4A);      // KC of channel 0, all four slots
    writeReg(chip, 0x1B, 0xC2);      // waveform 2, CT 3
    writeReg(chip, 0x12, 0xAB);      // timer B index
    writeReg(chip, 0x20 + 5, 0xC3);  // channel 5 connection 3
    const std::vector<uint8_t> b = save(chip);
    auto word = [&b](size_t off) {
        return static_cast<uint32_t>(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
                                     (b[off + 3] << 24));
    };
    // Operator 0 (slot 0, channel 0): KC is its 11th word; operator 8 is
    // slot 1 of channel 0.
    EXPECT_EQ(word(10 * 4), 0x4Au);
    EXPECT_EQ(word(8 * 116 + 10 * 4), 0x4Au);
    EXPECT_EQ(word(1 * 116 + 10 * 4), 0u);  // slot 0 of channel 1
    const size_t chipWide = kChipWideOffset;
    EXPECT_EQ(word(chipWide + 3 * 4), 3u * 65536u);     // envelope timer overflow
    EXPECT_EQ(word(chipWide + 16 * 4 + 4 * 4), 0xABu);  // timer B index
    const size_t bytes = chipWide + 26 * 4;
    EXPECT_EQ(b[bytes], 2);          // LFO waveform
    EXPECT_EQ(b[bytes + 6 + 5], 3);  // connection of channel 5
    EXPECT_EQ(b[bytes + 14], 3);     // CT
    EXPECT_EQ(bytes + 15, 3895u);
}

TEST(YM2151, CorruptBlockIsBroughtIntoRange) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> junk(YM2151::kBlockSize);
        for (auto& v : junk) v = static_cast<uint8_t>(round == 0 ? 0xFF : rng());
        YM2151 chip;
        const uint8_t* cursor = junk.data();
        chip.loadState(&cursor);
        for (const auto& op : chip.state().ops) {
            ASSERT_LE(op.kc, 0x7F);
            ASSERT_GE(op.volume, 0);
            ASSERT_LE(op.volume, 1023);
            ASSERT_LE(op.attackSelect, 18 * 8);
        }
        chip.generate(200);  // must stay inside every table (checked under ASan)
        writeReg(chip, 0x08, 0x78);
        chip.generate(200);
        std::array<int16_t, 400> out;
        chip.update(400, out.data());
    }
}

// The envelope counter runs free and wraps at the top of its 32 bits (a
// loaded block may hold any count; a chip left running reaches the top after
// about 32 hours): the wrap is well defined (checked by the sanitizer build)
// and the envelopes go on with the wrapped count.
TEST(YM2151, EnvelopeCounterWrapsAtItsTop) {
    YM2151 chip;
    setUpSingleTone(chip, 0x4A);
    writeReg(chip, 0x08, 0x08);
    chip.generate(100);
    std::vector<uint8_t> block = save(chip);
    for (size_t i = 0; i < 4; ++i) block[kChipWideOffset + i] = i == 3 ? 0x7F : 0xFF;
    const uint8_t* cursor = block.data();
    ASSERT_EQ(chip.loadState(&cursor), YM2151::kBlockSize);
    ASSERT_EQ(chip.state().egCounter, INT32_MAX);
    chip.generate(200);
    EXPECT_LT(chip.state().egCounter, 0);
    EXPECT_GT(chip.state().egCounter, INT32_MIN);
}

// The samples of a busy chip stay as recorded from the tree before the
// operator loop was reworked: channel n uses algorithm n with its own
// feedback, every operator has its own multiple, detunes, rates and AM
// sensitivity, the LFO runs each waveform with both depths, channel 7
// switches to noise, the timers run with CSM key-on, and keys go on and off.
TEST(YM2151, BusyChipOutputIsAsRecorded) {
    YM2151 chip;
    for (int ch = 0; ch < 8; ++ch) {
        writeReg(chip, 0x20 + ch, 0xC0 | (ch << 3 & 0x38) | ch);  // both, feedback, algorithm
        writeReg(chip, 0x28 + ch, 0x2A + ch * 9);
        writeReg(chip, 0x30 + ch, ch * 28);                       // key fraction
        writeReg(chip, 0x38 + ch, (ch & 7) << 4 | (ch + 1) % 4);  // PMS, AMS
        for (int slot = 0; slot < 4; ++slot) {
            const int op = slot * 8 + ch;
            writeReg(chip, 0x40 + op, (slot * 3 + ch) % 8 << 4 | (ch + slot) % 16);  // DT1, MUL
            writeReg(chip, 0x60 + op, slot == 3 ? 0x04 : 0x10 + ch * 3);             // TL
            writeReg(chip, 0x80 + op, (slot & 1) << 6 | (0x1F - ch));                // KS, AR
            writeReg(chip, 0xA0 + op, 0x80 | (ch + slot) % 32);                      // AMS-EN, D1R
            writeReg(chip, 0xC0 + op, (slot % 4) << 6 | ch);                         // DT2, D2R
            writeReg(chip, 0xE0 + op, (ch % 16) << 4 | (slot * 5 + 1) % 16);         // D1L, RR
        }
        writeReg(chip, 0x08, 0x78 | ch);
    }
    writeReg(chip, 0x0F, 0x85);  // noise on, frequency 5
    writeReg(chip, 0x19, 0x50);  // AM depth
    writeReg(chip, 0x19, 0xC8);  // PM depth
    writeReg(chip, 0x10, 0x20);  // timer A
    writeReg(chip, 0x11, 0x01);
    writeReg(chip, 0x12, 0x80);  // timer B
    writeReg(chip, 0x14, 0x8F);  // CSM, both timers running with their flags
    uint64_t hash = 1469598103934665603ull;
    int audible = 0;
    auto mix = [&hash](int16_t v) {
        for (int shift : {0, 8})
            hash = (hash ^ ((static_cast<uint16_t>(v) >> shift) & 0xFF)) * 1099511628211ull;
    };
    for (int chunk = 0; chunk < 12; ++chunk) {
        writeReg(chip, 0x1B, chunk % 4);                    // LFO waveform
        writeReg(chip, 0x18, 0x40 + chunk * 13);            // LFO frequency
        if (chunk == 5) writeReg(chip, 0x08, 0x03);         // channel 3 off
        if (chunk == 7) writeReg(chip, 0x0F, 0x1F);         // noise off
        if (chunk == 9) writeReg(chip, 0x08, 0x78 | 0x03);  // and on again
        for (int16_t v : render(chip, 773)) {
            mix(v);
            audible += v != 0;
        }
    }
    for (uint8_t b : save(chip)) mix(static_cast<int16_t>(b));
    EXPECT_GT(audible, 8000);
    EXPECT_EQ(hash, 14544891984991261353ull);
}

}  // namespace
}  // namespace emu
