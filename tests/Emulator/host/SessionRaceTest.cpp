// Pause, resume and stop are called from the main thread and from the
// emulator thread. A transition that another thread's transition interrupts
// must still leave the session as one of the two orders would: here the
// driver's onPause callback (which every pause runs in the middle of the
// transition) opens a window in which the other thread runs its transition.
// Without one lock over each transition the other thread completes inside
// the window and the session ends in a state no order gives.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/zentra/FakeZentra.h"

namespace emu::test {
namespace {

// A driver whose first onPause after arm() lets another thread run: it
// signals that the window is open and waits (at most a short while) for the
// other thread to finish.
class WindowDriver : public FakeDriver {
public:
    void arm() {
        std::lock_guard<std::mutex> lock(m_);
        armed_ = true;
        open_ = false;
        otherDone_ = false;
    }
    void onPause() override {
        FakeDriver::onPause();
        std::unique_lock<std::mutex> lock(m_);
        if (!armed_) return;
        armed_ = false;
        open_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return otherDone_; });
    }
    void waitForWindow() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }
    void otherDone() {
        std::lock_guard<std::mutex> lock(m_);
        otherDone_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool open_ = false;
    bool otherDone_ = false;
};

struct Session {
    bool paused, resumed, stopped;
    int mode;
    bool operator==(const Session&) const = default;
};

std::string describe(const Session& s) {
    return std::string(s.paused ? "paused" : "running") + (s.resumed ? " resumed" : "") +
           (s.stopped ? " stopped" : "") + " mode " + std::to_string(s.mode);
}

struct RaceCase {
    const char* name;
    std::function<void(EmulatorHost&)> interrupted;  // runs the driver's onPause
    std::function<void(EmulatorHost&)> other;
};

void PrintTo(const RaceCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionRace : public ::testing::TestWithParam<RaceCase> {
protected:
    struct Rig {
        EmuCommandQueue commands;
        EmuEventQueue events;
        FakeNetplay netplay;
        FakeZentraManager zentra;
        zentra::test::FakeZentra library;
        PeerLink link;
        OnlineServices online;
        WindowDriver driver;
        std::unique_ptr<EmulatorHost> host;

        Rig() {
            online.netplay = &netplay;
            online.zentra = &zentra;
            online.peerLink = &link;
            online.zentraInstance = [this]() -> zentra::api::IZentra* { return &library; };
            host = std::make_unique<EmulatorHost>(
                EmulatorHost::Options{&commands, &events, &online, false});
            host->setDriver(&driver);
            host->startGame(1, 0, 0, 0);  // a running game
        }
        ~Rig() {
            while (events.pop() != nullptr) continue;
            while (commands.pop() != nullptr) continue;
        }
        Session session() const {
            return {host->isPaused(), host->isResumed(), host->isStopped(), host->mode()};
        }
    };
};

TEST_P(SessionRace, AnInterruptedTransitionEndsAsOneOfTheTwoOrders) {
    const RaceCase& c = GetParam();
    Session firstThenOther{};
    Session otherThenFirst{};
    {
        Rig r;
        c.interrupted(*r.host);
        c.other(*r.host);
        firstThenOther = r.session();
    }
    {
        Rig r;
        c.other(*r.host);
        c.interrupted(*r.host);
        otherThenFirst = r.session();
    }

    Rig r;
    r.driver.arm();
    std::thread other([&] {
        r.driver.waitForWindow();
        c.other(*r.host);
        r.driver.otherDone();
    });
    c.interrupted(*r.host);
    other.join();
    const Session raced = r.session();
    EXPECT_TRUE(raced == firstThenOther || raced == otherThenFirst)
        << c.name << ": ended " << describe(raced) << "; the orders give "
        << describe(firstThenOther) << " or " << describe(otherThenFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, SessionRace,
    ::testing::Values(RaceCase{"stop against a game start", [](EmulatorHost& h) { h.stop(); },
                               [](EmulatorHost& h) { h.startGame(2, 0, 0, 0); }},
                      RaceCase{"pausing the game against a game start",
                               [](EmulatorHost& h) { h.pauseGame(); },
                               [](EmulatorHost& h) { h.startGame(2, 0, 0, 0); }},
                      RaceCase{"stop against pause and resume", [](EmulatorHost& h) { h.stop(); },
                               [](EmulatorHost& h) {
                                   h.pause();
                                   h.setStopped(false);
                                   h.resume();
                               }}),
    [](const ::testing::TestParamInfo<RaceCase>& info) {
        return td::test::caseName(info.param.name);
    });

}  // namespace
}  // namespace emu::test
