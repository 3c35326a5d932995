// Command and event queues, the double dispatch, the peer-library commands
// and the control messages they send.
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tests/Emulator/runtime/HostFixture.h"
#include "tests/support/CaseNames.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace emu::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Appends its number to a shared log when run, after an optional delay.
class RecordCmd : public EmuCommand {
public:
    // The command keeps references to the log and its mutex, so both must outlive the command
    // until it has run or been destroyed.
    RecordCmd(std::vector<int>& log, std::mutex& m, int id, int delayMs = 0)
        : log_(log), m_(m), id_(id), delayMs_(delayMs) {}
    // The delay runs on the executing thread before the lock is taken, so a slow command holds up
    // every command queued after it; that is how the ordering test checks that later commands wait
    // their turn.
    void execute(EmulatorHost&) override {
        if (delayMs_ > 0) std::this_thread::sleep_for(milliseconds(delayMs_));
        std::lock_guard<std::mutex> lock(m_);
        log_.push_back(id_);
    }

private:
    std::vector<int>& log_;
    std::mutex& m_;
    int id_, delayMs_;
};

// The message thrown here is the text the threaded test later searches for in the runtime log.
class ThrowCmd : public EmuCommand {
public:
    void execute(EmulatorHost&) override { throw std::runtime_error("command fault"); }
};

// A command and an event that keep a count of how many of them are alive.
class CountedCmd : public EmuCommand {
public:
    // The live counter is a plain int, so these commands are built, run and destroyed on the test
    // thread where the count is read.
    explicit CountedCmd(int& live, bool throws = false) : live_(live), throws_(throws) { ++live_; }
    ~CountedCmd() override { --live_; }
    // With throws set, execute fails, letting a test check that a failed command is still
    // destroyed exactly once.
    void execute(EmulatorHost&) override {
        if (throws_) throw std::runtime_error("counted fault");
    }

private:
    int& live_;
    bool throws_;
};

// Counts live instances like CountedCmd; it is not one of the emulator event types, so dispatch
// ignores it but still consumes it.
class CountedEvent : public EmuEvent {
public:
    explicit CountedEvent(int& live) : live_(live) { ++live_; }
    ~CountedEvent() override { --live_; }

private:
    int& live_;
};

// A host with its emulator thread on private queues and fake online services.
class ThreadedHost : public HostFixture {
protected:
    // The sink is installed before the host starts, so lines logged from the emulator thread are
    // captured from the start; the lambda can run on that thread, hence the lock around logLines.
    void SetUp() override {
        previousSink = setRuntimeLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        });
        startHost(true);
    }
    // The host is destroyed before the previous sink comes back, so anything it logs while
    // shutting down still lands in this fixture's sink.
    void TearDown() override {
        host.reset();
        setRuntimeLogSink(previousSink);
    }
    // Substring search over every captured line, under the same lock the sink uses.
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    RuntimeLogSink previousSink;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

// Each of the first three commands sleeps 20 ms; postAndWait on the fourth must return only after
// all four ran in posting order, leaving the queue empty.
TEST_F(ThreadedHost, PostAndWaitReturnsAfterEveryEarlierCommandRan) {
    std::vector<int> log;
    std::mutex m;
    for (int i = 1; i <= 3; ++i) commands.post(std::make_unique<RecordCmd>(log, m, i, 20));
    commands.postAndWait(std::make_unique<RecordCmd>(log, m, 4));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_EQ(commands.size(), 0u);
}

// After the 30 ms pause the thread is idle in its timed pop; the generous one-second bound only
// checks that a post wakes it instead of the caller waiting out long timeouts.
TEST_F(ThreadedHost, PostAndWaitOnAnIdleThreadIsQuick) {
    std::vector<int> log;
    std::mutex m;
    std::this_thread::sleep_for(milliseconds(30));  // let the thread wait in its timed pop
    const auto t0 = Clock::now();
    commands.postAndWait(std::make_unique<RecordCmd>(log, m, 1));
    EXPECT_LT(Clock::now() - t0, milliseconds(1000));
    EXPECT_EQ(log.size(), 1u);
}

// The throwing command is queued ahead of the recording one, so seeing 7 recorded proves the
// thread survived the exception and kept taking commands.
TEST_F(ThreadedHost, ThrowingCommandIsLoggedAndTheThreadGoesOn) {
    commands.post(std::make_unique<ThrowCmd>());
    std::vector<int> log;
    std::mutex m;
    commands.postAndWait(std::make_unique<RecordCmd>(log, m, 7));
    EXPECT_EQ(log, std::vector<int>{7});
    EXPECT_TRUE(logged("command fault"));
}

// No processData calls happen before init; after it, 450 ms at roughly ten passes a second would
// give about four or five, and the bounds 2 to 30 leave wide slack for scheduling.
TEST_F(ThreadedHost, IdleThreadServicesTheInitialisedLibraryAboutTenTimesASecond) {
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(zentra.processCalls, 0);  // not initialised yet
    commands.postAndWait(
        std::make_unique<EmulatorZentraInitCmd>("12345678901234567", std::string(64, 'a')));
    EXPECT_EQ(zentra.initId, "12345678901234567");
    std::this_thread::sleep_for(milliseconds(450));
    EXPECT_GE(zentra.processCalls, 2);
    EXPECT_LE(zentra.processCalls, 30);
}

// With processData throwing and a shutdown requested, the round trips through the queue let the
// thread run its servicing passes; the fault must be logged and the shutdown still performed once,
// clearing both flags.
TEST_F(ThreadedHost, ThrowingProcessDataIsLoggedAndRequestedShutdownStillHappens) {
    zentra.initialised = true;
    zentra.throwInProcess = true;
    zentra.shutdownRequested = true;
    commands.postAndWait(std::make_unique<NoopCmd>());
    commands.postAndWait(std::make_unique<NoopCmd>());
    EXPECT_TRUE(logged("process fault"));
    EXPECT_EQ(zentra.shutdowns, 1);
    EXPECT_FALSE(zentra.shutdownRequested);
    EXPECT_FALSE(zentra.initialised);
}

// --- Queue primitives ---------------------------------------------------------------------

TEST(CommandQueue, TimedPopOnEmptyQueueReturnsNullAfterAbout100ms) {
    // popTimed(100) on an empty queue returns null; 99 ms allows for clock granularity and one
    // second is a loose upper bound.
    EmuCommandQueue q;
    const auto t0 = Clock::now();
    EXPECT_EQ(q.popTimed(100), nullptr);
    const auto elapsed = Clock::now() - t0;
    EXPECT_GE(elapsed, milliseconds(99));
    EXPECT_LT(elapsed, milliseconds(1000));
}

// The poster posts after 20 ms; a 5000 ms timed pop must return that command well before its
// timeout, showing post wakes the waiter.
TEST(CommandQueue, TimedPopWakesAtOnceWhenACommandIsPosted) {
    EmuCommandQueue q;
    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(20));
        q.post(std::make_unique<NoopCmd>());
    });
    const auto t0 = Clock::now();
    std::unique_ptr<EmuCommand> c = q.popTimed(5000);
    poster.join();
    EXPECT_NE(c, nullptr);
    EXPECT_LT(Clock::now() - t0, milliseconds(2500));
}

// pop never blocks and answers null on empty; comparing addresses shows the same objects come out
// in posting order, not copies.
TEST(CommandQueue, PopIsFirstInFirstOutAndNeverWaits) {
    EmuCommandQueue q;
    EXPECT_EQ(q.pop(), nullptr);
    auto a = std::make_unique<NoopCmd>();
    auto b = std::make_unique<NoopCmd>();
    const EmuCommand* aAddress = a.get();
    const EmuCommand* bAddress = b.get();
    q.post(std::move(a));
    q.post(std::move(b));
    std::unique_ptr<EmuCommand> first = q.pop(), second = q.pop();
    EXPECT_EQ(first.get(), aAddress);
    EXPECT_EQ(second.get(), bAddress);
}

// --- Events ------------------------------------------------------------------------------------

class Recorder : public EmulatorHandler {
public:
    // The slot reference lets onGameOver change the current receiver while a dispatch is draining
    // the queue.
    explicit Recorder(std::string name, EmulatorHandlerSlot& slot)
        : name_(std::move(name)), slot_(slot) {}
    const char* handlerName() override { return name_.c_str(); }
    void onEmulatorStart() override { seen.push_back("Start"); }
    // Stores switchTo when set, or null when only clearOnGameOver is set, since switchTo defaults
    // to null.
    void onGameOver() override {
        seen.push_back("GameOver");
        if (switchTo != nullptr || clearOnGameOver) slot_.store(switchTo);
    }
    // EmulatorHighScoreEvent(1, -5) is recorded as "HighScore -5 1", so the event's second
    // constructor argument arrives here as the score and the first as the kind.
    void onHighScore(int score, int kind) override {
        seen.push_back("HighScore " + std::to_string(score) + " " + std::to_string(kind));
    }
    void onConnect(const char* text, int player) override {
        seen.push_back(std::string("Connect ") + text + " " + std::to_string(player));
    }
    // The id is printed in decimal: 0x0200000000000007 is 2 × 2^56 + 7 = 144115188075855879.
    void onCloseP2P(const uint64_t* id) override { seen.push_back("Close " + std::to_string(*id)); }
    // std::to_string of a bool gives 1 or 0; EmulatorShowWaitEvent(0, true) is recorded as "Wait 1
    // 0", so visible comes from its second argument.
    void onShowWait(bool visible, int kind) override {
        seen.push_back("Wait " + std::to_string(visible) + " " + std::to_string(kind));
    }
    void onEndIntro(bool userEnded) override {
        seen.push_back("EndIntro " + std::to_string(userEnded));
    }

    std::vector<std::string> seen;
    EmulatorHandler* switchTo = nullptr;
    bool clearOnGameOver = false;

private:
    std::string name_;
    EmulatorHandlerSlot& slot_;
};

// An event with no emulator operation at all, used to show dispatch skips it yet still destroys
// it.
class OtherEvent : public EmuEvent {};

// With a null slot, dispatch delivers nothing and keeps both events; once a receiver is stored
// they arrive in posting order.
TEST(EventDispatch, WithoutReceiverEventsStayQueuedUntilOneRegisters) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    q.post(std::make_unique<EmulatorStartEvent>());
    q.post(std::make_unique<EmulatorHighScoreEvent>(1, -5));
    q.dispatch(slot);
    EXPECT_EQ(q.size(), 2u);
    Recorder r("r", slot);
    slot.store(&r);
    q.dispatch(slot);
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"Start", "HighScore -5 1"}));
}

// The pause event reaches the handler's default operation, which Recorder does not override, so it
// leaves no entry; the unrelated event is dropped silently.
TEST(EventDispatch, EachEventReachesItsOwnOperationWithItsArguments) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder r("r", slot);
    slot.store(&r);
    q.post(std::make_unique<EmulatorConnectEvent>("Zentra_Connection", 2));
    q.post(std::make_unique<EmulatorCloseP2PEvent>(0x0200000000000007ull));
    q.post(std::make_unique<EmulatorShowWaitEvent>(0, true));
    q.post(std::make_unique<EmulatorEndIntroEvent>(1));
    q.post(std::make_unique<OtherEvent>());  // not an emulator event: ignored, still destroyed
    q.post(std::make_unique<EmulatorPauseEvent>());  // default operation: nothing
    q.dispatch(slot);
    EXPECT_EQ(r.seen,
              (std::vector<std::string>{"Connect Zentra_Connection 2", "Close 144115188075855879",
                                        "Wait 1 0", "EndIntro 1"}));
    EXPECT_EQ(q.size(), 0u);
}

// The slot is read again for each event, so once a's GameOver stores b, the second Start and the
// HighScore go to b.
TEST(EventDispatch, ReceiverSwitchedMidDrainGetsTheFollowingEvents) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder a("a", slot), b("b", slot);
    a.switchTo = &b;
    slot.store(&a);
    q.post(std::make_unique<EmulatorStartEvent>());
    q.post(std::make_unique<EmulatorGameOverEvent>());
    q.post(std::make_unique<EmulatorStartEvent>());
    q.post(std::make_unique<EmulatorHighScoreEvent>(1, 100));
    q.dispatch(slot);
    EXPECT_EQ(a.seen, (std::vector<std::string>{"Start", "GameOver"}));
    EXPECT_EQ(b.seen, (std::vector<std::string>{"Start", "HighScore 100 1"}));
}

// After the receiver clears the slot, dispatch stops and the two Start events remain queued for a
// later receiver.
TEST(EventDispatch, ReceiverClearedMidDrainLeavesTheRestQueued) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder a("a", slot);
    a.clearOnGameOver = true;
    slot.store(&a);
    q.post(std::make_unique<EmulatorGameOverEvent>());
    q.post(std::make_unique<EmulatorStartEvent>());
    q.post(std::make_unique<EmulatorStartEvent>());
    q.dispatch(slot);
    EXPECT_EQ(a.seen, std::vector<std::string>{"GameOver"});
    EXPECT_EQ(q.size(), 2u);
}

// Works on the global slot: clearing with a handler that is not current leaves b in place;
// clearing with b empties it.
TEST(EventDispatch, SceneClearsTheReceiverOnlyWhileItIsStillCurrent) {
    EmulatorHandlerSlot& slot = currentEmulatorHandler();
    Recorder a("a", slot), b("b", slot);
    setCurrentEmulatorHandler(&b);
    clearCurrentEmulatorHandler(&a);
    EXPECT_EQ(slot.load(), &b);
    clearCurrentEmulatorHandler(&b);
    EXPECT_EQ(slot.load(), nullptr);
}

// Trace: three counted events are live; dispatch drops the first, GameOver then clears the slot,
// so two stay queued (live 2); popping hands one to the test, resetting it gives 1, and the
// queue's destruction takes the last.
TEST(EventDispatch, EachEventIsDestroyedOnceAfterItsHandlingOrWithTheQueue) {
    int live = 0;
    EmulatorHandlerSlot slot{nullptr};
    Recorder a("a", slot);
    a.clearOnGameOver = true;
    {
        EmuEventQueue q;
        q.post(std::make_unique<CountedEvent>(live));
        q.post(std::make_unique<EmulatorGameOverEvent>());
        q.post(std::make_unique<CountedEvent>(live));
        q.post(std::make_unique<CountedEvent>(live));
        EXPECT_EQ(live, 3);
        slot.store(&a);
        q.dispatch(slot);
        EXPECT_EQ(live, 2) << "the handled event is gone, the two left queued are not";
        std::unique_ptr<EmuEvent> taken = q.pop();
        EXPECT_EQ(live, 2) << "a popped event belongs to its taker";
        taken.reset();
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0) << "the queue destroys what it still holds";
}

// Overrides only the name, so a Start event falls to the base operation.
class NoStartOverride : public EmulatorHandler {
public:
    const char* handlerName() override { return "NoStartOverride"; }
};

// The threadsafe style re-runs the test binary for the death statement instead of forking, as
// Google Test recommends when other threads may exist; the pattern must match the failed
// assertion's message.
TEST(EventDispatchDeathTest, ReceiverWithoutStartOperationFailsItsAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NoStartOverride h;
            EmulatorStartEvent e;
            h.handle(&e);
        },
        "Emulator, line 264");
}

// --- Peer-library commands and control messages -------------------------------------------

class CommandTest : public HostFixture {
protected:
    // Unlike ThreadedHost, this fixture's commands run directly on the test thread through run,
    // not through a queue.
    void SetUp() override { startHost(false); }
    void run(std::unique_ptr<EmuCommand> c) { c->execute(*host); }
};

// runEmulatorCommand destroys each command after it runs, including when execute throws; posting
// null adds nothing, so the queue holds two.
TEST_F(CommandTest, EachCommandIsDestroyedOnceWhetherItRanFailedOrStayedQueued) {
    int live = 0;
    runEmulatorCommand(*host, std::make_unique<CountedCmd>(live));
    runEmulatorCommand(*host, std::make_unique<CountedCmd>(live, true));
    EXPECT_EQ(live, 0) << "run or failed, the command is gone";
    {
        EmuCommandQueue q;
        q.post(std::make_unique<CountedCmd>(live));
        q.post(std::make_unique<CountedCmd>(live));
        q.post(nullptr);
        EXPECT_EQ(q.size(), 2u) << "a null command is not queued";
        std::unique_ptr<EmuCommand> taken = q.pop();
        EXPECT_EQ(live, 2) << "a popped command belongs to its taker";
        taken.reset();
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0) << "the queue destroys what it still holds";
}

// make builds a fresh command on every call because each test runs the command twice.
struct ControlCase {
    const char* name;
    std::function<std::unique_ptr<EmuCommand>()> make;
    std::string sent;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlMessages : public CommandTest, public ::testing::WithParamInterface<ControlCase> {};

// The commands hand the value to the netplay host, which sends it to the
// peer, only while a session exists.
TEST_P(ControlMessages, ReachTheNetplayHostOnlyWithASession) {
    // The first run has no session and must send nothing; after the session is set, exactly one
    // message with the expected text is sent.
    run(GetParam().make());
    EXPECT_TRUE(netplay.sent.empty());
    netplay.session = true;
    run(GetParam().make());
    EXPECT_EQ(netplay.sent, std::vector<std::string>{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlMessages,
    ::testing::Values(
        ControlCase{"Pause", [] { return std::make_unique<EmulatorPausePeerCmd>(); }, "pause"},
        ControlCase{"Unpause", [] { return std::make_unique<EmulatorUnpausePeerCmd>(); },
                    "unpause"},
        ControlCase{"Difficulty", [] { return std::make_unique<EmulatorSetDifficultyCmd>(2); },
                    "difficulty 2"},
        ControlCase{"GameChoice", [] { return std::make_unique<EmulatorGameChoiceCmd>(1); },
                    "game 1"},
        ControlCase{"Credits", [] { return std::make_unique<EmulatorSetNbCreditsCmd>(-1); },
                    "credits -1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each peer-library command hands its fields to the game's client of the
// library, which makes the library calls on this (the emulator) thread.
struct ClientCommandCase {
    const char* name;
    std::function<std::unique_ptr<EmuCommand>()> make;
    std::string call;
};

void PrintTo(const ClientCommandCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientCommands : public CommandTest,
                       public ::testing::WithParamInterface<ClientCommandCase> {};

// A current lobby of 77 is set so the LeaveCurrent case has a lobby to name, giving "leave 77".
TEST_P(ClientCommands, ReachTheClientWithTheirFields) {
    zentra.currentLobby = zentra::api::ZentraID(77);
    run(GetParam().make());
    EXPECT_EQ(zentra.calls, std::vector<std::string>{GetParam().call});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientCommands,
    ::testing::Values(
        ClientCommandCase{"Create",
                          []() -> std::unique_ptr<EmuCommand> {
                              return std::make_unique<EmulatorZentraCreateLobbyCmd>(2, 2);
                          },
                          "create 2 2"},
        ClientCommandCase{"Join",
                          []() -> std::unique_ptr<EmuCommand> {
                              // 0x0100000000000009 is 2^56 + 9, printed in decimal as
                              // 72057594037927945.
                              return std::make_unique<EmulatorZentraJoinLobbyCmd>(
                                  0x0100000000000009ull);
                          },
                          "join 72057594037927945"},
        ClientCommandCase{"List",
                          []() -> std::unique_ptr<EmuCommand> {
                              return std::make_unique<EmulatorZentraRequestLobbyListCmd>();
                          },
                          "list"},
        ClientCommandCase{
            "Filter",
            []() -> std::unique_ptr<EmuCommand> {
                // The key and value are joined with = and followed by the third argument, giving
                // "filter game=t2 3".
                return std::make_unique<EmulatorZentraAddRequestLobbyListStringFilterCmd>("game",
                                                                                          "t2", 3);
            },
            "filter game=t2 3"},
        ClientCommandCase{"SetData",
                          []() -> std::unique_ptr<EmuCommand> {
                              return std::make_unique<EmulatorZentraSetLobbyDataCmd>(
                                  5, "playerName", "Ann");
                          },
                          "data 5 playerName=Ann"},
        ClientCommandCase{"LeaveCurrent",
                          []() -> std::unique_ptr<EmuCommand> {
                              return std::make_unique<EmulatorZentraLeaveCurrentLobbyCmd>();
                          },
                          "leave 77"},
        ClientCommandCase{"UpdateData",
                          []() -> std::unique_ptr<EmuCommand> {
                              return std::make_unique<EmulatorZentraUpdateLobbyDataCmd>();
                          },
                          "update"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaving resets the current lobby to a default-constructed id.
TEST_F(CommandTest, LeaveCurrentLobbyClearsIt) {
    zentra.currentLobby = zentra::api::ZentraID(77);
    run(std::make_unique<EmulatorZentraLeaveCurrentLobbyCmd>());
    EXPECT_EQ(zentra.currentLobby.load(), zentra::api::ZentraID());
}

// The slots-available filter is handled without any call reaching the client.
TEST_F(CommandTest, SlotsFilterLeavesTheClientAlone) {
    run(std::make_unique<ZentraAddRequestLobbyListFilterSlotsAvailableCmd>(1));
    EXPECT_TRUE(zentra.calls.empty());
}

// The offline client refuses init and clears both pending flags on the two lobby calls; one take
// afterwards reports the later command, and a second take finds nothing left.
TEST(OfflineClient, LobbyCommandsFailAndReportTheFailure) {
    OfflineZentraManager offline;
    offline.createPending = true;
    offline.lobbyListPending = true;
    EXPECT_FALSE(offline.init("1", "2"));
    offline.createLobby(2, 2);
    offline.requestLobbyList();
    EXPECT_FALSE(offline.createPending);
    EXPECT_FALSE(offline.lobbyListPending);
    std::string command, error;
    ASSERT_TRUE(offline.takeCommandFailure(command, error));
    EXPECT_EQ(command, "request lobby list");
    EXPECT_FALSE(offline.takeCommandFailure(command, error));  // taken once
}

// Stage 4 is stored by the host and in the netplay settings but not sent; with a session, stage 5
// is also sent.
TEST_F(CommandTest, MatchSetupCommandsStoreInTheNetplaySettings) {
    run(std::make_unique<EmulatorStageSelectCmd>(4));
    EXPECT_EQ(host->selectedStage(), 4);
    EXPECT_EQ(netplay.settings.stage, 4);
    EXPECT_EQ(netplay.sentStage, -100);  // no session: not sent
    netplay.session = true;
    run(std::make_unique<EmulatorStageSelectCmd>(5));
    EXPECT_EQ(netplay.sentStage, 5);
    run(std::make_unique<EmulatorSetDifficultyCmd>(1));
    EXPECT_EQ(netplay.settings.difficulty, 1);
    // With a last argument of 2 the choice lands in the player-2 fields; with 1 it lands in player
    // 1's and is also passed to the netplay host as value 0, ready 1.
    run(std::make_unique<EmulatorCharacterSelectCmd>(1, 1, true, 2));
    EXPECT_TRUE(netplay.settings.player2Chosen);
    EXPECT_EQ(netplay.settings.player2Choice, 1);
    run(std::make_unique<EmulatorCharacterSelectCmd>(0, 1, false, 1));
    EXPECT_TRUE(netplay.settings.player1Chosen);
    EXPECT_EQ(netplay.selectedValue, 0);
    EXPECT_EQ(netplay.selectedReady, 1);
    run(std::make_unique<EmulatorSetNbCreditsCmd>(3));
    EXPECT_EQ(host->credits(), 3);
}

// The global services start with offline implementations; installing with null members replaces
// only the given one, and currentDifficulty follows the installed netplay host's settings, reading
// -1 once the offline host starts single-player play.
TEST(OnlineServicesInstall, CurrentDifficultyFollowsTheInstalledNetplayHost) {
    OnlineServices& services = OnlineServices::instance();
    NetplayHost* offline = services.netplay;
    ASSERT_NE(offline, nullptr);  // offline implementations from the start
    ASSERT_NE(services.zentra, nullptr);
    ASSERT_NE(services.peerLink, nullptr);
    FakeNetplay fake;
    fake.settings.difficulty = 2;
    installOnlineServices({&fake, nullptr, nullptr, nullptr});
    EXPECT_EQ(currentDifficulty(), 2);
    EXPECT_NE(services.zentra, nullptr);  // what was not given stays
    installOnlineServices({offline, nullptr, nullptr, nullptr});
    offline->startSinglePlayer();
    EXPECT_EQ(currentDifficulty(), -1);
}

// Each start command sets or clears the host's two-player flag and calls the matching netplay
// start exactly once.
TEST_F(CommandTest, StartCommandsSetTheTwoPlayerFlag) {
    run(std::make_unique<EmulatorStartLocalMultiPlayerCmd>());
    EXPECT_TRUE(host->twoPlayer());
    EXPECT_EQ(netplay.localMultiStarts, 1);
    run(std::make_unique<EmulatorStartSinglePlayerCmd>());
    EXPECT_FALSE(host->twoPlayer());
    EXPECT_EQ(netplay.singleStarts, 1);
    run(std::make_unique<EmulatorStartMultiPlayerCmd>());
    EXPECT_TRUE(host->twoPlayer());
    EXPECT_EQ(netplay.onlineStarts, 1);
}

}  // namespace
}  // namespace emu::test
