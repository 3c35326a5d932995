// The networking manager: packets and lobby messages reach the caller as
// facade events in arrival order, the packet itself passed on; the detected
// NAT type is stored and a failure keeps the last one; a destroyed manager
// hears nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/NetworkingManager.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"

namespace {

using lobbytest::LobbyOf;
using zentra::common::IMessagingClientListener;
using zentra::common::INatDetectionListener;
using zentra::common::INetworkingClientListener;
using zentra::peer::INetworkPacket;
using zentra::peer::LobbyMessage;
using zentra::peer::NetworkingManager;
using zentra::peer::NetworkPacket;

class NetworkingManagerTest : public lobbytest::LobbyFixture {
protected:
    // The packet carries the given bytes and 0 as its second argument.
    void Packet(const std::string& bytes) {
        const std::shared_ptr<INetworkPacket> packet = std::make_shared<NetworkPacket>(bytes, 0);
        // sent_ keeps each packet alive so that the identity check at the end of the arrival-order
        // test can compare pointers.
        sent_.push_back(packet);
        peer_->GetListenerRegistry()->NotifyListeners<INetworkingClientListener>(
            [&](INetworkingClientListener* listener) { listener->OnP2PPacketReceived(packet); });
    }
    void Message(std::uint64_t lobby, const std::string& text) {
        // Every message comes from the same sender, user 9.
        auto message = std::make_shared<LobbyMessage>(
            text, vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, 9));
        peer_->GetListenerRegistry()->NotifyListeners<IMessagingClientListener>(
            [&](IMessagingClientListener* listener) {
                listener->OnLobbyMessageReceived(LobbyOf(lobby), message);
            });
    }

    void Detected(std::uint32_t natType) {
        peer_->GetListenerRegistry()->NotifyListeners<INatDetectionListener>(
            [&](INatDetectionListener* listener) { listener->OnNatDetectionSuccess(natType); });
    }
    void DetectionFailed() {
        peer_->GetListenerRegistry()->NotifyListeners<INatDetectionListener>(
            [](INatDetectionListener* listener) { listener->OnNatDetectionFailure(); });
    }

    // Built as a member initializer, so the manager exists before each test body runs. Resetting
    // it is what leaves the registry without its listeners.
    std::unique_ptr<NetworkingManager> manager_ =
        std::make_unique<NetworkingManager>(root_, peer_.get());
    std::vector<std::shared_ptr<INetworkPacket>> sent_;
};

// Packets and messages are notified interleaved across two passes. The expected list keeps
// notification order rather than grouping by kind, so "packet a" comes before the message "hello"
// and the message "bye" comes after "packet c".
TEST_F(NetworkingManagerTest, PacketsAndMessagesReachTheCallerInArrivalOrder) {
    Packet("a");
    Message(7, "hello");
    Pass();
    Packet("b");
    Packet("c");
    Message(8, "bye");
    Pass();
    EXPECT_EQ(events_->dispatched,
              (std::vector<std::string>{"packet a", "message " + LobbyOf(7).ToString() + " hello",
                                        "packet b", "packet c",
                                        "message " + LobbyOf(8).ToString() + " bye"}));
    // The very packet objects travel on: nothing was copied.
    ASSERT_EQ(events_->packets.size(), 3u);
    // Compares raw pointers: the caller received the same packet objects that were notified.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(events_->packets[i].get(), sent_[i].get());
}

TEST_F(NetworkingManagerTest, NatDetectionStoresTheTypeAndAFailureKeepsTheLastOne) {
    // 5 is the NAT type the fixture's peer starts with.
    EXPECT_EQ(peer_->GetNatType(), 5);
    DetectionFailed();
    EXPECT_EQ(peer_->GetNatType(), 5);
    Detected(3);
    EXPECT_EQ(peer_->GetNatType(), 3);
    DetectionFailed();
    EXPECT_EQ(peer_->GetNatType(), 3);
    // Each of the two failures is logged once, under NetworkingManager and at error level; the one
    // success is logged at debug level.
    EXPECT_EQ(output_->CountIn("NetworkingManager", "OnNatDetectionFailure"), 2u);
    EXPECT_EQ(output_->Count("OnNatDetectionFailure", vyx::LOG_LEVEL_ERROR), 2u);
    EXPECT_EQ(output_->Count("OnNatDetectionSuccess", vyx::LOG_LEVEL_DEBUG), 1u);
    // Even after a pass, detection results produce no caller events.
    Pass();
    // The caller never sees the NAT type.
    EXPECT_TRUE(events_->dispatched.empty());
}

TEST_F(NetworkingManagerTest, ADestroyedManagerHearsNothing) {
    manager_.reset();
    // After the reset, each of the three notification kinds finds no listener and is logged once.
    Packet("late");
    Message(7, "late");
    Detected(2);
    Pass();
    // The NAT type stays at 5 because Detected(2) reached no listener.
    EXPECT_EQ(peer_->GetNatType(), 5);
    EXPECT_TRUE(events_->dispatched.empty());
    EXPECT_EQ(output_->Count("No registered listeners of type 19"), 1u);
    EXPECT_EQ(output_->Count("No registered listeners of type 23"), 1u);
    EXPECT_EQ(output_->Count("No registered listeners of type 28"), 1u);
}

TEST_F(NetworkingManagerTest, WithoutAnEventFactoryAPacketIsDroppedWithAnError) {
    // Without an event factory, the packet is dropped at the pass and one error is logged.
    peer_->SetLobbyFacadeEventFactory(nullptr);
    Packet("x");
    Pass();
    EXPECT_TRUE(events_->dispatched.empty());
    EXPECT_EQ(output_->Count("No facade event factory", vyx::LOG_LEVEL_ERROR), 1u);
}

}  // namespace
