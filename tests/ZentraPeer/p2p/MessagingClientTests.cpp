// The lobby-message client: fan-out to every listed member (the sender's own
// copy included), sender identity, and strangers' or malformed messages.

#include <string>

#include <gtest/gtest.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "tests/ZentraPeer/p2p/LobbyMesh.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::LobbyMesh;
using p2ptest::MeshNode;

// Runs RaknetMessagingClient across a LobbyMesh whose three nodes all list each other, checking
// that one lobby message yields one "Message(...)" line on every node, the sender included,
// carrying the sender's user value. A fourth node added later is connected but never listed, and
// raw sends check which messages are dropped, logged or passed on. The two helpers give the lobby
// id and a member's user value as they appear in recorder lines.
std::string MessageLobbyText() {
    return std::to_string(p2ptest::kMeshLobby);
}
std::string MessageUserValue(std::uint64_t member) {
    return std::to_string(p2ptest::FakeLobbyContext::UserOf(member).ToUint64());
}

class MessagingClient : public ::testing::Test {
protected:
    void SetUp() override {
        mesh_.ListMembers({1001, 1002, 1003});
        ASSERT_TRUE(mesh_.ConnectAll());
    }
    // Sums over all three recorders, so 3 means one line per node once each node holds a single
    // line.
    size_t Messages() const {
        return a_.recorder.Count("Message(") + b_.recorder.Count("Message(") +
               c_.recorder.Count("Message(");
    }

    LobbyMesh mesh_;
    MeshNode& a_ = mesh_.Add(1001, "");
    MeshNode& b_ = mesh_.Add(1002, "");
    MeshNode& c_ = mesh_.Add(1003, "");
};

TEST_F(MessagingClient, ThreeMembersGiveThreeSendsAndThreeNotifications) {
    // The message is built with an empty UserID, yet every line shows 1002's user value, so the
    // identity comes from the sending member.
    b_.messaging.SendLobbyMessage(
        std::make_shared<zentra::peer::LobbyMessage>("hello", vyx::UserID()));
    ASSERT_TRUE(mesh_.PumpUntil([&] { return Messages() == 3; }));
    // Pumping a while longer checks that no fourth copy arrives.
    mesh_.PumpFor(30);
    EXPECT_EQ(Messages(), 3u);
    const std::string expected =
        "Message(" + MessageLobbyText() + ",hello," + MessageUserValue(1002) + ")";
    for (MeshNode* node : {&a_, &b_, &c_}) {
        ASSERT_EQ(node->recorder.lines.size(), 1u) << node->recorder.Text();
        EXPECT_EQ(node->recorder.lines[0], expected);
    }
}

TEST_F(MessagingClient, AnEmptyTextArrivesEmpty) {
    a_.messaging.SendLobbyMessage(std::make_shared<zentra::peer::LobbyMessage>("", vyx::UserID()));
    ASSERT_TRUE(mesh_.PumpUntil([&] { return Messages() == 3; }));
    EXPECT_EQ(c_.recorder.lines[0],
              "Message(" + MessageLobbyText() + ",," + MessageUserValue(1001) + ")");
}

TEST_F(MessagingClient, AStrangersMessageIsDroppedAndMalformedOnesLogged) {
    // Added after ListMembers ran, so no node lists 1004; the mesh holds nodes through unique_ptr,
    // so this reference stays valid as its vector grows.
    MeshNode& stranger = mesh_.Add(1004, "");
    ASSERT_TRUE(mesh_.Connect(a_, stranger));
    zentra::common::protocols::peer_to_peer::LobbyMessageMessage message;
    message.GetMessage().set_data("spam");
    std::string bytes;
    message.Serialize(bytes);
    stranger.SendRaw(1001, bytes);
    // The malformed send gives only the deserialization error, so the stranger line is counted
    // once, for the well-formed message alone.
    stranger.SendRaw(1001, std::string("\x88\x04", 2));  // no data field
    ASSERT_TRUE(mesh_.PumpUntil([&] {
        return a_.side.output->Count("OnReceiveLobbyMessage: Failed to deserialize message",
                                     vyx::LOG_LEVEL_ERROR) == 1;
    }));
    EXPECT_EQ(a_.side.output->Count("dropped message from 1004, which is no member of the lobby"),
              1u);
    EXPECT_EQ(a_.recorder.Count("Message("), 0u);
}

TEST_F(MessagingClient, OtherPeerToPeerTypesArePassedOn) {
    raknet_test::RecordingPlugin recorder;
    a_.peer.Add(&recorder);
    b_.SendRaw(1001, std::string("\x88", 1));
    // Both sends must reach the recording plugin as "recv 136" lines while a's recorder stays
    // empty.
    b_.SendRaw(1001, std::string("\x88\x05\x00", 3));
    const bool arrived = mesh_.PumpUntil(
        [&] { return std::count(recorder.lines.begin(), recorder.lines.end(), "recv 136") == 2; });
    a_.peer.Remove(&recorder);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(a_.recorder.lines.size(), 0u);
}

}  // namespace
