// Two sessions in one process over a simulated link on a manual clock: start
// and synchronisation, refusals, the prediction barrier, rollbacks, time
// sync, interruption, disconnection, frame delay, statistics and datagrams
// from strangers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "online/rollback/RollbackLog.h"
#include "tests/online/rollback/SessionHarness.h"
#include "tests/support/online/SimulatedLink.h"

namespace online::test {
namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = std::make_unique<TestPeer>(link.end(0), clock, randomA, 1);
        b = std::make_unique<TestPeer>(link.end(1), clock, randomB, 2);
        a->start();
        b->start();
    }

    void connect() {
        for (int i = 0; i < 5000 && !(a->running() && b->running()); ++i) idleBoth(1);
        ASSERT_TRUE(a->running());
        ASSERT_TRUE(b->running());
    }

    void idleBoth(uint32_t ms) {
        clock.advance(ms);
        a->session().idle(0);
        b->session().idle(0);
    }

    // Both sides run frames (16 or 17 ms apart) with inputs from the given
    // functions of the frame number.
    template <typename FA, typename FB>
    void runBoth(int frames, FA inputA, FB inputB) {
        for (int i = 0; i < frames; ++i) {
            clock.advance(i % 3 == 0 ? 17 : 16);
            a->frame(inputA(a->state().frame));
            b->frame(inputB(b->state().frame));
        }
    }

    // A runs ahead with input 0x10 while B's datagrams are held back; then B
    // catches up to the same frame with input 0x4 from differentFrame on
    // (-1: never) and 0 before, A's prediction.
    void runAheadThenCatchUp(int aheadFrames, int differentFrame) {
        link.setCut(true);
        for (int f = 0; f < aheadFrames; ++f) {
            clock.advance(16);
            ASSERT_TRUE(a->frame(0x10));
        }
        link.setCut(false);
        for (int f = 0; f < aheadFrames; ++f) {
            clock.advance(1);
            ASSERT_TRUE(b->frame(differentFrame >= 0 && f >= differentFrame ? 0x4 : 0));
        }
    }

    ManualRollbackClock clock{10000};
    SimulatedLink link{clock, 7};
    SeededRollbackRandom randomA{1};
    SeededRollbackRandom randomB{2};
    std::unique_ptr<TestPeer> a;
    std::unique_ptr<TestPeer> b;
};

uint32_t zero(uint32_t) {
    return 0;
}

TEST_F(SessionTest, StartDeliversConnectFourSyncStepsSynchronisedAndRunning) {
    connect();
    for (TestPeer* peer : {a.get(), b.get()}) {
        const auto& events = peer->events();
        ASSERT_EQ(events.size(), 7u);
        EXPECT_EQ(events[0].code, SessionEventCode::kConnectedToPeer);
        EXPECT_EQ(events[0].u.connected.player, peer->remoteHandle());
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(events[i].code, SessionEventCode::kSynchronizingWithPeer);
            EXPECT_EQ(events[i].u.synchronizing.count, i);
            EXPECT_EQ(events[i].u.synchronizing.total, 5);
        }
        EXPECT_EQ(events[5].code, SessionEventCode::kSynchronizedWithPeer);
        EXPECT_EQ(events[6].code, SessionEventCode::kRunning);
    }
}

// A round trip longer than the sync retry interval (500 ms before the first
// reply, 2,000 ms after it): a retry repeats the outstanding request, so the
// late reply still counts and both sides synchronise in about five round
// trips, also when one side starts a while after the other.
TEST_F(SessionTest, SynchroniseOverALinkSlowerThanTheRetryInterval) {
    struct Case {
        uint32_t latencyMs;    // one way
        uint32_t lateStartMs;  // the second side starts this much later
    };
    for (const Case c : {Case{300, 0}, Case{300, 3000}, Case{1100, 0}}) {
        SCOPED_TRACE("latency " + std::to_string(c.latencyMs) + " ms, late start " +
                     std::to_string(c.lateStartMs) + " ms");
        ManualRollbackClock slowClock{10000};
        SimulatedLink slowLink{slowClock, 3, LinkConditions{c.latencyMs, 0, 0.0, 0.0, 0.0}};
        SeededRollbackRandom first{11}, second{12};
        TestPeer one(slowLink.end(0), slowClock, first, 1);
        TestPeer two(slowLink.end(1), slowClock, second, 2);
        one.start();
        const uint32_t begin = slowClock.nowMs();
        bool twoStarted = false;
        while (!(one.running() && two.running()) && slowClock.nowMs() - begin < 60000) {
            slowClock.advance(10);
            if (!twoStarted && slowClock.nowMs() - begin >= c.lateStartMs) {
                two.start();
                twoStarted = true;
            }
            one.session().idle(0);
            if (twoStarted) two.session().idle(0);
        }
        ASSERT_TRUE(one.running() && two.running());
        // Five round trips, one more for a side that waited, and the
        // retries' slack: far from the disconnect timeout.
        EXPECT_LE(slowClock.nowMs() - begin, c.lateStartMs + 9 * 2 * c.latencyMs + 4000);
    }
}

TEST_F(SessionTest, RefusesInputBeforeRunningAndBadPlayers) {
    uint32_t input = 5;
    EXPECT_EQ(a->session().addLocalInput(a->localHandle(), &input, 4),
              SessionResult::kNotSynchronized);
    uint32_t both[2];
    EXPECT_EQ(a->session().synchronizeInput(both, sizeof both, nullptr),
              SessionResult::kNotSynchronized);
    EXPECT_EQ(a->session().frameCount(), 0);

    PlayerHandle handle = -1;
    for (int number : {0, 3, -1}) {
        EXPECT_EQ(a->session().addPlayer({16, PlayerType::kLocal, number, 0}, &handle),
                  SessionResult::kPlayerOutOfRange)
            << number;
    }
    EXPECT_EQ(a->session().addPlayer({16, static_cast<PlayerType>(2), 1, 0}, &handle),
              SessionResult::kUnsupported);

    connect();
    EXPECT_EQ(a->session().addLocalInput(0, &input, 4), SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().addLocalInput(3, &input, 4), SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().addLocalInput(a->remoteHandle(), &input, 4),
              SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().addPlayer({16, PlayerType::kRemote, 2, 2}, &handle),
              SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().addLocalInput(1, &input, 2), SessionResult::kUnsupported);
    EXPECT_EQ(a->session().synchronizeInput(both, 4, nullptr), SessionResult::kUnsupported);
    EXPECT_EQ(a->session().disconnectPlayer(7), SessionResult::kInvalidPlayerHandle);
    NetworkStats stats;
    EXPECT_EQ(a->session().getNetworkStats(&stats, 0), SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().setFrameDelay(5, 0), SessionResult::kInvalidPlayerHandle);
    EXPECT_EQ(a->session().setFrameDelay(1, -1), SessionResult::kUnsupported);
}

TEST_F(SessionTest, DefaultOperationsOfTheInterface) {
    EXPECT_EQ(a->session().chat("hello"), SessionResult::kOk);
    class Minimal : public RollbackSession {
    public:
        SessionResult addPlayer(const PlayerRecord&, PlayerHandle*) override {
            return SessionResult::kOk;
        }
        SessionResult addLocalInput(PlayerHandle, const void*, int32_t) override {
            return SessionResult::kOk;
        }
        SessionResult synchronizeInput(void*, int32_t, int32_t*) override {
            return SessionResult::kOk;
        }
    } minimal;
    EXPECT_EQ(minimal.idle(0), SessionResult::kOk);
    EXPECT_EQ(minimal.setFrameDelay(1, 1), SessionResult::kUnsupported);
    EXPECT_EQ(minimal.setDisconnectTimeout(1), SessionResult::kUnsupported);
    EXPECT_EQ(minimal.setDisconnectNotifyStart(1), SessionResult::kUnsupported);
}

TEST_F(SessionTest, SilentPeerStopsLocalInputAtThePredictionBarrier) {
    connect();
    link.setCut(true);
    uint32_t input = 1;
    for (int f = 0; f < 8; ++f) {
        clock.advance(16);
        ASSERT_TRUE(a->frame(input)) << f;
    }
    for (int i = 0; i < 5; ++i) {
        clock.advance(16);
        a->session().idle(0);
        EXPECT_EQ(a->session().addLocalInput(a->localHandle(), &input, 4),
                  SessionResult::kPredictionThreshold);
    }
    EXPECT_EQ(a->session().frameCount(), 8);
    // The peer's inputs arrive: the confirmed frame moves and input is
    // accepted again.
    link.setCut(false);
    for (int i = 0; i < 4; ++i) {
        clock.advance(16);
        b->frame(0);
    }
    clock.advance(1);
    a->session().idle(0);
    EXPECT_EQ(a->session().addLocalInput(a->localHandle(), &input, 4), SessionResult::kOk);
}

struct RollbackCase {
    const char* name;
    int aheadFrames;     // frames A runs before B's inputs arrive
    int differentFrame;  // first frame where B's input is not 0 (-1: none)
};

void PrintTo(const RollbackCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionRollbackTest : public SessionTest,
                            public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(SessionRollbackTest, ReRunsExactlyTheMispredictedFrames) {
    const RollbackCase& c = GetParam();
    connect();
    runAheadThenCatchUp(c.aheadFrames, c.differentFrame);
    ASSERT_FALSE(HasFatalFailure());
    a->resimulatedFrames = 0;
    a->rollbacks = 0;
    ASSERT_EQ(a->session().rollbackCounts().rollbacks, 0);
    clock.advance(1);
    a->session().idle(0);
    const int expected = c.differentFrame >= 0 ? c.aheadFrames - c.differentFrame : 0;
    EXPECT_EQ(a->resimulatedFrames, expected);
    EXPECT_EQ(a->rollbacks, expected > 0 ? 1 : 0);
    // The session's own counts: one rollback as deep as the frames re-run.
    EXPECT_EQ(a->session().rollbackCounts().rollbacks, a->rollbacks);
    EXPECT_EQ(a->session().rollbackCounts().deepest, expected);
    EXPECT_EQ(a->session().frameCount(), c.aheadFrames);
    // After the rollback A holds the state of the real inputs.
    MachineState expectedState;
    for (int f = 0; f < c.aheadFrames; ++f) {
        expectedState.step(0x10, c.differentFrame >= 0 && f >= c.differentFrame ? 0x4 : 0);
    }
    EXPECT_EQ(a->state().hash, expectedState.hash);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionRollbackTest,
                         ::testing::Values(RollbackCase{"PredictionRight", 6, -1},
                                           RollbackCase{"WrongFromFrameTwo", 6, 2},
                                           RollbackCase{"WrongAtTheLastFrame", 8, 7},
                                           RollbackCase{"WrongFromFrameZero", 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The network pass between frames takes the peer's inputs into their queue
// at once but runs nothing: the mispredicted frames are re-run by the next
// idle, exactly as if the inputs had arrived there.
TEST_F(SessionTest, NetworkPassQueuesInputsAndLeavesTheRollbackToIdle) {
    connect();
    runAheadThenCatchUp(6, 2);
    ASSERT_FALSE(HasFatalFailure());
    a->resimulatedFrames = 0;
    a->rollbacks = 0;
    const MachineState before = a->state();
    clock.advance(1);
    ASSERT_EQ(a->session().pollNetwork(), SessionResult::kOk);
    EXPECT_EQ(a->session().localConnectStatus(1).lastFrame, 5);  // B's six inputs are queued
    EXPECT_EQ(a->resimulatedFrames, 0);
    EXPECT_EQ(a->rollbacks, 0);
    EXPECT_EQ(a->state().hash, before.hash);
    EXPECT_EQ(a->session().frameCount(), 6);
    a->session().idle(0);
    EXPECT_EQ(a->resimulatedFrames, 4);
    EXPECT_EQ(a->rollbacks, 1);
    MachineState expected;
    for (int f = 0; f < 6; ++f) expected.step(0x10, f >= 2 ? 0x4 : 0);
    EXPECT_EQ(a->state().hash, expected.hash);
}

// A disconnection may roll back, so the network pass leaves the peer's
// disconnect request queued (with whatever came after it) for the next idle.
TEST_F(SessionTest, NetworkPassLeavesAPeersDisconnectToIdle) {
    connect();
    runBoth(5, zero, [](uint32_t) { return 0x40u; });
    link.setCut(true);
    for (int f = 0; f < 4; ++f) {
        clock.advance(16);
        ASSERT_TRUE(a->frame(0));
    }
    link.setCut(false);
    ASSERT_EQ(b->session().disconnectPlayer(b->localHandle()), SessionResult::kOk);
    // B's input of frame 5 carries the request.
    clock.advance(1);
    ASSERT_TRUE(b->frame(0x40));
    a->resimulatedFrames = 0;
    for (int pass = 0; pass < 3; ++pass) {
        clock.advance(1);
        ASSERT_EQ(a->session().pollNetwork(), SessionResult::kOk);
    }
    // The request waits for idle.
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 0);
    EXPECT_FALSE(a->session().localConnectStatus(1).disconnected);
    EXPECT_EQ(a->resimulatedFrames, 0);
    a->session().idle(0);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 1);
    EXPECT_TRUE(a->session().localConnectStatus(1).disconnected);
    // The frames after B's last one ran again, with B's input zero.
    const int last = a->session().localConnectStatus(1).lastFrame;
    ASSERT_GE(last, 4);
    ASSERT_LT(last, 9);
    EXPECT_GT(a->resimulatedFrames, 0);
    EXPECT_EQ(a->inputsRun()[static_cast<size_t>(last)][1], 0x40u);
    for (int f = last + 1; f < 9; ++f)
        EXPECT_EQ(a->inputsRun()[static_cast<size_t>(f)][1], 0u) << f;
}

TEST_F(SessionTest, RefusedStateEndsTheSessionWithAnErrorEvent) {
    connect();
    runAheadThenCatchUp(6, 2);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t predicted = a->state().hash;
    a->refuseLoads = true;
    a->resimulatedFrames = 0;
    clock.advance(1);
    EXPECT_EQ(a->session().idle(0), SessionResult::kNotSynchronized);
    EXPECT_EQ(a->session().rollbackCounts().rollbacks, 0);  // nothing was re-run
    // No frame ran on top of the machine that did not go back, and the
    // session says so once, naming the frame it could not load.
    EXPECT_EQ(a->resimulatedFrames, 0);
    EXPECT_EQ(a->state().hash, predicted);
    ASSERT_EQ(a->count(SessionEventCode::kStateLoadFailed), 1);
    EXPECT_EQ(a->events().back().code, SessionEventCode::kStateLoadFailed);
    EXPECT_EQ(a->events().back().u.stateLoadFailed.frame, 2);
    EXPECT_TRUE(a->session().stateLost());
    // From then on the session takes no input and runs no frame.
    uint32_t input = 0;
    uint32_t inputs[2] = {};
    EXPECT_EQ(a->session().addLocalInput(a->localHandle(), &input, 4),
              SessionResult::kNotSynchronized);
    EXPECT_EQ(a->session().synchronizeInput(inputs, sizeof inputs, nullptr),
              SessionResult::kNotSynchronized);
    EXPECT_EQ(a->session().advanceFrame(), SessionResult::kNotSynchronized);
    EXPECT_FALSE(a->frame(0x10));
    EXPECT_EQ(a->count(SessionEventCode::kStateLoadFailed), 1);
}

TEST_F(SessionTest, TimeSyncEventAtMostOncePer240FramesAndOnlyWhenAhead) {
    connect();
    a->setTimeSyncWaits(false);
    // B starts twelve frames late, so A runs ahead of it.
    for (int i = 0; i < 12; ++i) {
        clock.advance(16);
        a->frame(0);
        b->session().idle(0);
    }
    runBoth(1500, zero, zero);
    EXPECT_GT(a->timeSyncEvents, 0);
    for (const SessionEvent& e : a->events()) {
        if (e.code == SessionEventCode::kTimeSync) {
            EXPECT_GT(e.u.timeSync.framesAhead, 0);
            EXPECT_LE(e.u.timeSync.framesAhead, 9);
        }
    }
    for (size_t i = 1; i < a->timeSyncFrames.size(); ++i) {
        EXPECT_GE(a->timeSyncFrames[i] - a->timeSyncFrames[i - 1], 240);
    }
    // The side behind is never told to wait.
    EXPECT_EQ(b->timeSyncEvents, 0);
}

TEST_F(SessionTest, InterruptionAfterFiveSecondsAndResume) {
    connect();
    runBoth(10, zero, zero);
    link.setCut(true);
    for (int i = 0; i < 50; ++i) idleBoth(100);
    EXPECT_EQ(a->count(SessionEventCode::kConnectionInterrupted), 0);
    for (int i = 0; i < 2; ++i) idleBoth(100);
    ASSERT_EQ(a->count(SessionEventCode::kConnectionInterrupted), 1);
    const SessionEvent& notice = a->events().back();
    EXPECT_EQ(notice.u.connectionInterrupted.player, a->remoteHandle());
    EXPECT_EQ(notice.u.connectionInterrupted.disconnectTimeout, 295000);
    for (int i = 0; i < 20; ++i) idleBoth(100);
    EXPECT_EQ(a->count(SessionEventCode::kConnectionInterrupted), 1);
    link.setCut(false);
    for (int i = 0; i < 10; ++i) idleBoth(100);
    EXPECT_EQ(a->count(SessionEventCode::kConnectionResumed), 1);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 0);
}

TEST_F(SessionTest, DisconnectedAfterThreeHundredSecondsAndPlayGoesOnLocally) {
    connect();
    runBoth(10, zero, zero);
    link.setCut(true);
    for (int i = 0; i < 300; ++i) idleBoth(1000);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 0);
    idleBoth(1001);
    ASSERT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 1);
    EXPECT_EQ(a->events().back().u.disconnected.player, a->remoteHandle());
    // No prediction barrier any more: A runs on alone with zero input for B.
    for (int f = 0; f < 30; ++f) {
        clock.advance(16);
        ASSERT_TRUE(a->frame(3)) << f;
    }
    EXPECT_EQ(a->lastDisconnectFlags, 2);
    EXPECT_EQ(a->session().disconnectPlayer(a->remoteHandle()), SessionResult::kPlayerDisconnected);
}

TEST_F(SessionTest, DisconnectingTheRemoteQueueReRunsFramesWithZeroInput) {
    connect();
    runBoth(5, zero, [](uint32_t) { return 0x40u; });
    // A goes on alone for four frames, predicting B's 0x40.
    link.setCut(true);
    for (int f = 0; f < 4; ++f) {
        clock.advance(16);
        ASSERT_TRUE(a->frame(0));
    }
    const int lastFromB = a->session().localConnectStatus(1).lastFrame;
    ASSERT_EQ(lastFromB, 4);
    a->resimulatedFrames = 0;
    EXPECT_EQ(a->session().disconnectPlayer(a->remoteHandle()), SessionResult::kOk);
    EXPECT_EQ(a->resimulatedFrames, 9 - 4);
    EXPECT_EQ(a->lastDisconnectFlags, 2);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 1);
    // Frames 5..8 ran again with B's input zero.
    for (int f = 5; f < 9; ++f) EXPECT_EQ(a->inputsRun()[static_cast<size_t>(f)][1], 0u) << f;
    EXPECT_EQ(a->inputsRun()[4][1], 0x40u);
    EXPECT_EQ(a->session().disconnectPlayer(a->remoteHandle()), SessionResult::kPlayerDisconnected);
}

TEST_F(SessionTest, DisconnectFlagsNameTheDisconnectedPlayer) {
    connect();
    runBoth(5, zero, zero);
    // B is player 2: its peer is player 1, bit 0.
    EXPECT_EQ(b->session().disconnectPlayer(b->remoteHandle()), SessionResult::kOk);
    clock.advance(16);
    ASSERT_TRUE(b->frame(0));
    EXPECT_EQ(b->lastDisconnectFlags, 1);
    // B's input message carried its request: A lets B go, bit 1.
    clock.advance(16);
    ASSERT_TRUE(a->frame(0));
    EXPECT_EQ(a->lastDisconnectFlags, 2);
}

TEST_F(SessionTest, LocalDisconnectTellsThePeer) {
    connect();
    runBoth(5, zero, zero);
    EXPECT_EQ(b->session().disconnectPlayer(b->localHandle()), SessionResult::kOk);
    EXPECT_EQ(b->count(SessionEventCode::kDisconnectedFromPeer), 1);
    // B's next input message carries the request.
    for (int i = 0; i < 3; ++i) {
        clock.advance(16);
        b->frame(0);
        a->session().idle(0);
    }
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 1);
    EXPECT_EQ(b->count(SessionEventCode::kDisconnectedFromPeer), 1);
}

TEST_F(SessionTest, FrameDelayKeepsBothMachinesInStep) {
    a = std::make_unique<TestPeer>(link.end(0), clock, randomA, 1);
    b = std::make_unique<TestPeer>(link.end(1), clock, randomB, 2);
    a->start(2);
    b->start(0);
    connect();
    runBoth(
        200, [](uint32_t f) { return f / 7; }, [](uint32_t f) { return f / 5 + 100; });
    // A's own input takes effect two frames late, padded with zero.
    EXPECT_EQ(a->inputsRun()[0][0], 0u);
    EXPECT_EQ(a->inputsRun()[1][0], 0u);
    EXPECT_EQ(a->inputsRun()[9][0], 7u / 7);
    for (int f = 0; f < 150; ++f) {
        EXPECT_EQ(a->checksums()[static_cast<size_t>(f)], b->checksums()[static_cast<size_t>(f)])
            << f;
    }
}

TEST_F(SessionTest, NetworkStatsReportTheRoundTrip) {
    link.setConditions({50, 0, 0, 0, 0});
    connect();
    runBoth(300, zero, zero);
    NetworkStats stats;
    ASSERT_EQ(a->session().getNetworkStats(&stats, a->remoteHandle()), SessionResult::kOk);
    EXPECT_GE(stats.ping, 100);
    EXPECT_LE(stats.ping, 140);
    EXPECT_GT(stats.kbpsSent, 0);
    EXPECT_GE(stats.sendQueueLength, 0);
    // About five seconds: a quality report a second, each answered ~100 ms later.
    const UdpProtocol::RoundTrips& trips =
        a->session().endpoint(a->remoteHandle() - 1).roundTrips();
    EXPECT_GE(trips.samples, 3);
    EXPECT_GE(trips.meanMs(), 100.0);
    EXPECT_LE(trips.meanMs(), 140.0);
    EXPECT_GE(trips.maxMs, trips.meanMs());
    EXPECT_LE(trips.maxMs, 140u);
    ASSERT_EQ(a->session().getNetworkStats(&stats, a->localHandle()), SessionResult::kOk);
    EXPECT_EQ(stats.ping, 0);
}

TEST_F(SessionTest, DatagramsFromStrangersAreIgnored) {
    link.keepSentLog(true);
    connect();
    runBoth(5, zero, zero);
    // A forged input message asking A to disconnect, with B's magic and a
    // plausible sequence number.
    const std::vector<uint8_t>& lastFromB = link.sentBy(1).back();
    UdpMessage forged(MessageType::kInput);
    forged.header.magic = b->session().endpoint(0).magic();
    forged.header.sequenceNumber = static_cast<uint16_t>((lastFromB[2] | (lastFromB[3] << 8)) + 1);
    forged.input.disconnectRequested = true;
    std::vector<uint8_t> bytes(UdpMessage::kMaxSize);
    bytes.resize(
        static_cast<size_t>(encodeMessage(forged, bytes.data(), static_cast<int>(bytes.size()))));

    link.inject(0, 7, bytes);
    a->session().idle(0);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 0);
    // The same bytes under the peer's key do act, so the forgery was good.
    link.inject(0, SimulatedLink::kPeerKey, bytes);
    a->session().idle(0);
    EXPECT_EQ(a->count(SessionEventCode::kDisconnectedFromPeer), 1);
}

TEST_F(SessionTest, DestructionReturnsEveryStateBuffer) {
    connect();
    runBoth(40, zero, zero);
    EXPECT_LE(a->slotsInUse(), 10);
    EXPECT_EQ(a->refusedSaves, 0);
    a.reset();
    b.reset();
}

// The log writes only when "rollback.log" is set and "rollback.log.ignore" is
// not; the file is "log-<pid>.log" in the folder.
struct LogCase {
    const char* name;
    std::vector<std::string> variables;
    bool fileExpected;
    bool timestamped;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class RollbackLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(RollbackLogTest, WritesOnlyWhenEnabled) {
    const LogCase& c = GetParam();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("rollback-log-" + std::string(c.name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    uint32_t now = 5000;
    {
        RollbackLog log(
            [&](const char* name) {
                return std::find(c.variables.begin(), c.variables.end(), name) != c.variables.end();
            },
            folder.string(), 4321, [&] { return now; });
        log.write("first %d\n", 1);
        now += 1234;
        log.write("second\n");
        EXPECT_EQ(log.enabled(), c.fileExpected);
    }
    const std::filesystem::path file = folder / "log-4321.log";
    EXPECT_EQ(std::filesystem::exists(file), c.fileExpected);
    if (c.fileExpected) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(),
                  c.timestamped ? "0.000 : first 1\n1.234 : second\n" : "first 1\nsecond\n");
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackLogTest,
    ::testing::Values(LogCase{"Unset", {}, false, false},
                      LogCase{"Set", {"rollback.log"}, true, false},
                      LogCase{"Ignored", {"rollback.log", "rollback.log.ignore"}, false, false},
                      LogCase{
                          "Timestamps", {"rollback.log", "rollback.log.timestamps"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace online::test
