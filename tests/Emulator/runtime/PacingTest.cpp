// Frame pacing of the board interface and the reboot rule of the host,
// driven by a manual clock.
#include <ostream>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"

namespace emu::test {
namespace {

const double kStart = 1000.0;
const double kDeadline = kStart + static_cast<double>(1.0f / 57.0f);

struct PacingCase {
    const char* name;
    double nowOffsetFromDeadline;  // seconds; negative = time left
    int expectedSleepMs;           // 0 = no sleep at all
};

void PrintTo(const PacingCase& c, std::ostream* os) {
    *os << c.name;
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, SleepsTheWholeMillisecondsLeft) {
    const PacingCase c = GetParam();
    ManualClock clock;
    ScopedClock install(clock);
    clock.now = kDeadline + c.nowOffsetFromDeadline;
    FakeDriver driver;
    driver.waitForNextFrame(57, 1, kStart);
    if (c.expectedSleepMs == 0) {
        EXPECT_TRUE(clock.sleeps.empty());
    } else {
        ASSERT_EQ(clock.sleeps.size(), 1u);
        EXPECT_EQ(clock.sleeps[0], c.expectedSleepMs);
    }
    EXPECT_EQ(frameSleepMilliseconds(57.0f, kStart, kDeadline + c.nowOffsetFromDeadline),
              c.expectedSleepMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pacing,
    ::testing::Values(PacingCase{"Late5ms", 0.005, 0}, PacingCase{"AtDeadline", 0.0, 0},
                      PacingCase{"Left0_9ms", -0.0009, 0}, PacingCase{"Left1_9ms", -0.0019, 1},
                      PacingCase{"Left10_5ms", -0.0105, 10},
                      PacingCase{"JustStarted", -static_cast<double>(1.0f / 57.0f), 17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pacing, LateFrameIsNotCaughtUpByTheNextOne) {
    ManualClock clock;
    ScopedClock install(clock);
    FakeDriver driver;
    clock.now = kDeadline + 0.030;  // frame 1 took 30 ms too long
    driver.waitForNextFrame(57, 1, kStart);
    const double secondStart = clock.now;
    clock.now += 0.002;  // frame 2 took 2 ms
    driver.waitForNextFrame(57, 2, secondStart);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 15);  // its own 17.5 ms period minus 2 ms, truncated
}

TEST(Reboot, CalledOnlyForBootsFiveSecondsAfterTheFirst) {
    ManualClock clock;
    ScopedClock install(clock);
    EmuCommandQueue commands;
    EmuEventQueue events;
    OfflineNetplayHost netplay(&events);
    OfflineZentraManager zentra;
    PeerLink link;
    OnlineServices online{&netplay, &zentra, &link, nullptr};
    EmulatorHost host({&commands, &events, &online, false});
    FakeDriver first, second, third;

    EmulatorBootCmd(&first, "tarvek").execute(host);
    EXPECT_EQ(first.boots, 1);
    EXPECT_EQ(first.reboots, 0);
    EXPECT_EQ(first.bootedName, "tarvek");
    EXPECT_EQ(first.bootSampleRate, 44100);

    clock.now += 4.9;
    EmulatorBootCmd(&second, "tarvek").execute(host);
    EXPECT_EQ(first.shutdowns, 1);
    EXPECT_EQ(second.reboots, 0);

    clock.now += 0.1;  // 5.0 s after the first boot
    EmulatorBootCmd(&third, "tarvek2").execute(host);
    EXPECT_EQ(second.shutdowns, 1);
    EXPECT_EQ(third.reboots, 1);
    EXPECT_EQ(host.driver(), &third);
    EXPECT_TRUE(host.isBooted());
    EXPECT_EQ(host.gamePhase(), 0);
}

}  // namespace
}  // namespace emu::test
