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
    RecordCmd(std::vector<int>& log, std::mutex& m, int id, int delayMs = 0)
        : log_(log), m_(m), id_(id), delayMs_(delayMs) {}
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

class ThrowCmd : public EmuCommand {
public:
    void execute(EmulatorHost&) override { throw std::runtime_error("command fault"); }
};

// A host with its emulator thread on private queues and fake online services.
class ThreadedHost : public HostFixture {
protected:
    void SetUp() override {
        previousSink = setRuntimeLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(line);
        });
        startHost(true);
    }
    void TearDown() override {
        host.reset();
        setRuntimeLogSink(previousSink);
    }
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

TEST_F(ThreadedHost, PostAndWaitReturnsAfterEveryEarlierCommandRan) {
    std::vector<int> log;
    std::mutex m;
    for (int i = 1; i <= 3; ++i) commands.post(new RecordCmd(log, m, i, 20));
    commands.postAndWait(new RecordCmd(log, m, 4));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_EQ(commands.size(), 0u);
}

TEST_F(ThreadedHost, PostAndWaitOnAnIdleThreadIsQuick) {
    std::vector<int> log;
    std::mutex m;
    std::this_thread::sleep_for(milliseconds(30));  // let the thread wait in its timed pop
    const auto t0 = Clock::now();
    commands.postAndWait(new RecordCmd(log, m, 1));
    EXPECT_LT(Clock::now() - t0, milliseconds(1000));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ThreadedHost, ThrowingCommandIsLoggedAndTheThreadGoesOn) {
    commands.post(new ThrowCmd());
    std::vector<int> log;
    std::mutex m;
    commands.postAndWait(new RecordCmd(log, m, 7));
    EXPECT_EQ(log, std::vector<int>{7});
    EXPECT_TRUE(logged("command fault"));
}

TEST_F(ThreadedHost, IdleThreadServicesTheInitialisedLibraryAboutTenTimesASecond) {
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(library.processCalls, 0);  // not initialised yet
    commands.postAndWait(new EmulatorZentraInitCmd("12345678901234567", std::string(64, 'a')));
    EXPECT_EQ(zentra.initId, "12345678901234567");
    std::this_thread::sleep_for(milliseconds(450));
    EXPECT_GE(library.processCalls, 2);
    EXPECT_LE(library.processCalls, 30);
    EXPECT_GE(library.errorReads, library.processCalls - 1);
}

TEST_F(ThreadedHost, ThrowingProcessDataIsLoggedAndRequestedShutdownStillHappens) {
    zentra.initialised = true;
    library.throwInProcess = true;
    zentra.shutdownRequested = true;
    commands.postAndWait(new NoopCmd());
    commands.postAndWait(new NoopCmd());
    EXPECT_TRUE(logged("process fault"));
    EXPECT_EQ(zentra.shutdowns, 1);
    EXPECT_FALSE(zentra.shutdownRequested);
    EXPECT_FALSE(zentra.initialised);
}

// --- Queue primitives ---------------------------------------------------------------------

TEST(CommandQueue, TimedPopOnEmptyQueueReturnsNullAfterAbout100ms) {
    EmuCommandQueue q;
    const auto t0 = Clock::now();
    EXPECT_EQ(q.popTimed(100), nullptr);
    const auto elapsed = Clock::now() - t0;
    EXPECT_GE(elapsed, milliseconds(99));
    EXPECT_LT(elapsed, milliseconds(1000));
}

TEST(CommandQueue, TimedPopWakesAtOnceWhenACommandIsPosted) {
    EmuCommandQueue q;
    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(20));
        q.post(new NoopCmd());
    });
    const auto t0 = Clock::now();
    std::unique_ptr<EmuCommand> c(q.popTimed(5000));
    poster.join();
    EXPECT_NE(c, nullptr);
    EXPECT_LT(Clock::now() - t0, milliseconds(2500));
}

TEST(CommandQueue, PopIsFirstInFirstOutAndNeverWaits) {
    EmuCommandQueue q;
    EXPECT_EQ(q.pop(), nullptr);
    auto* a = new NoopCmd();
    auto* b = new NoopCmd();
    q.post(a);
    q.post(b);
    std::unique_ptr<EmuCommand> first(q.pop()), second(q.pop());
    EXPECT_EQ(first.get(), a);
    EXPECT_EQ(second.get(), b);
}

// --- Events ------------------------------------------------------------------------------------

class Recorder : public EmulatorHandler {
public:
    explicit Recorder(std::string name, EmulatorHandlerSlot& slot)
        : name_(std::move(name)), slot_(slot) {}
    const char* handlerName() override { return name_.c_str(); }
    void onEmulatorStart() override { seen.push_back("Start"); }
    void onGameOver() override {
        seen.push_back("GameOver");
        if (switchTo != nullptr || clearOnGameOver) slot_.store(switchTo);
    }
    void onHighScore(int score, int kind) override {
        seen.push_back("HighScore " + std::to_string(score) + " " + std::to_string(kind));
    }
    void onConnect(const char* text, int player) override {
        seen.push_back(std::string("Connect ") + text + " " + std::to_string(player));
    }
    void onCloseP2P(const uint64_t* id) override { seen.push_back("Close " + std::to_string(*id)); }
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

class OtherEvent : public EmuEvent {};

TEST(EventDispatch, WithoutReceiverEventsStayQueuedUntilOneRegisters) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    q.post(new EmulatorStartEvent());
    q.post(new EmulatorHighScoreEvent(1, -5));
    q.dispatch(slot);
    EXPECT_EQ(q.size(), 2u);
    Recorder r("r", slot);
    slot.store(&r);
    q.dispatch(slot);
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"Start", "HighScore -5 1"}));
}

TEST(EventDispatch, EachEventReachesItsOwnOperationWithItsArguments) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder r("r", slot);
    slot.store(&r);
    q.post(new EmulatorConnectEvent("Zentra_Connection", 2));
    q.post(new EmulatorCloseP2PEvent(0x0200000000000007ull));
    q.post(new EmulatorShowWaitEvent(0, true));
    q.post(new EmulatorEndIntroEvent(1));
    q.post(new OtherEvent());          // not an emulator event: ignored, still deleted
    q.post(new EmulatorPauseEvent());  // default operation: nothing
    q.dispatch(slot);
    EXPECT_EQ(r.seen,
              (std::vector<std::string>{"Connect Zentra_Connection 2", "Close 144115188075855879",
                                        "Wait 1 0", "EndIntro 1"}));
    EXPECT_EQ(q.size(), 0u);
}

TEST(EventDispatch, ReceiverSwitchedMidDrainGetsTheFollowingEvents) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder a("a", slot), b("b", slot);
    a.switchTo = &b;
    slot.store(&a);
    q.post(new EmulatorStartEvent());
    q.post(new EmulatorGameOverEvent());
    q.post(new EmulatorStartEvent());
    q.post(new EmulatorHighScoreEvent(1, 100));
    q.dispatch(slot);
    EXPECT_EQ(a.seen, (std::vector<std::string>{"Start", "GameOver"}));
    EXPECT_EQ(b.seen, (std::vector<std::string>{"Start", "HighScore 100 1"}));
}

TEST(EventDispatch, ReceiverClearedMidDrainLeavesTheRestQueued) {
    EmuEventQueue q;
    EmulatorHandlerSlot slot{nullptr};
    Recorder a("a", slot);
    a.clearOnGameOver = true;
    slot.store(&a);
    q.post(new EmulatorGameOverEvent());
    q.post(new EmulatorStartEvent());
    q.post(new EmulatorStartEvent());
    q.dispatch(slot);
    EXPECT_EQ(a.seen, std::vector<std::string>{"GameOver"});
    EXPECT_EQ(q.size(), 2u);
}

TEST(EventDispatch, SceneClearsTheReceiverOnlyWhileItIsStillCurrent) {
    EmulatorHandlerSlot& slot = currentEmulatorHandler();
    Recorder a("a", slot), b("b", slot);
    setCurrentEmulatorHandler(&b);
    clearCurrentEmulatorHandler(&a);
    EXPECT_EQ(slot.load(), &b);
    clearCurrentEmulatorHandler(&b);
    EXPECT_EQ(slot.load(), nullptr);
}

class NoStartOverride : public EmulatorHandler {
public:
    const char* handlerName() override { return "NoStartOverride"; }
};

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
    void SetUp() override { startHost(false); }
    void run(EmuCommand* c) {
        std::unique_ptr<EmuCommand> owned(c);
        owned->execute(*host);
    }
};

struct ComparisonCase {
    int code;
    LobbyComparisonType expected;
};

void PrintTo(const ComparisonCase& c, std::ostream* os) {
    *os << "game code " << c.code;
}

class ComparisonTypes : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(ComparisonTypes, GameCodeMapsToLibraryCode) {
    EXPECT_EQ(toLobbyComparisonType(GetParam().code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ComparisonTypes,
                         ::testing::Values(ComparisonCase{0, LobbyComparisonType::Equal},
                                           ComparisonCase{1, LobbyComparisonType::Greater},
                                           ComparisonCase{2, LobbyComparisonType::GreaterOrEqual},
                                           ComparisonCase{3, LobbyComparisonType::NotEqual},
                                           ComparisonCase{-1, LobbyComparisonType::Less},
                                           ComparisonCase{-2, LobbyComparisonType::LessOrEqual},
                                           ComparisonCase{4, LobbyComparisonType::Equal},
                                           ComparisonCase{-3, LobbyComparisonType::Equal}),
                         [](const ::testing::TestParamInfo<ComparisonCase>& info) {
                             return "Code_" + td::test::caseName(std::to_string(info.param.code));
                         });

TEST_F(CommandTest, StringFilterPassesMappedComparison) {
    run(new EmulatorZentraAddRequestLobbyListStringFilterCmd("game", "tarvek2", 3));
    EXPECT_EQ(library.filters, std::vector<std::string>{"game=tarvek2"});
    EXPECT_EQ(library.lastComparison, LobbyComparisonType::NotEqual);
    EXPECT_EQ(library.errorReads, 1);
}

struct ControlCase {
    const char* name;
    std::function<EmuCommand*()> make;
    std::string sent;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlMessages : public CommandTest, public ::testing::WithParamInterface<ControlCase> {};

// The commands hand the value to the netplay host, which sends it to the
// peer, only while a session exists.
TEST_P(ControlMessages, ReachTheNetplayHostOnlyWithASession) {
    run(GetParam().make());
    EXPECT_TRUE(netplay.sent.empty());
    netplay.session = true;
    run(GetParam().make());
    EXPECT_EQ(netplay.sent, std::vector<std::string>{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlMessages,
    ::testing::Values(
        ControlCase{"Pause", [] { return new EmulatorPausePeerCmd(); }, "pause"},
        ControlCase{"Unpause", [] { return new EmulatorUnpausePeerCmd(); }, "unpause"},
        ControlCase{"Difficulty", [] { return new EmulatorSetDifficultyCmd(2); }, "difficulty 2"},
        ControlCase{"GameChoice", [] { return new EmulatorGameChoiceCmd(1); }, "game 1"},
        ControlCase{"Credits", [] { return new EmulatorSetNbCreditsCmd(-1); }, "credits -1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, LobbyListIsRequestedOnceWhilePending) {
    run(new EmulatorZentraRequestLobbyListCmd());
    run(new EmulatorZentraRequestLobbyListCmd());
    EXPECT_EQ(library.listRequests, 1);
    EXPECT_TRUE(zentra.lobbyListPending);
    zentra.lobbyListPending = false;  // the list arrived
    library.failNext = true;
    run(new EmulatorZentraRequestLobbyListCmd());
    EXPECT_EQ(library.listRequests, 2);
    EXPECT_FALSE(zentra.lobbyListPending);  // the request failed: not pending
}

TEST_F(CommandTest, CreateLobbySetsPendingOnlyWithoutError) {
    run(new EmulatorZentraCreateLobbyCmd(2, 2));
    EXPECT_EQ(library.createCalls, 1);
    EXPECT_EQ(library.lastLobbyType, 2);
    EXPECT_EQ(library.lastMaxMembers, 2u);
    EXPECT_TRUE(zentra.createPending);
    library.failNext = true;
    run(new EmulatorZentraCreateLobbyCmd(1, 2));
    EXPECT_FALSE(zentra.createPending);
}

TEST_F(CommandTest, LobbyCommandsReachTheLibrary) {
    run(new EmulatorZentraJoinLobbyCmd(0x0100000000000009ull));
    EXPECT_EQ(library.joined, 0x0100000000000009ull);
    run(new EmulatorZentraSetLobbyDataCmd(5, "playerName", "Ann"));
    EXPECT_EQ(library.lobbyData, "5:playerName=Ann");
    zentra.currentLobbyId = 77;
    run(new EmulatorZentraLeaveCurrentLobbyCmd());
    EXPECT_EQ(zentra.left, 77u);
    EXPECT_EQ(zentra.currentLobbyId, 0u);
}

TEST_F(CommandTest, LibraryCommandsDoNothingWithoutTheLibrary) {
    online.zentraInstance = []() -> IZentra* { return nullptr; };
    zentra.createPending = true;
    run(new EmulatorZentraCreateLobbyCmd(2, 2));
    run(new EmulatorZentraJoinLobbyCmd(1));
    run(new EmulatorZentraRequestLobbyListCmd());
    EXPECT_FALSE(zentra.createPending);
    EXPECT_EQ(library.createCalls, 0);
    EXPECT_EQ(library.joined, 0u);
}

class CountingDelegate : public ZentraDelegate {
public:
    void updateLobbyData() override { ++updates; }
    int updates = 0;
};

TEST_F(CommandTest, UpdateLobbyDataGoesToTheCurrentDelegate) {
    run(new EmulatorZentraUpdateLobbyDataCmd());  // no delegate: nothing
    CountingDelegate d;
    zentra.delegate = &d;
    run(new EmulatorZentraUpdateLobbyDataCmd());
    EXPECT_EQ(d.updates, 1);
}

TEST_F(CommandTest, MatchSetupCommandsStoreInTheNetplaySettings) {
    run(new EmulatorStageSelectCmd(4));
    EXPECT_EQ(host->selectedStage(), 4);
    EXPECT_EQ(netplay.settings.stage, 4);
    EXPECT_EQ(netplay.sentStage, -100);  // no session: not sent
    netplay.session = true;
    run(new EmulatorStageSelectCmd(5));
    EXPECT_EQ(netplay.sentStage, 5);
    run(new EmulatorSetDifficultyCmd(1));
    EXPECT_EQ(netplay.settings.difficulty, 1);
    run(new EmulatorCharacterSelectCmd(1, 1, true, 2));
    EXPECT_TRUE(netplay.settings.player2Chosen);
    EXPECT_EQ(netplay.settings.player2Choice, 1);
    run(new EmulatorCharacterSelectCmd(0, 1, false, 1));
    EXPECT_TRUE(netplay.settings.player1Chosen);
    EXPECT_EQ(netplay.selectedValue, 0);
    EXPECT_EQ(netplay.selectedReady, 1);
    run(new EmulatorSetNbCreditsCmd(3));
    EXPECT_EQ(host->credits(), 3);
}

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

TEST_F(CommandTest, StartCommandsSetTheTwoPlayerFlag) {
    run(new EmulatorStartLocalMultiPlayerCmd());
    EXPECT_TRUE(host->twoPlayer());
    EXPECT_EQ(netplay.localMultiStarts, 1);
    run(new EmulatorStartSinglePlayerCmd());
    EXPECT_FALSE(host->twoPlayer());
    EXPECT_EQ(netplay.singleStarts, 1);
    run(new EmulatorStartMultiPlayerCmd());
    EXPECT_TRUE(host->twoPlayer());
    EXPECT_EQ(netplay.onlineStarts, 1);
}

}  // namespace
}  // namespace emu::test
