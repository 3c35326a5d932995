// Frame pacing of the board interface, the reboot rule of the host and the
// emulator thread's frame step around the peer library, driven by a manual
// clock.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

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

// The emulator thread's frame step around the peer library: the frame's
// packets (the inputs it made) are handed over in a servicing pass right
// after the frame, before the pacing sleep, and what arrived meanwhile is read
// in a pass right before the next frame, after the sleep.
TEST(FrameStep, ServicesThePeerLibraryRightAfterEachFrameAndRightBeforeTheNext) {
    struct StepLog {
        std::mutex mutex;
        std::string steps;  // f frame, p servicing pass, s pacing sleep
        void add(char step) {
            std::lock_guard lock(mutex);
            steps += step;
        }
    } log;
    struct StepClock final : RuntimeClock {
        explicit StepClock(StepLog& log) : log(log) {}
        double nowSeconds() override { return static_cast<double>(micros.load()) / 1e6; }
        void sleepMilliseconds(int ms) override {
            log.add('s');
            micros += static_cast<int64_t>(ms) * 1000;
        }
        StepLog& log;
        std::atomic<int64_t> micros{1000000000};
    } clock(log);
    ScopedClock install(clock);
    struct StepDriver final : FakeDriver {
        void runFrame(bool render, int a, int b) override {
            FakeDriver::runFrame(render, a, b);
            log->add('f');
        }
        StepLog* log = nullptr;
    } driver;
    driver.log = &log;
    struct StepZentra final : FakeZentraManager {
        void processData() override {
            FakeZentraManager::processData();
            log->add('p');
        }
        StepLog* log = nullptr;
    } zentra;
    zentra.log = &log;
    zentra.initialised = true;
    EmuCommandQueue commands;
    EmuEventQueue events;
    FakeNetplay netplay;
    PeerLink link;
    OnlineServices online{&netplay, &zentra, &link, nullptr};
    auto host = std::make_unique<EmulatorHost>(EmulatorHost::Options{&commands, &events, &online});
    commands.postAndWait(std::make_unique<EmulatorBootCmd>(&driver, "tarvek"));
    host->startGame(1, 0, -1, 0);
    for (int i = 0; i < 5000 && driver.frames < 12; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->pause();
    host.reset();
    ASSERT_GE(driver.frames, 12);
    // From the first frame to the last one: each frame, then a pass, then the
    // sleep, then a pass (any commands' passes aside).
    std::string steps = log.steps.substr(log.steps.find('f'));
    steps = steps.substr(0, steps.rfind('f') + 1);
    for (std::size_t at = 0; (at = steps.find('f', at)) != std::string::npos; ++at) {
        const std::size_t sleep = steps.find('s', at);
        if (sleep == std::string::npos) break;
        SCOPED_TRACE(steps);
        EXPECT_NE(steps.substr(at, sleep - at).find('p'), std::string::npos)
            << "no pass between a frame and its sleep";
        const std::size_t next = steps.find('f', sleep);
        EXPECT_NE(steps.substr(sleep, next - sleep).find('p'), std::string::npos)
            << "no pass between a sleep and the next frame";
    }
}

}  // namespace
}  // namespace emu::test
