// The emulator thread running a fake board in real time: frame rate, the
// exit from the frame loop, and audio handling of held-back frames.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tests/Emulator/runtime/HostFixture.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace emu::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The host runs its own emulator thread; the boot command is posted and waited on, so the fake
// driver is booted on that thread before any test body starts.
class EmulatorThread : public HostFixture {
protected:
    void SetUp() override {
        startHost(true);
        commands.postAndWait(std::make_unique<EmulatorBootCmd>(&driver, "tarvek"));
    }
    // Polls the predicate every 5 ms until it holds or the limit passes, returning false on
    // timeout so a test can assert instead of hanging.
    template <typename Pred>
    bool waitFor(Pred pred, milliseconds limit = milliseconds(3000)) {
        const auto end = Clock::now() + limit;
        while (!pred()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return true;
    }
};

// The fake peer manager is marked initialised so the thread services it during the game; counting
// starts only after the first frame, so start-up time does not lower the rate.
TEST_F(EmulatorThread, RunsAbout57FramesPerSecond) {
    zentra.initialised = true;
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(waitFor([&] { return driver.frames > 0; }));
    const int startFrames = driver.frames;
    const int startProcess = zentra.processCalls;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(milliseconds(2000));
    const int frames = driver.frames - startFrames;
    // The peer-call tolerance below is a tenth of the frames plus three: at 114 frames the 228
    // expected calls may range from 214 to 242.
    const int processed = zentra.processCalls - startProcess;
    // The elapsed time is measured instead of assuming two seconds, so an oversleep on a busy
    // machine is counted in the rate rather than inflating it.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    host->pause();
    const double fps = frames / seconds;
    RecordProperty("fps", std::to_string(fps));
    std::printf("measured %.2f frames per second\n", fps);
    // Whole-millisecond sleeps give 57 to 59 frames a second on an idle
    // machine; a loaded CI machine oversleeps, so the floor is generous.
    EXPECT_GE(fps, 35.0) << frames << " frames in " << seconds << " s";
    EXPECT_LE(fps, 62.0) << frames << " frames in " << seconds << " s";
    // The peer library is serviced twice per frame during a game: before the
    // frame (what arrived) and right after it (what the frame sent).
    EXPECT_NEAR(processed, 2 * frames, frames / 10 + 3);
}

// Pause must make the loop exit exactly once, with one audio stop, and the frame count must stay
// frozen for the next 150 ms; resume restarts the loop and audio starts a second time.
TEST_F(EmulatorThread, PauseEndsTheFrameLoopOnceWithExitAndAudioStop) {
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(waitFor([&] { return driver.frames >= 3; }));
    EXPECT_EQ(driver.audioStarts, 1);
    host->pause();
    ASSERT_TRUE(waitFor([&] { return driver.loopExits == 1; }, milliseconds(1000)));
    const int framesAtExit = driver.frames;
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(driver.loopExits, 1);
    EXPECT_EQ(driver.audioStops, 1);
    EXPECT_EQ(driver.frames, framesAtExit);
    host->resume();
    ASSERT_TRUE(waitFor([&] { return driver.frames > framesAtExit; }));
    EXPECT_EQ(driver.audioStarts, 2);
}

// With the fake netplay not running, every frame is held back; in a one-player game each held-back
// frame stops audio, so three stops arrive while no frame runs.
TEST_F(EmulatorThread, HeldBackFramesStopAudioOnlyInOnePlayerGames) {
    netplay.running = false;  // every frame is held back
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(waitFor([&] { return driver.audioStops >= 3; }));
    host->pause();
    ASSERT_TRUE(waitFor([&] { return driver.loopExits == 1; }));
    EXPECT_EQ(driver.frames, 0);

    // Switched to two players while paused; after the next resume the only added audio stop must
    // come from the loop exit.
    host->setTwoPlayer(true);
    const int stopsBefore = driver.audioStops;
    host->resume();
    std::this_thread::sleep_for(milliseconds(200));
    host->pause();
    ASSERT_TRUE(waitFor([&] { return driver.loopExits == 2; }));
    EXPECT_EQ(driver.audioStops, stopsBefore + 1);  // only the loop exit
}

// The log sink is swapped for one that collects lines under a mutex, because the emulator thread
// writes to it; throwing frames must be logged and, once they stop throwing, frames must keep
// coming.
TEST_F(EmulatorThread, ThrowingFrameIsLoggedAndTheLoopKeepsPacing) {
    std::mutex m;
    std::vector<std::string> lines;
    RuntimeLogSink previous = setRuntimeLogSink([&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(waitFor([&] { return driver.frames >= 2; }));
    driver.throwInFrame = true;
    EXPECT_TRUE(waitFor([&] { return driver.throws >= 3; }));
    driver.throwInFrame = false;
    const int before = driver.frames;
    EXPECT_TRUE(waitFor([&] { return driver.frames > before + 2; }));
    host->pause();
    ASSERT_TRUE(waitFor([&] { return driver.loopExits == 1; }));
    // The old sink is restored only after the loop has exited, so the collected lines are no
    // longer being written when they are inspected.
    setRuntimeLogSink(previous);
    std::lock_guard<std::mutex> lock(m);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("frame fault"), std::string::npos);
}

// A shutdown request raised on the fake peer manager mid-game must be carried out by the emulator
// thread exactly once, which also clears the request flag.
TEST_F(EmulatorThread, PeerShutdownRequestedDuringAGameHappensOnTheThread) {
    zentra.initialised = true;
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(waitFor([&] { return driver.frames >= 2; }));
    zentra.shutdownRequested = true;
    ASSERT_TRUE(waitFor([&] { return zentra.shutdowns == 1; }, milliseconds(1000)));
    EXPECT_FALSE(zentra.shutdownRequested);
}

}  // namespace
}  // namespace emu::test
