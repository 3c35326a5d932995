// The packet client between library peers of one lobby: flags byte, routing
// to a member or the owner, sender identity, and the rules that keep a
// stranger or a member from forging what only the owner may send.

#include <string>

#include <gtest/gtest.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "tests/ZentraPeer/p2p/LobbyMesh.h"
#include "tests/support/CaseNames.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::kMeshLobby;
using p2ptest::LobbyMesh;
using p2ptest::MeshNode;
namespace p2p = zentra::common::protocols::peer_to_peer;

// The lobby all mesh nodes belong to, built from its real id kMeshLobby.
vyx::LobbyID Lobby() {
    return vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, kMeshLobby));
}
// The lobby id as a decimal 64-bit value, in the form the Recorder writes after "sender=".
std::string LobbyValue() {
    return std::to_string(Lobby().ToUint64());
}
// A member's user id in the same decimal form; by FakeLobbyContext::UserOf, its real id equals the
// member id.
std::string UserValue(std::uint64_t member) {
    return std::to_string(p2ptest::FakeLobbyContext::UserOf(member).ToUint64());
}

// Serializes a custom-packet message directly, so SendRaw can deliver data, channel or flag values
// that SendP2PPacket would refuse; the channel is 32 bits wide, so values such as 300 fit.
std::string CustomPacketBytes(const std::string& data, std::uint32_t channel) {
    p2p::CustomPacketMessage message;
    message.GetMessage().set_data(data);
    message.GetMessage().set_channel(channel);
    std::string bytes;
    message.Serialize(bytes);
    return bytes;
}

// Owner a (1001), members b (1002) and c (1003), all connected.
class NetworkingClient : public ::testing::Test {
protected:
    void SetUp() override {
        mesh_.ListMembers({1001, 1002, 1003});
        // The mesh members must all be listed and connected before any test sends, or the sends
        // would be refused as going outside the lobby.
        ASSERT_TRUE(mesh_.ConnectAll());
    }
    // Waits until the node has recorded at least count packets, counting lines that start with
    // "Packet(".
    bool Await(MeshNode& node, size_t count = 1) {
        return mesh_.PumpUntil([&] { return node.recorder.Count("Packet(") >= count; });
    }

    LobbyMesh mesh_;
    // These references are initialized after mesh_ because they are declared after it, so the
    // nodes exist before SetUp lists and connects them.
    MeshNode& a_ = mesh_.Add(1001, "");
    MeshNode& b_ = mesh_.Add(1002, "");
    MeshNode& c_ = mesh_.Add(1003, "");
};

struct ChannelCase {
    const char* name;
    std::uint8_t channel;
    bool reliable;
    // The channel the receiver should report; the cases match keeping only the low six bits of the
    // sent channel: 64 & 63 = 0 and 200 & 63 = 8.
    std::uint8_t received;
};
// Gives gtest the case name to print instead of the struct's raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkingChannels : public NetworkingClient,
                           public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(NetworkingChannels, MemberToMemberCarriesChannelAndSender) {
    const ChannelCase& c = GetParam();
    // Owner a sends to member b with the fourth argument false, so it is neither from the server
    // nor to the lobby, and b sees server=0 and lobby=0 with a's user as sender.
    ASSERT_TRUE(a_.networking.SendP2PPacket(b_.User(), "roll", 4, c.reliable, false, c.channel));
    ASSERT_TRUE(Await(b_)) << b_.side.output->Dump();
    EXPECT_EQ(b_.recorder.lines[0], "Packet(roll,ch=" + std::to_string(c.received) +
                                        ",server=0,lobby=0,sender=" + UserValue(1001) + ")");
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkingChannels,
                         ::testing::Values(ChannelCase{"reliable_channel_3", 3, true, 3},
                                           ChannelCase{"unreliable_channel_0", 0, false, 0},
                                           ChannelCase{"channel_64_folds_to_0", 64, true, 0},
                                           ChannelCase{"channel_200_folds_to_8", 200, true, 8}),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) {
                             // Turns each case's name into the name of the instantiated test.
                             return td::test::caseName(info.param.name);
                         });

TEST_F(NetworkingClient, OwnerToItsOwnLobbyArrivesAsC5WithTheLobbyAsSender) {
    // The owner sends to its own lobby with the server argument set; the packet comes back to a
    // itself.
    ASSERT_TRUE(a_.networking.SendP2PPacket(Lobby(), "hi", 2, true, true, 5));
    ASSERT_TRUE(Await(a_)) << a_.side.output->Dump();
    EXPECT_EQ(a_.recorder.lines[0], "Packet(hi,ch=5,server=1,lobby=1,sender=" + LobbyValue() + ")");
    auto* packet = dynamic_cast<zentra::peer::NetworkPacket*>(a_.recorder.packets[0].get());
    ASSERT_NE(packet, nullptr);
    // 0xC5 is 0xC0 | 5: the flag bits the forged cases name server and lobby, plus channel 5.
    EXPECT_EQ(packet->GetFlags(), 0xC5);
    EXPECT_TRUE(packet->IsSenderSet());
}

TEST_F(NetworkingClient, AMemberToTheLobbyReachesTheOwner) {
    ASSERT_TRUE(b_.networking.SendP2PPacket(Lobby(), "up", 2, true, false, 1));
    ASSERT_TRUE(Await(a_));
    EXPECT_EQ(a_.recorder.lines[0],
              "Packet(up,ch=1,server=0,lobby=1,sender=" + UserValue(1002) + ")");
    // Gives stray copies time to arrive before checking that neither member got the packet meant
    // for the owner.
    mesh_.PumpFor(30);
    EXPECT_EQ(b_.recorder.Count("Packet("), 0u);
    EXPECT_EQ(c_.recorder.Count("Packet("), 0u);
}

TEST_F(NetworkingClient, RecipientsOutsideTheLobbyAreRefusedOrThrow) {
    // User 4242 is no member of the lobby, so the send is refused by returning false; a different
    // lobby id instead throws.
    EXPECT_FALSE(a_.networking.SendP2PPacket(p2ptest::FakeLobbyContext::UserOf(4242), "x", 1, true,
                                             false, 0));
    EXPECT_FALSE(a_.networking.CanSendTo(p2ptest::FakeLobbyContext::UserOf(4242)));
    EXPECT_TRUE(a_.networking.CanSendTo(b_.User()));
    EXPECT_TRUE(a_.networking.CanSendTo(Lobby()));
    const vyx::ZentraID otherLobby = vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 78);
    EXPECT_THROW(a_.networking.SendP2PPacket(otherLobby, "x", 1, true, false, 0),
                 vyx::IInvalidArgumentError);
    EXPECT_THROW(a_.networking.CanSendTo(otherLobby), vyx::IInvalidArgumentError);
    // A connected member has a non-negative ping, and the unknown member 9999 gets a negative one.
    EXPECT_GE(a_.networking.GetPingWith(vyx::LobbyMemberID(1002)), 0);
    EXPECT_LT(a_.networking.GetPingWith(vyx::LobbyMemberID(9999)), 0);
}

TEST_F(NetworkingClient, PacketsAboveTheSizeCapAreRefusedOnSendAndDroppedOnReceipt) {
    const std::string big(zentra::peer::kMaxCustomPacketSize + 1, 'x');
    EXPECT_FALSE(a_.networking.SendP2PPacket(
        b_.User(), big.data(), static_cast<std::uint32_t>(big.size()), true, false, 0));
    // A packet exactly at the cap passes, so the limit is inclusive.
    const std::string atCap(zentra::peer::kMaxCustomPacketSize, 'y');
    EXPECT_TRUE(a_.networking.SendP2PPacket(
        b_.User(), atCap.data(), static_cast<std::uint32_t>(atCap.size()), true, false, 0));
    ASSERT_TRUE(Await(b_));
    // Sending raw bypasses the sender's size check and tests the receiver's check; the awaited log
    // names the dropped packet's size, cap + 1.
    a_.SendRaw(1002, CustomPacketBytes(big, 0));
    ASSERT_TRUE(
        mesh_.PumpUntil([&] { return b_.side.output->Count("(size=16385 channel=0)") == 1; }));
    // Only the packet at the cap reached b's listener.
    EXPECT_EQ(b_.recorder.Count("Packet("), 1u);
}

// Each case is sent as raw bytes from a connected peer; none may reach a listener.
struct ForgedCase {
    const char* name;
    std::uint64_t from;
    std::uint64_t to;
    std::uint32_t channel;
    // The text the target must log exactly once when it drops the packet.
    const char* logLine;
};
void PrintTo(const ForgedCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkingForged : public NetworkingClient,
                         public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(NetworkingForged, IsDroppedAndLogged) {
    const ForgedCase& c = GetParam();
    // Member 1004 is connected to a and b but was never listed as a member, so it stands in as the
    // stranger.
    MeshNode& stranger = mesh_.Add(1004, "");
    ASSERT_TRUE(mesh_.Connect(a_, stranger));
    ASSERT_TRUE(mesh_.Connect(b_, stranger));
    MeshNode* from = c.from == 1004 ? &stranger : (c.from == 1001 ? &a_ : &b_);
    // Any target id other than 1001 or 1002 maps to c.
    MeshNode* to = c.to == 1001 ? &a_ : (c.to == 1002 ? &b_ : &c_);
    // For the forged cases, the channel value carries the flag bits the case name claims, for
    // example 0x40 for the server claim and 0x80 for a packet to the lobby.
    from->SendRaw(c.to, CustomPacketBytes("forged", c.channel));
    ASSERT_TRUE(mesh_.PumpUntil([&] { return to->side.output->Count(c.logLine) == 1; }))
        << to->side.output->Dump();
    // Gives a packet that was wrongly accepted time to reach the listener before the count is
    // checked.
    mesh_.PumpFor(20);
    EXPECT_EQ(to->recorder.Count("Packet("), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkingForged,
    ::testing::Values(
        ForgedCase{"stranger_to_owner", 1004, 1001, 0, "which is no member of the lobby"},
        ForgedCase{"stranger_to_member", 1004, 1002, 0, "which is no member of the lobby"},
        ForgedCase{"member_claims_server", 1002, 1001, 0x40, "only the lobby owner sends those"},
        ForgedCase{"member_claims_server_to_lobby", 1002, 1001, 0xC0,
                   "only the lobby owner sends those"},
        ForgedCase{"to_lobby_on_a_non_owner", 1001, 1002, 0x80, "this peer does not own it"},
        ForgedCase{"channel_beyond_a_byte", 1001, 1002, 300, "dropped malformed packet"}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) {
        return td::test::caseName(info.param.name);
    });

TEST_F(NetworkingClient, MalformedPacketsAreLoggedWithALimitAndShortOnesPassedOn) {
    raknet_test::RecordingPlugin recorder;
    // Attaches a second plug-in that writes down the raw packets that reach it after the client's
    // plug-in.
    a_.peer.Add(&recorder);
    b_.SendRaw(1001, std::string("\x88\x03", 2));
    // A truncated body, thirty times within one second of the library's clock.
    for (int i = 0; i < 30; ++i) b_.SendRaw(1001, std::string("\x88\x03\x0a\x05", 4));
    b_.SendRaw(1001, CustomPacketBytes("after", 0));
    const bool arrived = Await(a_);
    // Removed before the assertion, so the local recorder is detached even when ASSERT_TRUE
    // returns early.
    a_.peer.Remove(&recorder);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(a_.recorder.lines[0],
              "Packet(after,ch=0,server=0,lobby=0,sender=" + UserValue(1002) + ")");
    // The recording plug-in must write this line once: by the test's name, the short packet is
    // passed on and the truncated ones are not.
    EXPECT_EQ(std::count(recorder.lines.begin(), recorder.lines.end(), "recv 136"), 1);
    // The thirty deserialization errors in one window produce only kLinesPerWindow log lines.
    EXPECT_EQ(a_.side.output->Count("OnReceiveCustomPacket: Failed to deserialize message",
                                    vyx::LOG_LEVEL_ERROR),
              zentra::peer::RateLimitedLog::kLinesPerWindow)
        << a_.side.output->Dump();
}

}  // namespace
