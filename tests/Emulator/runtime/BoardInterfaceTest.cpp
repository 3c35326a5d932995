// What a board gets from the interface when it does not override an
// operation, and the settings and sample-source table shared by the boards.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorSettings.h"
#include "tests/support/runtime/FakeDriver.h"

namespace emu::test {
namespace {

// Overrides only inputScale, so the test can check that both per-axis scale queries fall back to
// it when a board leaves them alone.
class ScaledBoard : public FakeDriver {
public:
    int inputScale() override { return 3; }
};

// The expected values are what a plain fake driver reports for the optional operations it
// inherits; the scaled board then shows the axis defaults following inputScale.
TEST(BoardInterface, DefaultsOfABoardThatOverridesNothingOptional) {
    FakeDriver board;
    EXPECT_EQ(board.bytesPerPixel(), 2);
    EXPECT_EQ(board.screenHeight(0), 240);
    EXPECT_EQ(board.pixelFormat(), 6407);
    EXPECT_EQ(board.pixelType(), 33635);
    EXPECT_EQ(board.framesPerSecond(), 57.0f);
    EXPECT_FALSE(board.hasIntro());
    EXPECT_EQ(board.inputScaleX(), 1);
    ScaledBoard scaled;
    EXPECT_EQ(scaled.inputScaleX(), 3);  // both axes forward to inputScale
    EXPECT_EQ(scaled.inputScaleY(), 3);
    // A fake driver built with a width reports that width whatever screen index it is asked about.
    FakeDriver wide(320);
    EXPECT_EQ(wide.screenWidth(7), 320);  // the argument is ignored
}

// Starting the cursor at buf + 2 rather than at the buffer start shows that save and load each
// advance from wherever the cursor stands, by exactly four bytes, and that a second board reading
// those bytes back gets the same counter.
TEST(BoardInterface, FrameCounterTakesFourBytesAtTheCursor) {
    FakeDriver a, b;
    a.machineCounter = 0x00ABCDEF;
    uint8_t buf[8] = {};
    uint8_t* w = buf + 2;
    a.saveFrameCounter(&w);
    EXPECT_EQ(w, buf + 6);
    const uint8_t* r = buf + 2;
    b.loadFrameCounter(&r);
    EXPECT_EQ(r, buf + 6);
    EXPECT_EQ(b.machineCounter, 0x00ABCDEFu);
}

// The settings object is a shared instance, so init is called here rather than relying on whatever
// earlier tests left in it.
TEST(EmulatorSettings, InitGivesTheProductValues) {
    EmulatorSettings& s = EmulatorSettings::instance();
    s.init();
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.reserved2, 3);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.frameSkip, 0);
}

// Source i is added with volume 0x10000 * (i + 1), so source 0 holds 0x10000 and source 15 holds
// 16 * 0x10000 = 0x100000; the seventeenth add is refused and leaves the count at sixteen.
TEST(SampleMixer, SourcesKeepTheirOrderAndVolumesUpToSixteen) {
    SampleMixer mixer;
    EXPECT_EQ(mixer.sourceCount(), 0);
    // A fresh mixer starts with a gain of the square root of two before any source is added.
    EXPECT_FLOAT_EQ(mixer.gain(), std::sqrt(2.0f));
    std::vector<int> calls;
    for (int i = 0; i < SampleMixer::kMaxSources; ++i) {
        ASSERT_TRUE(mixer.addSource(
            [&calls, i](int count, int16_t* out) {
                calls.push_back(i);
                for (int k = 0; k < count; ++k) out[k] = static_cast<int16_t>(i);
            },
            0x10000 * (i + 1)));
    }
    EXPECT_FALSE(mixer.addSource([](int, int16_t*) {}, 0x10000));
    EXPECT_EQ(mixer.sourceCount(), 16);
    EXPECT_EQ(mixer.volume(0), 0x10000);
    EXPECT_EQ(mixer.volume(15), 0x100000);
    int16_t samples[4] = {};
    // Calling the stored source 5 directly runs only the callback added sixth, so calls holds just
    // 5 and every sample it wrote is 5, showing sources stay in the order they were added.
    mixer.source(5)(4, samples);
    EXPECT_EQ(calls, std::vector<int>{5});
    EXPECT_EQ(samples[3], 5);
}

}  // namespace
}  // namespace emu::test
