// The multiplayer-server lobby client against the scripted server: create,
// join, entered, members joining and leaving, the owner vote and the
// connection reports; the server's scripted faults; and messages that are
// malformed, about another lobby, or not from the server at all.

#include <string>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/P2P/MultiplayerServerConnection.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::FakeLobbyContext;
using p2ptest::InternalSide;
using p2ptest::Recorder;
using p2ptest::TestPeer;
using zentra::peer::MultiplayerServerConnection;
using zentra::peer::MultiplayerServerLobbyRaknetClient;
namespace p2s = zentra::common::protocols::peer_to_server;

// Runs MultiplayerServerLobbyRaknetClient against a ScriptedMultiplayerServer with GUID 900. Each
// lobby member is a Member with its own InternalSide, TestPeer, fake lobby context and Recorder. A
// member first connects through MultiplayerServerConnection and only then gets a lobby client
// plugin on the same peer, so its requests and the server's answers travel through one connection.
// Tests compare the ordered Recorder text, the server's event log and logged ERROR or DEBUG lines.
// Parameterized suites replay scripted server faults and hand-built raw messages, each raw one
// followed by a valid notification to prove it was consumed without reaching listeners.
constexpr std::uint64_t kLobby = 77;
// This is the packed lobby id used in messages and in server event strings, while the Recorder
// lines show the real id 77.
const std::uint64_t kLobbyValue =
    vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, kLobby).ToUint64();

template <class Envelope>
std::string Bytes(const Envelope& envelope) {
    std::string out;
    envelope.Serialize(out);
    return out;
}

// One member's peer with its server connection and, once connected, its
// lobby client.
struct Member {
    // The constructor waits for exactly one Connected line and creates the lobby client only if it
    // arrives. It then clears the Recorder, so later comparisons of Text start with lobby events.
    Member(mp_test::ScriptedMultiplayerServer& server, std::uint64_t memberId,
           std::uint32_t natType = 5)
        : id(memberId),
          peer(side, memberId),
          lobby(side, kLobby, memberId),
          recorder(side),
          connection(side.root, side.context.GetListenerRegistry(), peer.GetConnectionManager()) {
        peer.Add(&connection);
        connection.Connect(vyx::NetworkAddress("127.0.0.1", server.GetAddress().GetPort()));
        connected = side.PumpUntil([&] { return recorder.Count("Connected(") == 1; });
        if (connected) {
            client = std::make_unique<MultiplayerServerLobbyRaknetClient>(
                side.root, zentra::peer::MultiplayerServerID(server.GetGuid()), &lobby, natType);
            peer.Add(client.get());
        }
        recorder.lines.clear();
    }
    // Plugins are detached while the client and connection still exist; they are destroyed before
    // the peer, in reverse declaration order.
    ~Member() { peer.DetachPlugins(); }

    // Waits until at least count Recorder lines start with prefix, or until PumpUntil gives up.
    bool Await(const std::string& prefix, size_t count = 1) {
        return side.PumpUntil([&] { return recorder.Count(prefix) >= count; });
    }

    std::uint64_t id;
    // Declared before peer, lobby, recorder and connection, which all take it in the constructor's
    // initializer list.
    InternalSide side;
    TestPeer peer;
    FakeLobbyContext lobby;
    Recorder recorder;
    MultiplayerServerConnection connection;
    // Stays null when the connection never came up.
    std::unique_ptr<MultiplayerServerLobbyRaknetClient> client;
    bool connected = false;
};

class ServerLobbyClient : public ::testing::Test {
protected:
    std::unique_ptr<Member> Join(std::uint64_t id, std::uint32_t natType = 5) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        auto member = std::make_unique<Member>(server_, id, natType);
        EXPECT_TRUE(member->connected);
        return member;
    }
    // a creates the lobby and hears it entered.
    void Create() {
        a_->client->SendCreateLobbyRequest();
        ASSERT_TRUE(a_->Await("Entered(")) << a_->side.output->Dump();
    }

    mp_test::ScriptedMultiplayerServer server_{900};
    // Member 1001 is built with the fixture, after server_, which is declared before it.
    std::unique_ptr<Member> a_ = Join(1001);
};

TEST_F(ServerLobbyClient, CreateAnswersCreatedThenEnteredWithUnknownNatType) {
    Create();
    // Creation is reported before entry, and both carry the real id 77.
    EXPECT_EQ(a_->recorder.Text(), "Created(77)\nEntered(77,1001)\n");
    EXPECT_EQ(
        server_.CountEvents("create lobby=" + std::to_string(kLobbyValue) + " nat=5 from=1001"),
        1u);
    EXPECT_EQ(a_->side.output->Count("OnReceivedCreateLobbyResponse", vyx::LOG_LEVEL_DEBUG), 1u);
}

TEST_F(ServerLobbyClient, JoinListsTheMembersAndTellsTheOthers) {
    Create();
    auto b = Join(1002, 3);
    b->client->SendJoinLobbyRequest();
    ASSERT_TRUE(b->Await("Entered("));
    // Each member entry ends with that member's NAT type, 5 for a and 3 for b, and the second list
    // is empty.
    EXPECT_EQ(b->recorder.Text(), "Joined(77,[1001/1001/5,1002/1002/3],[])\nEntered(77,1001)\n");
    ASSERT_TRUE(a_->Await("MemberJoined("));
    EXPECT_EQ(a_->recorder.lines.back(), "MemberJoined(77,1002/1002)");
    EXPECT_EQ(server_.CountEvents("join lobby=" + std::to_string(kLobbyValue) + " nat=3 from=1002"),
              1u);
}

TEST_F(ServerLobbyClient, OwnerLeavesThenTheVoteNamesTheNewOwner) {
    Create();
    auto b = Join(1002);
    b->client->SendJoinLobbyRequest();
    ASSERT_TRUE(b->Await("Entered("));
    // Destroying member 1001 takes its peer down, so the server tells b that 1001 left.
    a_.reset();
    ASSERT_TRUE(b->Await("MemberLeft("));
    EXPECT_EQ(b->recorder.lines.back(), "MemberLeft(77,1001)");
    // b votes for itself, and the server's own record of the owner confirms the vote.
    b->client->SendNewLobbyOwnerVote(vyx::LobbyMemberID(1002));
    ASSERT_TRUE(b->Await("NewOwner("));
    EXPECT_EQ(b->recorder.lines.back(), "NewOwner(77,1002)");
    EXPECT_EQ(server_.OwnerOf(kLobbyValue), 1002u);
}

TEST_F(ServerLobbyClient, ConnectionReportsCarryTheStateAndAnUnknownOneIsNotSent) {
    Create();
    // Of the two reports, only the one with state 2 reaches the server. The one with state 3 is
    // logged as an unknown connection state change and not sent.
    a_->client->SendReportPeerConnectionStateChange(vyx::LobbyMemberID(1002), 3);
    a_->client->SendReportPeerConnectionStateChange(vyx::LobbyMemberID(1002), 2);
    ASSERT_TRUE(server_.WaitFor([](const std::vector<std::string>& events) {
        // rfind with position 0 is a prefix test, so exactly one server event may start with
        // "report".
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("report", 0) == 0; }) == 1;
    }));
    EXPECT_EQ(server_.CountEvents("report lobby=" + std::to_string(kLobbyValue) +
                                  " member=1002 state=2 from=1001"),
              1u);
    EXPECT_EQ(a_->side.output->Count(
                  "SendReportPeerConnectionStateChange: unknown connection state change",
                  vyx::LOG_LEVEL_ERROR),
              1u);
}

struct FaultCase {
    const char* name;
    mp_test::ServerScript script;
    bool join;  // b joins a's lobby after the script is set; else a creates
    // The subject member's full Recorder text, listener calls in order.
    const char* expected;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The case lambdas capture nothing, so each converts to this function pointer and edits a default
// script.
mp_test::ServerScript Script(void (*set)(mp_test::ServerScript&)) {
    mp_test::ServerScript script;
    set(script);
    return script;
}

class ServerLobbyFaults : public ServerLobbyClient,
                          public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ServerLobbyFaults, ReachTheListenersAsTheServerSentThem) {
    const FaultCase& c = GetParam();
    // The subject is a for create cases and b for join cases.
    Member* subject = a_.get();
    std::unique_ptr<Member> b;
    if (c.join) {
        Create();
        b = Join(1002);
        subject = b.get();
        // The script is set only after a's lobby exists, so the fault hits b's join alone.
        server_.SetScript(c.script);
        b->client->SendJoinLobbyRequest();
    } else {
        server_.SetScript(c.script);
        a_->client->SendCreateLobbyRequest();
    }
    const std::string expected = c.expected;
    ASSERT_TRUE(subject->side.PumpUntil([&] { return subject->recorder.Text() == expected; }))
        << subject->recorder.Text();
    // After the expected text is reached, pumping on shows that nothing more arrives. The longer
    // pump covers the 150 ms notification delay.
    subject->side.PumpFor(c.script.notificationDelayMs > 0 ? 50 : 30);
    EXPECT_EQ(subject->recorder.Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerLobbyFaults,
    ::testing::Values(FaultCase{"refused_create", Script([](auto& s) { s.refuseCreate = true; }),
                                false, "CreatingError(77)\n"},
                      FaultCase{"refused_join", Script([](auto& s) { s.refuseJoin = true; }), true,
                                "JoiningError(77)\n"},
                      FaultCase{"duplicate_notifications",
                                Script([](auto& s) { s.duplicateNotifications = true; }), false,
                                "Created(77)\nEntered(77,1001)\nEntered(77,1001)\n"},
                      FaultCase{"late_notifications",
                                Script([](auto& s) { s.notificationDelayMs = 150; }), false,
                                "Created(77)\nEntered(77,1001)\n"},
                      FaultCase{"member_listed_twice_keeps_the_first",
                                Script([](auto& s) { s.duplicateMemberInJoinAnswer = true; }), true,
                                "Joined(77,[1001/1001/5,1002/1002/5],[])\nEntered(77,1001)\n"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        return td::test::caseName(info.param.name);
    });

p2s::ZentraLobbyMemberInfo* Fill(p2s::ZentraLobbyMemberInfo* info, std::uint64_t member,
                                 std::uint32_t nat) {
    info->set_member_id(member);
    info->set_user_id(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, member).ToUint64());
    info->set_nat_type(nat);
    return info;
}

struct RawServerCase {
    const char* name;
    std::string bytes;
    const char* logLine;   // at ERROR, or empty
    const char* expected;  // recorder text
};
void PrintTo(const RawServerCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RawServerCase> RawCases() {
    std::vector<RawServerCase> cases;
    {
        p2s::CreateLobbyResponseMessage m;
        m.GetMessage().set_lobby_id(vyx::ZentraID::FromRealId(1, 78).ToUint64());
        m.GetMessage().set_success(true);
        // The string is static, so its c_str stays valid after RawCases returns, as the test case
        // keeps only the pointer.
        static const std::string line =
            "OnReceivedCreateLobbyResponse: received message about other lobby(id from message=" +
            std::to_string(vyx::ZentraID::FromRealId(1, 78).ToUint64()) +
            ", id from client=" + std::to_string(kLobbyValue) + ")";
        cases.push_back({"create_response_for_another_lobby", Bytes(m), line.c_str(), ""});
    }
    {
        p2s::CreateLobbyResponseMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);  // no success field
        cases.push_back({"truncated_create_response", Bytes(m),
                         "OnReceivedCreateLobbyResponse: Failed to deserialize message", ""});
    }
    {
        p2s::JoinLobbyResponseMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);
        m.GetMessage().set_success(true);
        Fill(m.GetMessage().add_joining_zentra_member_infos(), 1005, 5);
        // The answer claims success but fills only the joining-member list, so the client reports
        // JoiningError instead.
        cases.push_back({"join_success_without_members", Bytes(m),
                         "OnReceivedJoinLobbyResponse: success = true but no members were set. "
                         "calling error",
                         "JoiningError(77)\n"});
    }
    {
        p2s::JoinLobbyResponseMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);
        m.GetMessage().set_success(true);
        // 300 entries exceed the limit of 256 named in the log line, so the answer is dropped with
        // no listener call.
        for (int i = 0; i < 300; ++i) Fill(m.GetMessage().add_zentra_member_infos(), 2000 + i, 5);
        cases.push_back({"join_response_with_300_members", Bytes(m),
                         "member lists of 300 and 0 entries (at most 256 each); dropped", ""});
    }
    {
        p2s::MemberJoinedNotificationMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);
        // NAT type 9 is rejected as invalid member info, and no MemberJoined follows.
        Fill(m.GetMessage().mutable_zentra_member_info(), 1005, 9);
        cases.push_back({"member_joined_with_unknown_nat_type", Bytes(m),
                         "OnReceivedMemberJoinedNotification: invalid member info", ""});
    }
    {
        p2s::MemberJoinedNotificationMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);
        Fill(m.GetMessage().mutable_zentra_member_info(), vyx::LobbyMemberID::NONE, 5);
        cases.push_back({"member_joined_without_a_member", Bytes(m),
                         "OnReceivedMemberJoinedNotification: invalid member info", ""});
    }
    {
        p2s::MemberLeftNotificationMessage m;
        m.GetMessage().set_lobby_id(kLobbyValue);
        m.GetMessage().set_member_id(1005);
        // A valid MemberLeft notification is passed on and logs nothing.
        cases.push_back({"member_left", Bytes(m), "", "MemberLeft(77,1005)\n"});
    }
    return cases;
}

class ServerLobbyRaw : public ServerLobbyClient,
                       public ::testing::WithParamInterface<RawServerCase> {};

TEST_P(ServerLobbyRaw, IsCheckedBeforeAnyListenerHearsOfIt) {
    const RawServerCase& c = GetParam();
    server_.SendRaw(1001, c.bytes);
    // A valid notification after it shows that the bad one was consumed.
    p2s::NewLobbyOwnerNotificationMessage after;
    after.GetMessage().set_lobby_id(kLobbyValue);
    after.GetMessage().set_new_owner_id(1001);
    server_.SendRaw(1001, Bytes(after));
    ASSERT_TRUE(a_->Await("NewOwner(")) << a_->side.output->Dump();
    // The expected line, if any, must come before NewOwner, showing the raw message was handled
    // first.
    EXPECT_EQ(a_->recorder.Text(), std::string(c.expected) + "NewOwner(77,1001)\n");
    if (c.logLine[0] != '\0') {
        EXPECT_EQ(a_->side.output->Count(c.logLine, vyx::LOG_LEVEL_ERROR), 1u)
            << a_->side.output->Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLobbyRaw, ::testing::ValuesIn(RawCases()),
                         [](const ::testing::TestParamInfo<RawServerCase>& info) {
                             return td::test::caseName(info.param.name);
                         });

TEST_F(ServerLobbyClient, LobbyMessagesFromAnyoneButTheServerArePassedOnUntouched) {
    raknet_test::RecordingPlugin recorder;
    // The recording plugin is added after the lobby client and sees whatever the client passes on.
    a_->peer.Add(&recorder);
    // A connected member (not the server) sends a well-formed answer.
    TestPeer stranger(a_->side, 1003);
    // Member 1003 connects to a's peer directly, so its message does not come from the server.
    a_->peer.GetConnectionManager()->Connect(stranger.Loopback(), nullptr,
                                             RakNet::RakNetGUID(1003));
    ASSERT_TRUE(a_->side.PumpUntil(
        [&] { return a_->peer.GetConnectionManager()->IsConnected(RakNet::RakNetGUID(1003)); }));
    p2s::CreateLobbyResponseMessage m;
    m.GetMessage().set_lobby_id(kLobbyValue);
    m.GetMessage().set_success(true);
    const std::string bytes = Bytes(m);
    stranger.GetRakPeer()->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::HIGH_PRIORITY,
                                RakNet::RELIABLE_ORDERED, 0, RakNet::RakNetGUID(1001), false);
    // Request types from the server itself are not the client's either.
    server_.SendRaw(1001, std::string("\x87\x01\x09\x00", 4));
    // Each of the two messages, the stranger's answer and the server's raw bytes, yields one
    // identical line in the recording plugin.
    const bool arrived = a_->side.PumpUntil(
        [&] { return std::count(recorder.lines.begin(), recorder.lines.end(), "recv 135") == 2; });
    // The plugin is removed before the checks, since EXPECT does not return and the local plugin
    // must not stay attached past its scope.
    a_->peer.Remove(&recorder);
    EXPECT_TRUE(arrived);
    // The lobby client passed both messages on without calling any listener.
    EXPECT_TRUE(a_->recorder.lines.empty()) << a_->recorder.Text();
}

}  // namespace
