// The multiplayer-server connection against the scripted server: connected,
// failed, closed by the server, and lost when the server stops answering
// pings (the library's clock for the keep-alive, the layer's own clock for
// RakNet's later closure).

#include <memory>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerConnection.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"
#include "tests/support/raknet/DeadPort.h"
#include "tests/support/raknet/ManualClock.h"

namespace {

using p2ptest::InternalSide;
using p2ptest::Recorder;
using p2ptest::TestPeer;
using zentra::peer::MultiplayerServerConnection;

// Drives a MultiplayerServerConnection, added as a plugin to a TestPeer with GUID 1001, against a
// ScriptedMultiplayerServer with GUID 900. Tests check the Recorder's listener lines and the
// captured log. Two clocks are moved by hand: clock_ is installed through ScopedTimeProvider for
// the layer's own timing, and raknetClock_ drives RakNet's timing. Between steps, the side is
// pumped until a condition holds. The destructor removes the connection from the peer before
// deleting it, so a test that deletes the connection early must build and add a fresh one.
class ServerConnection : public ::testing::Test {
protected:
    // installed_ takes &clock_; clock_ is declared first, so it already exists when it is
    // installed.
    ServerConnection() : installed_(&clock_) {}
    // Removing the plugin first means the peer never holds a pointer to a deleted connection.
    ~ServerConnection() override {
        peer_->Remove(connection_.get());
        connection_.reset();
    }

    vyx::NetworkAddress ServerAddress() const {
        return vyx::NetworkAddress("127.0.0.1", server_.GetAddress().GetPort());
    }
    void ConnectAndWait() {
        ASSERT_TRUE(connection_->Connect(ServerAddress()));
        // The Recorder writes the server's GUID, 900, into the Connected line.
        ASSERT_TRUE(side_.PumpUntil([&] { return recorder_.Count("Connected(900)") == 1; }))
            << side_.output->Dump();
    }

    raknet_test::ManualClock raknetClock_;
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_;
    mp_test::ScriptedMultiplayerServer server_{900};
    InternalSide side_;
    Recorder recorder_{side_};
    std::unique_ptr<TestPeer> peer_ = std::make_unique<TestPeer>(side_, 1001);
    // This initializer runs after peer_ is built, since peer_ is declared above it.
    std::unique_ptr<MultiplayerServerConnection> connection_ = [this] {
        auto connection = std::make_unique<MultiplayerServerConnection>(
            side_.root, side_.context.GetListenerRegistry(), peer_->GetConnectionManager());
        peer_->Add(connection.get());
        return connection;
    }();
};

TEST_F(ServerConnection, ConnectsAndRemembersTheServerGuid) {
    ConnectAndWait();
    EXPECT_EQ(connection_->GetServerGuid().g, 900u);
    EXPECT_EQ(side_.output->Count("Connecting: address=127.0.0.1:", vyx::LOG_LEVEL_INFO), 1u);
    EXPECT_EQ(side_.output->Count("Established outgoing connection with multiplayer server: "
                                  "address=127.0.0.1:",
                                  vyx::LOG_LEVEL_INFO),
              1u);
    // The connection manager now knows the server under GUID 900.
    EXPECT_TRUE(peer_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(900)));
}

TEST_F(ServerConnection, ServerCloseGivesClosedAndOneDisconnect) {
    ConnectAndWait();
    server_.Close(1001);
    ASSERT_TRUE(side_.PumpUntil([&] { return recorder_.Count("Disconnected(900)") == 1; }));
    // Pumping on after the first Disconnected shows that no second one follows the server's close.
    side_.PumpFor(30);
    EXPECT_EQ(recorder_.Count("Disconnected(900)"), 1u);
    EXPECT_EQ(side_.output->Count("Closed connection with multiplayer server 900; address= "
                                  "127.0.0.1:",
                                  vyx::LOG_LEVEL_INFO),
              1u)
        << side_.output->Dump();
}

TEST_F(ServerConnection, SilentServerIsLostOnceAfterTheKeepAliveTimeOut) {
    ConnectAndWait();
    mp_test::ServerScript script;
    script.answerPings = false;
    server_.SetScript(script);
    // Let the first pong (if any was on its way) arrive before the clock moves.
    side_.PumpFor(50);
    // With pings unanswered, moving the layer's clock 5000 ms passes the keep-alive time-out, and
    // the connection is reported lost.
    clock_.Advance(vyx::TimeInterval::FromMilliseconds(5000));
    ASSERT_TRUE(side_.PumpUntil([&] { return recorder_.Count("Disconnected(900)") == 1; }));
    EXPECT_EQ(
        side_.output->Count("Lost connection with multiplayer server 900", vyx::LOG_LEVEL_INFO),
        1u);
    // RakNet's own time-out (twice the keep-alive's) later ends the connection;
    // that closure is unmanaged and reaches nobody.
    raknetClock_.AdvanceMs(10001);
    ASSERT_TRUE(side_.PumpUntil([&] {
        return side_.output->Count("Connection which is not managed has closed") == 1;
    })) << side_.output->Dump();
    // The later closure by RakNet adds no second Disconnected.
    EXPECT_EQ(recorder_.Count("Disconnected(900)"), 1u);
}

TEST_F(ServerConnection, DeadAddressGivesConnectionFailed) {
    raknet_test::DeadPort silent;
    // Connect returns true even for a port that never answers; the failure is reported later.
    ASSERT_TRUE(connection_->Connect(vyx::NetworkAddress("127.0.0.1", silent.Port())));
    // Moving RakNet's clock 6000 ms lets its connection attempt give up.
    raknetClock_.AdvanceMs(6000);
    ASSERT_TRUE(side_.PumpUntil([&] { return recorder_.Count("ConnectionFailed()") == 1; }));
    EXPECT_EQ(side_.output->Count("Failed to connect to multiplayer server: addres=127.0.0.1:",
                                  vyx::LOG_LEVEL_WARNING),
              1u);
    // ConnectionFailed is the only listener line, with no Connected or Disconnected around it.
    EXPECT_EQ(recorder_.lines.size(), 1u);
}

// A connection that never connected has no listener registered, so deleting it unregisters
// nothing.
TEST_F(ServerConnection, DestroyedBeforeAnyConnectionUnregistersNothing) {
    peer_->Remove(connection_.get());
    connection_.reset();
    EXPECT_EQ(side_.output->Count("Unregistering listener"), 0u);
    // A fresh connection is put back so the fixture's destructor still has a plugin to remove.
    connection_ = std::make_unique<MultiplayerServerConnection>(
        side_.root, side_.context.GetListenerRegistry(), peer_->GetConnectionManager());
    peer_->Add(connection_.get());
}

TEST_F(ServerConnection, DestroyedWhileConnectedStopsHearingTheConnection) {
    ConnectAndWait();
    peer_->Remove(connection_.get());
    connection_.reset();
    // Deleting a connected connection unregisters the listener for the server's GUID.
    EXPECT_EQ(side_.output->Count("Unregistering listener for connection with 900"), 1u);
    server_.Close(1001);
    side_.PumpFor(100);
    // After the server closes, nothing reaches the Recorder, because the listener is already gone.
    EXPECT_EQ(recorder_.Count("Disconnected"), 0u);
    connection_ = std::make_unique<MultiplayerServerConnection>(
        side_.root, side_.context.GetListenerRegistry(), peer_->GetConnectionManager());
    peer_->Add(connection_.get());
}

}  // namespace
