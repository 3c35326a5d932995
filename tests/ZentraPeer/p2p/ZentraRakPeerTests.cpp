// The library's RakNet peer: start-up with the configured GUID, the start-up
// error, the processing pass and the update-cycle watchdog of RakNet's
// network thread.

#include <string>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::InternalSide;
using p2ptest::TestPeer;

TEST(ZentraRakPeer, StartsWithTheConfiguredGuidAndItsManagerAttached) {
    InternalSide side;
    const size_t processorsBefore = side.context.GetDataProcessorManager()->GetCount();
    {
        TestPeer peer(side, 0x0123456789ABCDEFull);
        EXPECT_EQ(peer.GetRakPeer()->GetMyGUID().g, 0x0123456789ABCDEFull);
        ASSERT_NE(peer.GetConnectionManager(), nullptr);
        // The peer and its connections manager take part in the passes.
        EXPECT_EQ(side.context.GetDataProcessorManager()->GetCount(), processorsBefore + 2);
        EXPECT_EQ(peer.GetRakPeer()->GetTimeoutTime(RakNet::UNASSIGNED_SYSTEM_ADDRESS), 10000u);
        EXPECT_EQ(peer.GetConnectionsManagerPlugin()->GetPingInterval().ToMicroseconds(), 1666666u);
        EXPECT_EQ(side.output->Count("RakPeer started on 127.0.0.1:", vyx::LOG_LEVEL_DEBUG), 1u);
        EXPECT_EQ(side.output->Count("Attaching RakNetConnectionsManager plugin"), 1u);
    }
    EXPECT_EQ(side.context.GetDataProcessorManager()->GetCount(), processorsBefore);
    EXPECT_EQ(side.output->Count("Quitting."), 1u);
}

TEST(ZentraRakPeer, PortInUseThrowsTheStartupErrorAndLeavesNothingBehind) {
    InternalSide side;
    TestPeer first(side, 11);
    const size_t processorsBefore = side.context.GetDataProcessorManager()->GetCount();
    auto configuration = p2ptest::LoopbackConfiguration(12);
    configuration.port = first.GetRakPeer()->GetMyBoundAddress().GetPort();
    class Bare : public zentra::peer::ZentraRakPeer {
    public:
        using ZentraRakPeer::ZentraRakPeer;
        void AttachPlugins() override {}
        void DetachPlugins() override {}
    };
    try {
        Bare second("Second", side.root, side.context.GetDataProcessorManager(),
                    side.context.GetScheduler(), configuration);
        FAIL() << "a second peer on the same port started";
    } catch (const vyx::IRakPeerError& error) {
        EXPECT_STREQ(error.GetName(), "RakPeerError");
        EXPECT_EQ(error.ToString(true),
                  "RakPeerError: Startup returned " +
                      std::to_string(static_cast<int>(RakNet::SOCKET_PORT_ALREADY_IN_USE)));
    }
    EXPECT_EQ(side.context.GetDataProcessorManager()->GetCount(), processorsBefore);
}

TEST(ZentraRakPeer, PacketsNoPluginTakesAreFreedInTheSamePass) {
    InternalSide side;
    raknet_test::RecordingPlugin recorder;
    TestPeer peer(side, 21);
    peer.Add(&recorder);
    const char bytes[] = {static_cast<char>(RakNet::ID_USER_PACKET_ENUM + 10), 1, 2};
    peer.GetRakPeer()->Send(bytes, sizeof bytes, RakNet::HIGH_PRIORITY, RakNet::RELIABLE_ORDERED, 0,
                            RakNet::RakNetGUID(21), false);
    ASSERT_TRUE(side.PumpUntil([&] { return recorder.Has("recv 144"); }));
    // The pass drained the queue: a direct Receive finds nothing left.
    EXPECT_EQ(peer.GetRakPeer()->Receive(), nullptr);
}

// The watchdog measures the gaps between RakNet's update cycles on the
// library's time source; a manual clock makes each gap exact.
TEST(ZentraRakPeer, UpdateCycleWatchdogWarnsOnlyAboveOneHundredMilliseconds) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    InternalSide side;
    TestPeer peer(side, 31);
    // Let the network thread run a few cycles at a standing clock.
    side.PumpFor(50);
    clock.Advance(vyx::TimeInterval::FromMicroseconds(100000));
    side.PumpFor(50);
    EXPECT_EQ(side.output->Count("Recent network update cycle lasted"), 0u) << side.output->Dump();

    clock.Advance(vyx::TimeInterval::FromMicroseconds(100001));
    ASSERT_TRUE(side.PumpUntil(
        [&] { return side.output->Count("Recent network update cycle lasted") > 0; }));
    EXPECT_EQ(side.output->Count("Recent network update cycle lasted 0.100001 s, thereshold 0.1 s",
                                 vyx::LOG_LEVEL_WARNING),
              1u)
        << side.output->Dump();
}

TEST(ZentraRakPeer, AWarningStillQueuedWhenThePeerGoesIsDropped) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    InternalSide side;
    {
        TestPeer peer(side, 41);
        // Step the clock (without a pass) until the network thread has queued
        // its warning. The first cycle may start after any one step, so a
        // single step can leave no long gap between two cycles.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (side.context.GetScheduler()->GetQueuedCount() == 0 &&
               std::chrono::steady_clock::now() < until) {
            clock.Advance(vyx::TimeInterval::FromMilliseconds(500));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(side.context.GetScheduler()->GetQueuedCount(), 0u);
    }
    side.Pass();
    EXPECT_EQ(side.context.GetScheduler()->GetQueuedCount(), 0u);
    EXPECT_EQ(side.output->Count("Recent network update cycle lasted"), 0u);
}

}  // namespace
