/*
 * Drives the MSM5205 model only through its control writes and its state calls, then checks the
 * clock edge, prescaler selection, reset line, signal clamp, saved block and output. Feeder stands
 * in for the data callback: each sample tick calls request, which counts the call and passes the
 * chip the next queued nibble until the list runs out. Each test builds the chip with a select
 * value and resets it. To make one tick, a test writes 1 and then 0 to the clock line.
 */
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/sound/MSM5205.h"
#include "tests/support/CaseNames.h"

namespace emu {
namespace {

// requests counts every tick the chip reports, including ticks after the nibble list is used up,
// when setData is no longer called and the chip keeps its last data.
struct Feeder {
    std::vector<int> nibbles;
    size_t next = 0;
    int requests = 0;
    static void request(void* ctx, MSM5205& chip) {
        Feeder& f = *static_cast<Feeder*>(ctx);
        ++f.requests;
        if (f.next < f.nibbles.size()) chip.setData(f.nibbles[f.next++]);
    }
};

// Select 3 maps to prescaler 0, as the select table shows, which leaves the chip on the external
// clock. Writing 1 does not tick and writing 1 then 0 does. From step 0, nibble 7 moves the signal
// to 30 and the step to 8. A second 0 is not an edge, so requests stays at 1.
TEST(MSM5205, ExternalClockTicksOnFallingEdgeOnly) {
    Feeder feeder{{7, 7}};
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 3});
    chip.reset();
    EXPECT_EQ(chip.state().prescaler, 0);
    chip.writeControl(MSM5205::kControlVclk, 1);
    EXPECT_EQ(feeder.requests, 0);
    chip.writeControl(MSM5205::kControlVclk, 0);
    EXPECT_EQ(feeder.requests, 1);
    EXPECT_EQ(chip.state().signal, 30);  // step 0, nibble 7
    EXPECT_EQ(chip.state().step, 8);
    chip.writeControl(MSM5205::kControlVclk, 0);
    EXPECT_EQ(feeder.requests, 1) << "no change, no tick";
}

// Select 0 gives prescaler 96, sample divider 96 and width 3. While the prescaler runs, VCLK
// writes neither tick nor latch: vclk still reads 0 after writing 1 then 0.
TEST(MSM5205, VclkIgnoredWhileThePrescalerRuns) {
    Feeder feeder;
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 0});
    chip.reset();
    EXPECT_EQ(chip.state().prescaler, 96);
    EXPECT_EQ(chip.state().sampleDivider, 96);
    EXPECT_EQ(chip.state().bitWidth, 3);
    chip.writeControl(MSM5205::kControlVclk, 1);
    chip.writeControl(MSM5205::kControlVclk, 0);
    EXPECT_EQ(feeder.requests, 0);
    EXPECT_EQ(chip.state().vclk, 0);
}

struct SelectCase {
    int value;
    int prescaler;
    int bits;
};

void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << "select " << c.value;
}

class MSM5205Select : public ::testing::TestWithParam<SelectCase> {};

// The select value is written after reset, so this checks that a control write alone changes the
// prescaler and width.
TEST_P(MSM5205Select, PrescalerAndWidth) {
    Feeder feeder;
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 0});
    chip.reset();
    chip.writeControl(MSM5205::kControlSelect, GetParam().value);
    EXPECT_EQ(chip.state().prescaler, GetParam().prescaler);
    EXPECT_EQ(chip.state().bitWidth, GetParam().bits);
}

// Values 0 to 3 give prescalers 96, 48, 64 and 0 with 3-bit width. Values 4 and 7 give 96 and 0
// with 4-bit width, which matches their low two bits and a 4-bit width.
INSTANTIATE_TEST_SUITE_P(Values, MSM5205Select,
                         ::testing::Values(SelectCase{0, 96, 3}, SelectCase{1, 48, 3},
                                           SelectCase{2, 64, 3}, SelectCase{3, 0, 3},
                                           SelectCase{4, 96, 4}, SelectCase{7, 0, 4}),
                         [](const ::testing::TestParamInfo<SelectCase>& info) {
                             return "Select" + std::to_string(info.param.value);
                         });

// One tick with nibble 7 leaves a nonzero signal. With the reset line held at 1, the next falling
// edge leaves signal and step at 0 even though nibble 7 is still queued.
TEST(MSM5205, ResetLineForcesSilence) {
    Feeder feeder{{7, 7, 7}};
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 3});
    chip.reset();
    chip.writeControl(MSM5205::kControlVclk, 1);
    chip.writeControl(MSM5205::kControlVclk, 0);
    ASSERT_NE(chip.state().signal, 0);
    chip.writeControl(MSM5205::kControlReset, 1);
    chip.writeControl(MSM5205::kControlVclk, 1);
    chip.writeControl(MSM5205::kControlVclk, 0);
    EXPECT_EQ(chip.state().signal, 0);
    EXPECT_EQ(chip.state().step, 0);
}

// Forty ticks of nibble 7 push the signal up. It must never pass 2047 on the way and must end
// exactly at 2047, with the step at 48.
TEST(MSM5205, SignalClampsAtTheTop) {
    // Ramp up with nibble 7 until the signal saturates at 2047.
    Feeder feeder{std::vector<int>(40, 7)};
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 3});
    chip.reset();
    for (int i = 0; i < 40; ++i) {
        chip.writeControl(MSM5205::kControlVclk, 1);
        chip.writeControl(MSM5205::kControlVclk, 0);
        ASSERT_LE(chip.state().signal, 2047);
    }
    EXPECT_EQ(chip.state().signal, 2047);
    EXPECT_EQ(chip.state().step, 48);
}

// Three ticks with nibbles 3, 12 and 5 under select 7 leave a nonzero state. saveState returns
// kBlockSize, moves the cursor by 64, and stores the clock low byte first as the fifth 32-bit
// word, so offset 16 holds 375000 & 0xFF. Offset 24 holds select 7.
TEST(MSM5205, SaveLoadSaveIsIdenticalAnd64Bytes) {
    Feeder feeder{{3, 12, 5}};
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 7});
    chip.reset();
    for (int i = 0; i < 3; ++i) {
        chip.writeControl(MSM5205::kControlVclk, 1);
        chip.writeControl(MSM5205::kControlVclk, 0);
    }
    std::vector<uint8_t> first(64, 0);
    uint8_t* c = first.data();
    EXPECT_EQ(chip.saveState(&c), MSM5205::kBlockSize);
    EXPECT_EQ(c - first.data(), 64);
    EXPECT_EQ(first[16], 375000 & 0xFF);  // object clock is the fifth word
    EXPECT_EQ(first[24], 7);              // configured select value

    // The copy is built with select 0 and never reset, so saving the same 64 bytes back shows that
    // loadState restores every saved field, the select value included.
    Feeder other;
    MSM5205 copy(MSM5205::Config{Feeder::request, &other, 0});
    const uint8_t* rc = first.data();
    EXPECT_EQ(copy.loadState(&rc), 64);
    std::vector<uint8_t> second(64, 0);
    uint8_t* c2 = second.data();
    copy.saveState(&c2);
    EXPECT_EQ(second, first);
}

// The buffer is prefilled with 99 so the test can see that output writes all 10 samples, as zeros,
// even with no reset or tick.
TEST(MSM5205, OutputIsSilent) {
    Feeder feeder;
    MSM5205 chip(MSM5205::Config{Feeder::request, &feeder, 0});
    std::vector<int16_t> out(10, 99);
    chip.output(10, out.data());
    for (int16_t s : out) EXPECT_EQ(s, 0);
}

}  // namespace
}  // namespace emu
