// The lobby-members client: lobby data and member data between members, the
// broadcast order, and data from GUIDs the server never listed.

#include <string>

#include <gtest/gtest.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "tests/ZentraPeer/p2p/LobbyMesh.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::LobbyMesh;
using p2ptest::MeshNode;
namespace p2p = zentra::common::protocols::peer_to_peer;

// Runs LobbyMembersRaknetClient across a LobbyMesh of three nodes, where a owns the lobby, every
// node lists a and b, and c is known to a only as a connected member. Tests send lobby or member
// properties and check the lines each node's recorder writes, or the error lines in a's log when
// data is malformed or comes from a GUID the lobby does not list. LobbyText gives the mesh's lobby
// id as it appears in recorder lines.
std::string LobbyText() {
    return std::to_string(p2ptest::kMeshLobby);
}

// a (1001, own, owner), b (1002) listed; c (1003) only in a's connected list.
class LobbyMembersClient : public ::testing::Test {
protected:
    // mesh_ is declared before a_, b_ and c_, whose initializers add the nodes, so all three exist
    // when SetUp lists members and connects them.
    void SetUp() override {
        mesh_.ListMembers({1001, 1002});
        // Only a's context gets 1003 as a connected member; c's own context lists just 1001 and
        // 1002, which the broadcast-without-own-entry test relies on.
        a_.lobby.AddConnectedMember(1003);
        ASSERT_TRUE(mesh_.ConnectAll());
        a_.lobby.GetLobby()->GetProperties().Set("game", "2");
        a_.lobby.GetLobby()->GetProperties().Set("mode", "1");
        // Entry 0 is 1001, the first id given to ListMembers, which is a's own entry.
        a_.lobby.GetLobby()->GetMembers()[0].GetProperties().Set("playerName", "AKI");
    }

    LobbyMesh mesh_;
    MeshNode& a_ = mesh_.Add(1001, "");
    MeshNode& b_ = mesh_.Add(1002, "");
    MeshNode& c_ = mesh_.Add(1003, "");
};

TEST_F(LobbyMembersClient, BroadcastReachesMembersThenConnectedMembersAndLoopsBack) {
    a_.members.BroadcastLobbyProperties();
    // The trailing 4 is the max member count set by ListMembers; a's own copy and c's copy must
    // match the one b gets.
    const std::string expected = "LobbyProperties(" + LobbyText() + ",{game=2,mode=1},4)";
    ASSERT_TRUE(mesh_.PumpUntil([&] {
        return a_.recorder.Count("LobbyProperties") == 1 &&
               b_.recorder.Count("LobbyProperties") == 1 &&
               c_.recorder.Count("LobbyProperties") == 1;
    })) << a_.recorder.Text()
        << b_.recorder.Text() << c_.recorder.Text();
    EXPECT_EQ(a_.recorder.lines[0], expected);
    EXPECT_EQ(b_.recorder.lines[0], expected);
    EXPECT_EQ(c_.recorder.lines[0], expected);
}

TEST_F(LobbyMembersClient, OwnMemberDataTravelsWithTheSenderId) {
    // The line b records carries 1001, the sender, not the addressee 1002.
    a_.members.SendLobbyMemberProperties(vyx::LobbyMemberID(1002));
    ASSERT_TRUE(mesh_.PumpUntil([&] { return b_.recorder.Count("MemberProperties") == 1; }));
    EXPECT_EQ(b_.recorder.lines[0], "MemberProperties(" + LobbyText() + ",1001,{playerName=AKI})");
}

TEST_F(LobbyMembersClient, BroadcastWithoutAnOwnEntryLogsOnceAndSendsNothing) {
    // c's own id is only in its connected list, not in its members list.
    c_.members.BroadcastLobbyMemberProperties();
    c_.members.SendLobbyMemberProperties(vyx::LobbyMemberID(1001));
    mesh_.PumpFor(50);
    EXPECT_EQ(
        c_.side.output->Count("BroadcastLobbyMemberProperties: failed to retrieve our properties",
                              vyx::LOG_LEVEL_ERROR),
        1u);
    EXPECT_EQ(c_.side.output->Count("SendLobbyMemberProperties: failed to retrieve our properties",
                                    vyx::LOG_LEVEL_ERROR),
              1u);
    // Neither call sends anything, so a records no member data.
    EXPECT_EQ(a_.recorder.Count("MemberProperties"), 0u);
}

// One raw message from b to a and what a must show for it: a recorder line or, when that is empty,
// a logged error.
struct RawCase {
    const char* name;
    std::string bytes;
    const char* expectedLine;  // on a's recorder, or empty
    const char* logLine;       // on a's log, or empty
};

TEST_F(LobbyMembersClient, ReceivedMessagesFromAListedMember) {
    p2p::LobbyPropertiesNotificationMessage twice;
    // Two entries share the name "k"; the line expected for this case holds only the later value.
    auto* first = twice.GetMessage().add_properties();
    first->set_name("k");
    first->set_value("old");
    auto* second = twice.GetMessage().add_properties();
    second->set_name("k");
    second->set_value("new");
    twice.GetMessage().set_member_max_count(2);
    std::string twiceBytes;
    twice.Serialize(twiceBytes);
    const RawCase cases[] = {
        {"later_value_stands", twiceBytes, "LobbyProperties(77,{k=new},2)", ""},
        {"no_member_max_count", std::string("\x88\x01\x12\x06\x0a\x01\x61\x12\x01\x62", 10), "",
         "OnReceivedLobbyProperties: Failed to deserialize message"},
        {"two_bytes_lobby_properties", std::string("\x88\x01", 2), "",
         "OnReceivedLobbyProperties: Failed to deserialize message"},
        {"empty_member_properties", std::string("\x88\x02", 2), "MemberProperties(77,1002,{})", ""},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = a_.recorder.lines.size();
        // logBefore is read only when the case has a log line to count.
        const size_t logBefore = c.logLine[0] ? a_.side.output->Count(c.logLine) : 0;
        b_.SendRaw(1001, c.bytes);
        // Cases with a recorder line wait for a new line; the others wait for a new error and
        // check that no line was recorded.
        if (c.expectedLine[0] != '\0') {
            ASSERT_TRUE(mesh_.PumpUntil([&] { return a_.recorder.lines.size() > linesBefore; }));
            EXPECT_EQ(a_.recorder.lines.back(), c.expectedLine);
        } else {
            ASSERT_TRUE(mesh_.PumpUntil([&] {
                return a_.side.output->Count(c.logLine, vyx::LOG_LEVEL_ERROR) > logBefore;
            }));
            EXPECT_EQ(a_.recorder.lines.size(), linesBefore);
        }
    }
}

TEST_F(LobbyMembersClient, DataFromAGuidTheServerNeverListedIsDropped) {
    // c is connected to a but listed only as a connected member, not by the server.
    p2p::LobbyMemberPropertiesNotificationMessage message;
    auto* property = message.GetMessage().add_properties();
    property->set_name("playerName");
    property->set_value("IMPOSTOR");
    std::string bytes;
    message.Serialize(bytes);
    // Both sends, a serialized one and a raw one, must produce the "no member" error, two in all,
    // with nothing recorded.
    c_.SendRaw(1001, bytes);
    c_.SendRaw(1001, std::string("\x88\x01\x18\x09", 4));
    ASSERT_TRUE(mesh_.PumpUntil([&] {
        return a_.side.output->Count("from 1003, which is no member of the lobby") == 2;
    })) << a_.side.output->Dump();
    EXPECT_EQ(a_.recorder.lines.size(), 0u);
}

TEST_F(LobbyMembersClient, CustomPacketsAndLobbyMessagesArePassedOn) {
    raknet_test::RecordingPlugin recorder;
    a_.peer.Add(&recorder);
    // The recording plugin, added for this send only, must see the raw packet, which shows the
    // members client passed it on.
    b_.SendRaw(1001, std::string("\x88", 1));
    const bool arrived = mesh_.PumpUntil([&] { return !recorder.lines.empty(); });
    a_.peer.Remove(&recorder);
    EXPECT_TRUE(arrived);
    // A custom packet passes this client and reaches the packet client.
    b_.networking.SendP2PPacket(a_.User(), "p", 1, true, false, 0);
    ASSERT_TRUE(mesh_.PumpUntil([&] { return a_.recorder.Count("Packet(") == 1; }));
}

}  // namespace
