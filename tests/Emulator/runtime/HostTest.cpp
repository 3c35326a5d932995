// The emulator host without its thread: mode and flag transitions, game-over
// scheduling, the input path through the netplay host, the board's input rule,
// the HUD snapshot, board ownership and session start.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "tests/Emulator/runtime/HostFixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace emu::test {
namespace {

// The host has no thread here, and the boot command is executed directly, so every host call in
// these tests runs on the test thread.
class HostTest : public HostFixture {
protected:
    void SetUp() override {
        startHost(false);
        EmulatorBootCmd(&driver, "tarvek").execute(*host);
    }

    // Names of the queued events, in order; the queue is emptied.
    std::vector<std::string> takeEvents() {
        std::vector<std::string> names;
        // Pops events until the queue returns null, naming each by its dynamic type; an
        // end-of-intro event carries its userEnded value as a digit, as in "EndIntro0", and any
        // other event is "Other".
        while (std::unique_ptr<EmuEvent> e = events.pop()) {
            if (dynamic_cast<EmulatorGameOverEvent*>(e.get()))
                names.push_back("GameOver");
            else if (dynamic_cast<EmulatorPauseEvent*>(e.get()))
                names.push_back("Pause");
            else if (dynamic_cast<EmulatorStartEvent*>(e.get()))
                names.push_back("Start");
            else if (auto* i = dynamic_cast<EmulatorEndIntroEvent*>(e.get()))
                names.push_back("EndIntro" + std::to_string(i->userEnded));
            else
                names.push_back("Other");
        }
        return names;
    }
    std::vector<std::string> takeCommands() {
        std::vector<std::string> names;
        // Drains the command queue in the same way, so a test sees only the commands posted since
        // the last drain.
        while (std::unique_ptr<EmuCommand> c = commands.pop()) {
            if (dynamic_cast<NoopCmd*>(c.get()))
                names.push_back("Noop");
            else if (dynamic_cast<EmulatorPausePeerCmd*>(c.get()))
                names.push_back("PausePeer");
            else
                names.push_back("Other");
        }
        return names;
    }
};

// --- Mode table ------------------------------------------------------------------

struct ModeCase {
    const char* name;
    bool twoPlayer;
    // The ops are applied by name in order; the flags and mode after them are the expected state
    // once the last op has run.
    std::vector<std::string> ops;
    bool paused, stopped, resumed;
    int mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class HostModes : public HostTest, public ::testing::WithParamInterface<ModeCase> {};

// Two-player is set before any op runs; every "start" uses stage 1, choices 0 and -1 and
// difficulty 2, and an unknown op name fails the test.
TEST_P(HostModes, Transitions) {
    const ModeCase& c = GetParam();
    host->setTwoPlayer(c.twoPlayer);
    for (const std::string& op : c.ops) {
        if (op == "start")
            host->startGame(1, 0, -1, 2);
        else if (op == "pause")
            host->pause();
        else if (op == "pauseGame")
            host->pauseGame();
        else if (op == "resume")
            host->resume();
        else if (op == "stop")
            host->stop();
        else
            FAIL() << op;
    }
    EXPECT_EQ(host->isPaused(), c.paused);
    EXPECT_EQ(host->isStopped(), c.stopped);
    EXPECT_EQ(host->isResumed(), c.resumed);
    EXPECT_EQ(host->mode(), c.mode);
}

// For example, start then pauseGame in a one-player game leaves the host paused with mode 0, while
// two players keep mode 2; after stop, resume does nothing, and only a new start runs again.
INSTANTIATE_TEST_SUITE_P(
    Table, HostModes,
    ::testing::Values(
        ModeCase{"FreshHost", false, {}, true, true, false, 0},
        ModeCase{"ResumeBeforeAnyStartDoesNothing", false, {"resume"}, true, true, false, 0},
        ModeCase{"StartRuns", false, {"start"}, false, false, true, 2},
        ModeCase{"SinglePlayerPauseGoesIdle", false, {"start", "pauseGame"}, true, false, false, 0},
        ModeCase{"SinglePlayerResumeBackToGame",
                 false,
                 {"start", "pauseGame", "resume"},
                 false,
                 false,
                 true,
                 2},
        ModeCase{
            "TwoPlayerPauseKeepsGameMode", true, {"start", "pauseGame"}, true, false, false, 2},
        ModeCase{"TwoPlayerResume", true, {"start", "pauseGame", "resume"}, false, false, true, 2},
        ModeCase{"StopHaltsAndPauses", false, {"start", "stop"}, true, true, false, 2},
        ModeCase{
            "ResumeAfterStopDoesNothing", false, {"start", "stop", "resume"}, true, true, false, 2},
        ModeCase{
            "StartAfterStopRunsAgain", false, {"start", "stop", "start"}, false, false, true, 2},
        ModeCase{"PauseGameWhilePausedDoesNothing",
                 false,
                 {"start", "pause", "pauseGame"},
                 true,
                 false,
                 false,
                 2},
        ModeCase{"PlainPauseKeepsMode", false, {"start", "pause"}, true, false, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments reach the driver's stage start in order as stage, the two choices and difficulty;
// the only command posted is a single Noop.
TEST_F(HostTest, StartGamePassesStageAndChoicesAndWakesTheThread) {
    host->startGame(3, 0, 1, 2);
    EXPECT_EQ(driver.stageStarts, 1);
    EXPECT_EQ(driver.lastStage, 3);
    EXPECT_EQ(driver.lastChoices[0], 0);
    EXPECT_EQ(driver.lastChoices[1], 1);
    EXPECT_EQ(driver.lastDifficulty, 2);
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"Noop"});
}

// Pause clears both input words and all touches; the second pause on an already paused host does
// not call the driver's onPause again.
TEST_F(HostTest, PauseClearsInputsAndTouchesAndCallsOnPauseOnce) {
    host->startGame(1, 0, -1, 0);
    host->setInputWord(0, 0x100);
    host->setInputWord(1, 0x200);
    host->touchBegan(7, 10, 20);
    host->pause();
    host->pause();
    EXPECT_EQ(host->inputWord(0), 0u);
    EXPECT_EQ(host->inputWord(1), 0u);
    EXPECT_EQ(host->touchCount(), 0u);
    EXPECT_EQ(driver.pauses, 1);
}

// The commands posted by startGame are drained first, so only what pauseGame posts is compared:
// one PausePeer command and one Pause event.
TEST_F(HostTest, PauseGamePostsPeerPauseAndPauseEvent) {
    host->startGame(1, 0, -1, 0);
    takeCommands();
    host->pauseGame();
    EXPECT_EQ(takeCommands(), std::vector<std::string>{"PausePeer"});
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"Pause"});
}

// Stop sets the game phase back to 1, clears the wait frames and drops the callback scheduled for
// frame 10, and the driver sees one stop.
TEST_F(HostTest, StopResetsPhaseWaitAndCallbacks) {
    host->startGame(1, 0, -1, 0);
    host->setGamePhase(2);
    host->setWaitFrames(5);
    host->scheduleGameOver(10);
    host->stop();
    EXPECT_EQ(host->gamePhase(), 1);
    EXPECT_EQ(host->waitFrames(), 0);
    EXPECT_FALSE(host->hasFrameCallback(10));
    EXPECT_EQ(driver.stops, 1);
    EXPECT_EQ(driver.pauses, 2);  // once from stop itself, once from the pause it ends with
}

// --- Game over ----------------------------------------------------------------------

TEST_F(HostTest, GameOverAtOnce) {
    // A game over scheduled zero frames ahead fires without running a frame: GameOver is posted,
    // and the host ends stopped and paused in mode 0.
    host->startGame(1, 0, -1, 0);
    host->scheduleGameOver(0);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"GameOver"});
    EXPECT_TRUE(host->isStopped());
    EXPECT_TRUE(host->isPaused());
    EXPECT_EQ(host->mode(), 0);
}

// Five frames run before the schedule, so the count must start when the game over is scheduled:
// after 119 more frames nothing has happened, and the 120th posts GameOver and stops the host.
TEST_F(HostTest, GameOverAfter120Frames) {
    host->startGame(1, 0, -1, 0);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(host->runFrame(true));
    host->scheduleGameOver(120);
    for (int i = 0; i < 119; ++i) ASSERT_TRUE(host->runFrame(true));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(host->isStopped());
    ASSERT_TRUE(host->runFrame(true));
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"GameOver"});
    EXPECT_TRUE(host->isStopped());
    EXPECT_EQ(host->mode(), 0);
}

// The start-game command takes stage, both choices and difficulty from the netplay match settings
// rather than from arguments, and leaves the host running in game mode.
TEST_F(HostTest, StartGameCommandTakesTheMatchSettings) {
    netplay.settings.stage = 3;
    netplay.settings.player1Choice = 1;
    netplay.settings.player2Choice = 2;
    netplay.settings.difficulty = 1;
    EmulatorStartGameCmd().execute(*host);
    EXPECT_EQ(driver.stageStarts, 1);
    EXPECT_EQ(driver.lastStage, 3);
    EXPECT_EQ(driver.lastChoices[0], 1);
    EXPECT_EQ(driver.lastChoices[1], 2);
    EXPECT_EQ(driver.lastDifficulty, 1);
    EXPECT_EQ(host->mode(), EmulatorHost::kModeGame);
    EXPECT_FALSE(host->isPaused());
}

// Stop drops the pending game over: after a restart, ten frames run past the scheduled third frame
// with no event and no stop.
TEST_F(HostTest, StopBeforeTheScheduledFrameCancelsTheGameOver) {
    host->startGame(1, 0, -1, 0);
    host->scheduleGameOver(3);
    host->stop();
    host->startGame(1, 0, -1, 0);
    for (int i = 0; i < 10; ++i) host->runFrame(true);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(host->isStopped());
}

// What a board asks from a frame of an online match waits for that frame's
// inputs to be confirmed: a rollback that reloads the frame drops it, the
// confirmation carries it out. A game over due before the confirmation holds
// the match at its frame, so both sides end at that frame.
struct OnlineAskCase {
    const char* name;
    // Chooses between confirming the held frames and reloading the session state from frame 1
    // before they are confirmed.
    bool rolledBack;
};

void PrintTo(const OnlineAskCase& c, std::ostream* os) {
    *os << c.name;
}

class OnlineFrameAsks : public HostTest, public ::testing::WithParamInterface<OnlineAskCase> {};

// The board asks at session frame 1 (phase 4 and an achievement event) and at frame 2 (a game over
// one frame later), each only the first time that frame runs; with nothing confirmed, three frames
// run but neither ask has taken effect yet.
TEST_P(OnlineFrameAsks, WaitForTheFrameToBeConfirmed) {
    struct AskingDriver : FakeDriver {
        void runFrame(bool render, int a, int b) override {
            FakeDriver::runFrame(render, a, b);
            // The asked count guards against a re-run of frame 1 or 2 asking again.
            if (host == nullptr || asked >= 2) return;
            const int frame = host->netplay().sessionFrame();
            if (frame == 1) {
                host->setGamePhase(4);
                host->postFrameEvent(std::make_unique<EmulatorAchievementEvent>(7));
                ++asked;
            } else if (frame == 2) {
                host->scheduleGameOver(1);
                ++asked;
            }
        }
        EmulatorHost* host = nullptr;
        int asked = 0;  // each only in the first run of its frame
    } board;
    board.host = host.get();
    host->setDriver(&board);
    host->setGamePhase(1);
    netplay.session = true;
    netplay.confirmed = 0;
    host->startGame(1, 0, -1, 0);
    // Frames run without rendering; each returns true while the board still runs.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host->runFrame(false));
    EXPECT_EQ(board.frames, 3);
    EXPECT_EQ(host->gamePhase(), 1) << "not before frame 1 is confirmed";
    EXPECT_TRUE(takeEvents().empty());
    // Frame 3 would be past the game over: the match waits.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(host->runFrame(false));
    // Held frames do not run the board, so the count stays at 3.
    EXPECT_EQ(board.frames, 3);
    // After the reload at frame 1 no held effect is left, and since the board has already asked
    // twice, the re-run frames ask nothing even once everything is confirmed.
    if (GetParam().rolledBack) {
        // The real inputs differ from frame 1 on: it runs again and asks nothing.
        host->onSessionStateLoaded(1);
        netplay.framesRun = 1;
        EXPECT_EQ(host->heldFrameEffects(), 0u);
        netplay.confirmed = 10;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(host->runFrame(false));
        EXPECT_EQ(host->gamePhase(), 1);
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_FALSE(host->isStopped());
    } else {
        // Confirming frame 1 releases phase 4 and the achievement event, which takes the "Other"
        // name; confirming frame 2 releases the game over, which stops the host without running
        // frame 3, and runFrame still returns false for both.
        netplay.confirmed = 1;
        EXPECT_FALSE(host->runFrame(false));
        EXPECT_EQ(host->gamePhase(), 4);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{"Other"});
        netplay.confirmed = 2;
        EXPECT_FALSE(host->runFrame(false));
        EXPECT_EQ(board.frames, 3) << "the game ends at the frame it was due";
        EXPECT_EQ(takeEvents(), std::vector<std::string>{"GameOver"});
        EXPECT_TRUE(host->isStopped());
        EXPECT_EQ(host->heldFrameEffects(), 0u);
    }
    // board is a local of this test body, so the fixture's driver is put back before board is
    // destroyed at the end of the body.
    host->setDriver(&driver);
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineFrameAsks,
                         ::testing::Values(OnlineAskCase{"Confirmed", false},
                                           OnlineAskCase{"UndoneByARollback", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Frame step ----------------------------------------------------------------------

TEST_F(HostTest, FrameCopiesScreenAndFeedsSynchronisedInputs) {
    host->startGame(1, 0, -1, 0);
    host->frameBuffer().allocate(256, 240);
    host->setInputWord(0, 0x01020304);
    host->setInputWord(1, 0x00000400);
    const uint8_t synced[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};
    std::memcpy(netplay.synced, synced, 8);
    ASSERT_TRUE(host->runFrame(true));
    // Each local word goes to the netplay host as four little-endian bytes: 0x01020304 becomes 04
    // 03 02 01 and 0x400 becomes 00 04 00 00.
    const uint8_t expectedLocal[8] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x04, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(netplay.added, expectedLocal, 8));
    // Synced bytes come back the same way: 11 22 33 44 make player 1's 0x44332211 and 55 66 77 08
    // make player 2's 0x08776655.
    EXPECT_EQ(driver.playerInputs[0], 0x44332211u);
    EXPECT_EQ(driver.playerInputs[1], 0x08776655u);
    EXPECT_EQ(host->frameCounter(), 1);
    EXPECT_TRUE(host->padSeen());
    uint16_t seen = 0;
    // The last element, index 256 * 240 - 1, shows the whole screen was copied, not just its
    // start.
    EXPECT_TRUE(host->frameBuffer().read([&](const uint16_t* p) { seen = p[256 * 240 - 1]; }));
    EXPECT_EQ(seen, driver.screenValue);
}

struct HeldBackCase {
    const char* name;
    // Each of these flags, when false, on its own holds back every frame.
    bool running, acceptInput, haveSynced;
    // A positive wait holds back that many frames and then lets the next one run.
    int waitFrames;
};

void PrintTo(const HeldBackCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldBack : public HostTest, public ::testing::WithParamInterface<HeldBackCase> {};

// A held-back frame runs no driver frame, leaves the frame counter at 0 and publishes nothing to
// the frame buffer.
TEST_P(HeldBack, FrameNotRunNotCopiedNotCounted) {
    const HeldBackCase& c = GetParam();
    host->startGame(1, 0, -1, 0);
    host->frameBuffer().allocate(256, 240);
    netplay.running = c.running;
    netplay.acceptInput = c.acceptInput;
    netplay.haveSynced = c.haveSynced;
    host->setWaitFrames(c.waitFrames);
    // Without a wait the blocking condition never ends, so five frames are tried; with a wait of
    // three, three frames are held and the fourth runs.
    const int heldFrames = c.waitFrames > 0 ? c.waitFrames : 5;
    for (int i = 0; i < heldFrames; ++i) EXPECT_FALSE(host->runFrame(true));
    EXPECT_EQ(driver.frames, 0);
    EXPECT_EQ(host->frameCounter(), 0);
    EXPECT_FALSE(host->frameBuffer().isReady());
    if (c.waitFrames > 0) {
        EXPECT_TRUE(host->runFrame(true));  // the wait is over
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldBack,
                         ::testing::Values(HeldBackCase{"NotSynchronised", false, true, true, 0},
                                           HeldBackCase{"InputRefused", true, false, true, 0},
                                           HeldBackCase{"NoSyncedInputsYet", true, true, false, 0},
                                           HeldBackCase{"WaitThreeFrames", true, true, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// In a session, advanceFrame runs the driver once without rendering, feeds the synced input (byte
// 0x09 becomes player 1's input 9), advances the netplay session once and leaves the frame counter
// alone.
TEST_F(HostTest, AdvanceFrameRunsWithoutRenderOrCounting) {
    host->startGame(1, 0, -1, 0);
    netplay.session = true;
    netplay.synced[0] = 0x09;
    host->advanceFrame();
    EXPECT_EQ(driver.frames, 1);
    EXPECT_EQ(driver.renderedFrames, 0);
    EXPECT_EQ(driver.playerInputs[0], 9u);
    EXPECT_EQ(netplay.sessionAdvances, 1);
    EXPECT_EQ(host->frameCounter(), 0);
}

// The fake is given the host so it can count frames run while the host reports re-simulation; the
// flag must be off again after the frame, even when the frame throws.
TEST_F(HostTest, AdvanceFrameRunsTheBoardAsAReSimulatedFrame) {
    host->startGame(1, 0, -1, 0);
    netplay.session = true;
    driver.watchedHost = host.get();
    host->advanceFrame();
    EXPECT_EQ(driver.resimulatedFrames, 1);
    EXPECT_FALSE(host->resimulating());
    // A frame that throws still ends the re-simulation.
    driver.throwInFrame = true;
    EXPECT_THROW(host->advanceFrame(), std::runtime_error);
    EXPECT_FALSE(host->resimulating());
    driver.throwInFrame = false;
}

// With netplay not running, beginSession fails and allocates nothing; once running, it allocates
// at the driver's 256 by 240, clears awaitingStart and posts a Start event.
TEST_F(HostTest, BeginSessionAllocatesOrResetsAndPostsStart) {
    netplay.running = false;
    EXPECT_FALSE(host->beginSession());
    EXPECT_FALSE(host->frameBuffer().isAllocated());
    netplay.running = true;
    netplay.session = true;
    host->setAwaitingStart(true);
    ASSERT_TRUE(host->beginSession());
    EXPECT_TRUE(host->frameBuffer().isAllocated());
    EXPECT_EQ(host->frameBuffer().width(), 256);
    EXPECT_EQ(host->frameBuffer().height(), 240);
    EXPECT_FALSE(host->awaitingStart());
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"Start"});
    // The peer is told on the emulator thread, twice.
    EXPECT_EQ(netplay.startedSent, 0);
    while (std::unique_ptr<EmuCommand> c = commands.pop()) c->execute(*host);
    // The peer notices are queued as commands, so the count stays 0 until the queued commands are
    // executed here, and then reads 2.
    EXPECT_EQ(netplay.startedSent, 2);
    // Without a session there is nobody to tell.
    netplay.session = false;
    host->setAwaitingStart(true);
    ASSERT_TRUE(host->beginSession());
    // Without a session no notice command is queued at all.
    EXPECT_EQ(commands.size(), 0u);
}

// With the offline netplay host, beginSession succeeds at once and each player's word reaches the
// driver unchanged.
TEST_F(HostTest, OfflineNetplayRunsAtOnceAndCopiesInputs) {
    OfflineNetplayHost offline(&events);
    online.netplay = &offline;
    ASSERT_TRUE(host->beginSession());
    host->startGame(1, 0, -1, 0);
    host->setInputWord(0, 0x2000);
    host->setInputWord(1, 0x1000);
    ASSERT_TRUE(host->runFrame(true));
    EXPECT_EQ(driver.playerInputs[0], 0x2000u);
    EXPECT_EQ(driver.playerInputs[1], 0x1000u);
}

// --- The board's input rule and HUD snapshot ---------------------------------------------

constexpr uint32_t A = 0x100, B = 0x200, C = 0x400;

TEST_F(HostTest, Game2FilterReachesTheBoard) {
    // The board's rule sees the configuration's mode, the local player and the
    // players' switches; here it completes A+B to B+C for an enabled player 1.
    std::vector<InputFilterContext> seen;
    // The rule records every context it is given and turns A|B (0x300) into B|C (0x600) only for
    // player 0 while that player's switch is on.
    driver.inputRule = [&seen](uint32_t word, int player, const InputFilterContext& context) {
        seen.push_back(context);
        return player == 0 && context.enabled[0] && word == (A | B) ? (B | C) : word;
    };
    // The configuration source supplies the mode that the rule must then see in its context.
    host->setGameConfigSource([] { return GameConfigView{16, kGameModeSinglePlayer}; });
    OfflineNetplayHost offline(&events);
    online.netplay = &offline;
    host->startGame(1, 0, -1, 0);
    host->setInputWord(0, A | B);
    ASSERT_TRUE(host->runFrame(true));
    EXPECT_EQ(host->effectiveInput(0), B | C);
    EXPECT_EQ(driver.playerInputs[0], B | C);
    // One frame gives two calls to the rule, and the first already carries the configured mode and
    // the offline host's local player number.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mode, kGameModeSinglePlayer);
    EXPECT_EQ(seen[0].localPlayerNumber, offline.localPlayerNumber());

    // Turning player 1's rule off shows as a false first switch in the next context, while the
    // second stays on and A|B passes through unchanged.
    host->setInputRuleEnabled(0, false);
    ASSERT_TRUE(host->runFrame(true));
    EXPECT_FALSE(seen.back().enabled[0]);
    EXPECT_TRUE(seen.back().enabled[1]);
    EXPECT_EQ(driver.playerInputs[0], A | B) << "switched off: the word goes through";
}

// Before any frame the snapshot holds defaults (game code 0); a snapshot is taken after every
// frame, so an unrendered frame followed by a rendered one gives timer 2.
TEST_F(HostTest, EachFrameLeavesTheBoardsHudSnapshot) {
    EXPECT_EQ(host->hudSnapshot().gameCode, 0) << "nothing run yet";
    driver.code = 15;
    OfflineNetplayHost offline(&events);
    online.netplay = &offline;
    host->startGame(1, 0, -1, 0);
    ASSERT_TRUE(host->runFrame(false));
    ASSERT_TRUE(host->runFrame(true));
    const HudSnapshot snapshot = host->hudSnapshot();
    EXPECT_EQ(snapshot.gameCode, 15);
    EXPECT_EQ(snapshot.timer, 2) << "taken after the second frame, rendered or not";
    driver.shutdown();
    host->publishHudSnapshot();
    EXPECT_EQ(host->hudSnapshot().gameCode, 0) << "a stopped board leaves the defaults";
}

// --- Board ownership -------------------------------------------------------------------------

TEST_F(HostTest, TheHostDestroysTheBoardItRanWhenTheNextOneBoots) {
    // The destroyed counter is shared by all fake drivers, so counts are compared to the value
    // read here.
    const int before = FakeDriver::destroyed().load();
    auto first = std::make_unique<FakeDriver>();
    FakeDriver* firstBoard = first.get();
    // A board handed over as a unique_ptr is owned by the host: it is booted once and stays alive
    // while it is the current board.
    EmulatorBootCmd(std::move(first), "tarvek").execute(*host);
    EXPECT_EQ(host->driver(), firstBoard);
    EXPECT_EQ(firstBoard->boots.load(), 1);
    EXPECT_EQ(FakeDriver::destroyed().load(), before);
    firstBoard->code = 15;
    host->publishHudSnapshot();
    EXPECT_EQ(host->hudSnapshot().gameCode, 15);

    auto second = std::make_unique<FakeDriver>();
    FakeDriver* secondBoard = second.get();
    EmulatorBootCmd(std::move(second), "tarvek2").execute(*host);
    EXPECT_EQ(host->driver(), secondBoard);
    // Booting the next owned board destroys the first and clears its HUD snapshot, so the code 15
    // it published is gone.
    EXPECT_EQ(FakeDriver::destroyed().load(), before + 1) << "the first board is gone";
    EXPECT_EQ(host->hudSnapshot().gameCode, 0) << "nothing of the first board's HUD stays";
    EXPECT_EQ(secondBoard->bootedName, "tarvek2");

    // A kept board (the fixture's) replaces an owned one: the owned one goes.
    host->setDriver(&driver);
    EXPECT_EQ(FakeDriver::destroyed().load(), before + 2);
    // Replacing the kept fixture board with null destroys nothing, since the host never owned it.
    host->setDriver(nullptr);
    EXPECT_EQ(FakeDriver::destroyed().load(), before + 2) << "a kept board is the caller's";
}

// An owned board is destroyed when the host itself is.
TEST_F(HostTest, TheHostDestroysItsBoardWithItself) {
    const int before = FakeDriver::destroyed().load();
    EmulatorBootCmd(std::make_unique<FakeDriver>(), "tarvek").execute(*host);
    host.reset();
    EXPECT_EQ(FakeDriver::destroyed().load(), before + 1);
}

// --- Touches and intro -----------------------------------------------------------------------

TEST_F(HostTest, TouchesAreTrackedAndClearPadSeen) {
    // A frame with a nonzero input word marks the pad as seen and a touch clears that mark; a move
    // with an unknown id changes nothing, and ending the known touch leaves none.
    host->startGame(1, 0, -1, 0);
    host->setInputWord(0, 1);
    host->runFrame(true);
    EXPECT_TRUE(host->padSeen());
    host->touchBegan(1, 5, 6);
    EXPECT_FALSE(host->padSeen());
    host->touchMoved(2, 0, 0);  // unknown id: ignored
    EXPECT_EQ(host->touchCount(), 1u);
    host->touchEnded(1);
    EXPECT_EQ(host->touchCount(), 0u);
}

// With no intro on the board, the intro command leaves the host paused in mode 1 and posts an
// end-of-intro event with userEnded 0 at once.
TEST_F(HostTest, StartIntroWithoutIntroPostsEndIntro) {
    EmulatorStartIntroCmd().execute(*host);
    EXPECT_EQ(host->mode(), 1);
    EXPECT_TRUE(host->isPaused());
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"EndIntro0"});
}

// Booting a new driver shuts down the fixture's driver and releases the old 256-wide buffer, so
// the next beginSession allocates at the new driver's width of 320.
TEST_F(HostTest, BootReleasesTheFrameBufferOfThePreviousDriver) {
    host->frameBuffer().allocate(256, 240);
    FakeDriver wide(320);
    EmulatorBootCmd(&wide, "tarvek3").execute(*host);
    EXPECT_EQ(driver.shutdowns, 1);
    EXPECT_FALSE(host->frameBuffer().isAllocated());
    ASSERT_TRUE(host->beginSession());
    EXPECT_EQ(host->frameBuffer().width(), 320);
}

}  // namespace
}  // namespace emu::test
