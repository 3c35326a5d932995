// Frame pacing of the board interface, the reboot rule of the host and the
// emulator thread's frame step around the peer library, driven by a manual
// clock.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

// The emulator thread running a fake board on a stepping clock: every frame,
// sleep and pass is written to one log, so a test can read the frame step's
// order. f frame, p peer-library pass, n the session's network pass, s sleep
// (its milliseconds go to `sleeps`).
class FrameStepRig {
public:
    explicit FrameStepRig(bool onlineSession) : clock_(log_), install_(clock_) {
        driver_.log = &log_;
        zentra_.log = &log_;
        zentra_.initialised = true;
        netplay_.log = &log_;
        netplay_.session = onlineSession;
    }

    // Runs until the board ran the given number of frames (and `until`, when
    // given, holds), then pauses the host and ends its thread. Answers the log
    // from the first frame to the last.
    std::string run(int frames, const std::function<bool()>& until = {}) {
        auto host =
            std::make_unique<EmulatorHost>(EmulatorHost::Options{&commands_, &events_, &online_});
        host_ = host.get();
        commands_.postAndWait(std::make_unique<EmulatorBootCmd>(&driver_, "tarvek"));
        host->startGame(1, 0, -1, 0);
        for (int i = 0; i < 5000 && (driver_.frames < frames || (until && !until())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host->pause();
        host.reset();
        host_ = nullptr;
        EXPECT_GE(driver_.frames, frames);
        std::lock_guard lock(log_.mutex);
        std::string steps = log_.steps.substr(log_.steps.find('f'));
        return steps.substr(0, steps.rfind('f') + 1);
    }

    // The sleeps between the n-th frame of the log and the next one.
    std::vector<int> sleepsAfterFrame(const std::string& steps, int n) {
        std::lock_guard lock(log_.mutex);
        std::size_t at = 0;
        int sleepIndex = 0;
        for (int frame = 0; frame <= n; ++frame, ++at) {
            for (; steps[at] != 'f'; ++at) sleepIndex += steps[at] == 's';
        }
        std::vector<int> out;
        for (; at < steps.size() && steps[at] != 'f'; ++at) {
            if (steps[at] == 's') out.push_back(log_.sleeps[log_.firstSleep + sleepIndex++]);
        }
        return out;
    }

    // Runs on the emulator thread after each network pass.
    void setOnNetworkPass(std::function<void()> hook) { netplay_.onPoll = std::move(hook); }
    EmulatorHost* host() { return host_; }

private:
    struct StepLog {
        std::mutex mutex;
        std::string steps;
        std::vector<int> sleeps;
        std::size_t firstSleep = 0;  // index in sleeps of the first 's' after the first frame
        void add(char step, int sleepMs = 0) {
            std::lock_guard lock(mutex);
            if (step == 'f' && steps.find('f') == std::string::npos) {
                steps.clear();
                firstSleep = sleeps.size();
            }
            steps += step;
            if (step == 's') sleeps.push_back(sleepMs);
        }
    };
    struct StepClock final : RuntimeClock {
        explicit StepClock(StepLog& log) : log(log) {}
        double nowSeconds() override { return static_cast<double>(micros.load()) / 1e6; }
        void sleepMilliseconds(int ms) override {
            log.add('s', ms);
            micros += static_cast<int64_t>(ms) * 1000;
        }
        StepLog& log;
        std::atomic<int64_t> micros{1000000000};
    };
    struct StepDriver final : FakeDriver {
        void runFrame(bool render, int a, int b) override {
            FakeDriver::runFrame(render, a, b);
            log->add('f');
        }
        StepLog* log = nullptr;
    };
    struct StepZentra final : FakeZentraManager {
        void processData() override {
            FakeZentraManager::processData();
            log->add('p');
        }
        StepLog* log = nullptr;
    };
    struct StepNetplay final : FakeNetplay {
        void pollNetwork() override {
            log->add('n');
            if (onPoll) onPoll();
        }
        StepLog* log = nullptr;
        std::function<void()> onPoll;
    };

    StepLog log_;
    StepClock clock_;
    ScopedClock install_;
    StepDriver driver_;
    StepZentra zentra_;
    StepNetplay netplay_;
    EmuCommandQueue commands_;
    EmuEventQueue events_;
    PeerLink link_;
    OnlineServices online_{&netplay_, &zentra_, &link_, nullptr};
    std::atomic<EmulatorHost*> host_{nullptr};
};

// The emulator thread's frame step around the peer library: the frame's
// packets (the inputs it made) are handed over in a servicing pass right
// after the frame, before the pacing sleep, and what arrived meanwhile is read
// in a pass right before the next frame, after the sleep.
TEST(FrameStep, ServicesThePeerLibraryRightAfterEachFrameAndRightBeforeTheNext) {
    FrameStepRig rig(false);
    const std::string steps = rig.run(12);
    // From the first frame to the last one: each frame, then a pass, then the
    // sleep, then a pass (any commands' passes aside).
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

// During online play a packet that arrives while the thread waits for the
// next frame is read and answered within about a millisecond: the wait is
// cut into 1 ms slices up to the deadline of the pacing rule, each followed
// by a pass over the peer library and the session's network. Offline play
// keeps the one sleep.
struct WaitCase {
    const char* name;
    bool online;
    std::vector<int> sleeps;  // between two frames (a frame takes no clock time)
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(FrameWait, SlicesTheWaitOnlineOnlyAndKeepsItsDeadline) {
    const WaitCase c = GetParam();
    FrameStepRig rig(c.online);
    const std::string steps = rig.run(8);
    SCOPED_TRACE(steps.substr(0, 400));
    // The nominal deadline: 1/57 s after the frame start, in whole ms.
    ASSERT_EQ(frameSleepMilliseconds(57.0f, 1000.0, 1000.0), 17);
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_EQ(rig.sleepsAfterFrame(steps, frame), c.sleeps) << "after frame " << frame;
    }
    // Online, every slice is followed by the library's pass, the session's
    // network pass and the library's pass again (its answers leave at once);
    // offline the session has no network pass at all.
    for (std::size_t at = 0; (at = steps.find('s', at)) != std::string::npos; ++at) {
        const std::size_t next = steps.find_first_of("sf", at + 1);
        if (next == std::string::npos) break;
        const std::string gap = steps.substr(at + 1, next - at - 1);
        EXPECT_EQ(gap.substr(0, 3), c.online ? "pnp" : "p") << "after a sleep";
    }
    EXPECT_EQ(steps.find('n') != std::string::npos, c.online);
}

// A pause during the online wait ends it: the frame loop is left at once and
// the session's network is not pumped again (what it would read and post,
// such as the peer's traffic hiding the waiting indicator, would reach the
// pause menu). The pass that saw the pause is the last.
TEST(FrameWait, APauseEndsTheOnlineWaitWithoutFurtherNetworkPasses) {
    FrameStepRig rig(true);
    std::atomic<int> passes{0};
    std::atomic<int> passesAfterPause{0};
    rig.setOnNetworkPass([&] {
        EmulatorHost* host = rig.host();
        if (host == nullptr) return;
        if (host->isPaused()) {
            ++passesAfterPause;
        } else if (++passes == 40) {
            host->pause();  // as the main thread would, in the middle of a wait
        }
    });
    // The rig's own pause must not come first: it waits for the one above.
    rig.run(2, [&] { return passes.load() >= 40; });
    EXPECT_GE(passes.load(), 40);
    EXPECT_EQ(passesAfterPause.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameWait,
                         ::testing::Values(WaitCase{"Offline", false, {17}},
                                           WaitCase{"Online", true, std::vector<int>(17, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emu::test
