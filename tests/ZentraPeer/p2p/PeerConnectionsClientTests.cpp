// The peer-connections client between two library peers on loopback, with the
// scripted multiplayer server as facilitator and proxy coordinator: the
// punch-through path both ways, the fallback to the proxy (after a failed
// punch, after each refusal of the server, and at once when the NAT types
// rule a punch out), the coordinator's refusals, closing and the packet checks.

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"
#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace {

using namespace p2ptest;
using zentra::peer::PeerConnectionsClient;
using Proxy = raknet_test::FacilitatorScript::Proxy;

constexpr std::uint64_t kServerGuid = 900;
constexpr std::uint64_t kJoiner = 1001;
constexpr std::uint64_t kMember = 1002;

// Writes each peer-connections event as a line, e.g. "established 1002 out".
class ConnectionEvents : public zentra::common::IPeerConnectionsListener {
public:
    explicit ConnectionEvents(InternalSide& side) : registry_(side.context.GetListenerRegistry()) {
        registry_->Register(kTypeId, this);
    }
    ~ConnectionEvents() override { registry_->Unregister(kTypeId, this); }
    ConnectionEvents(const ConnectionEvents&) = delete;
    ConnectionEvents& operator=(const ConnectionEvents&) = delete;

    void OnConnectionWithPeerEstablished(const vyx::LobbyID&, const vyx::LobbyMemberID& member,
                                         bool isIncoming) override {
        lines.push_back("established " + member.ToString() + (isIncoming ? " in" : " out"));
    }
    void OnConnectionWithPeerClosed(const vyx::LobbyID&, const vyx::LobbyMemberID& member,
                                    bool lost) override {
        lines.push_back("closed " + member.ToString() + (lost ? " lost" : " closed"));
    }
    void OnConnectionWithPeerFailed(const vyx::LobbyID&, const vyx::LobbyMemberID& member,
                                    const std::string& reason) override {
        lines.push_back("failed " + member.ToString() + " " + reason);
    }

    std::vector<std::string> lines;

private:
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
};

// One lobby member: its internal side, library peer, lobby context naming the
// server, and (once connected to the server) its peer-connections client.
struct Node {
    Node(std::uint64_t memberId, const vyx::NetworkAddress& server)
        : id(memberId), peer(side, memberId), lobby(side, 77, memberId), events(side) {
        lobby.GetLobby()->SetServerAddress(server);
    }
    ~Node() {
        if (client) peer.Remove(client.get());
        client.reset();
        peer.DetachPlugins();
    }

    void Start(std::uint32_t natType) {
        client = std::make_unique<PeerConnectionsClient>(side.root, &lobby, natType,
                                                         peer.GetConnectionManager());
        peer.Add(client.get());
    }
    std::size_t LogCount(const std::string& text) const {
        return side.output->CountIn("PeerConnectionsClient", text);
    }

    std::uint64_t id;
    InternalSide side;
    TestPeer peer;
    FakeLobbyContext lobby;
    ConnectionEvents events;
    std::unique_ptr<PeerConnectionsClient> client;
};

vyx::ZentraLobbyMemberInfo Info(std::uint64_t memberId, std::int32_t natType) {
    return vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(memberId),
                                      FakeLobbyContext::UserOf(memberId), natType);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PeerConnections : public ::testing::Test {
protected:
    void SetUp() override {
        server.AddProxyServer(&forwarder);
        for (Node* node : {&joiner, &member}) {
            node->peer.GetConnectionManager()->Connect(server.GetAddress(), nullptr,
                                                       RakNet::RakNetGUID(kServerGuid));
        }
        ASSERT_TRUE(PumpUntil([&] {
            return joiner.peer.GetConnectionManager()->IsConnected(
                       RakNet::RakNetGUID(kServerGuid)) &&
                   member.peer.GetConnectionManager()->IsConnected(RakNet::RakNetGUID(kServerGuid));
        }));
        ASSERT_TRUE(server.WaitFor([](const std::vector<std::string>& events) {
            return Has(events, "connected 1001") && Has(events, "connected 1002");
        }));
    }

    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
        for (;;) {
            joiner.side.Pass();
            member.side.Pass();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    void PumpFor(int realMs) {
        PumpUntil([] { return false; }, realMs);
    }
    bool BothEstablished() {
        return PumpUntil([&] {
            return Has(joiner.events.lines, "established 1002 out") &&
                   Has(member.events.lines, "established 1001 in");
        });
    }
    // The port from which the member sees the joiner's connection.
    unsigned short MemberSeesJoinerAt() {
        return member.peer.GetRakPeer()
            ->GetSystemAddressFromGuid(RakNet::RakNetGUID(kJoiner))
            .GetPort();
    }

    // The library's clock stands still, so the keep-alive never interferes.
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_{&clock_};
    mp_test::ScriptedMultiplayerServer server{kServerGuid};
    raknet_test::UdpForwarder forwarder;
    Node joiner{kJoiner, vyx::NetworkAddress(server.GetAddress())};
    Node member{kMember, vyx::NetworkAddress(server.GetAddress())};
};

TEST_F(PeerConnections, PunchThroughConnectsJoinerOutgoingAndMemberIncoming) {
    joiner.Start(0);
    member.Start(0);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 1));

    ASSERT_TRUE(BothEstablished()) << joiner.side.output->Dump();
    EXPECT_EQ(joiner.LogCount("Requesting NAT punch-through to"), 1u);
    EXPECT_EQ(joiner.LogCount("Succeeded with NAT punch-through to 1002"), 1u);
    EXPECT_EQ(joiner.LogCount("Requesting proxy forwarding"), 0u);
    EXPECT_EQ(forwarder.GetForwardingCount(), 0u);
    // The direct path: the member sees the joiner at its own port.
    EXPECT_EQ(MemberSeesJoinerAt(), joiner.peer.Loopback().GetPort());

    std::list<vyx::LobbyMemberID> peers;
    joiner.client->GetConnectedPeers(peers);
    EXPECT_EQ(peers, (std::list<vyx::LobbyMemberID>{vyx::LobbyMemberID(kJoiner),
                                                    vyx::LobbyMemberID(kMember)}));
    member.client->GetConnectedPeers(peers);
    EXPECT_EQ(peers, (std::list<vyx::LobbyMemberID>{vyx::LobbyMemberID(kJoiner),
                                                    vyx::LobbyMemberID(kMember)}));

    // Closing is reported by the closed event, not by the call.
    joiner.client->CloseConnectionWithPeer(vyx::LobbyMemberID(kMember));
    EXPECT_FALSE(Has(joiner.events.lines, "closed 1002 closed"));
    ASSERT_TRUE(PumpUntil([&] {
        return Has(joiner.events.lines, "closed 1002 closed") &&
               Has(member.events.lines, "closed 1001 closed");
    }));
    joiner.client->GetConnectedPeers(peers);
    EXPECT_EQ(peers, (std::list<vyx::LobbyMemberID>{vyx::LobbyMemberID(kJoiner)}));
}

TEST_F(PeerConnections, FailedPunchFallsBackToTheProxyAndTheMemberSeesTheForwarder) {
    raknet_test::ManualClock raknetClock;
    server.SetTraversalScript({true, Proxy::kForward});
    joiner.Start(1);
    member.Start(1);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 1));
    PumpFor(100);
    EXPECT_TRUE(joiner.events.lines.empty());
    raknetClock.AdvanceMs(3000);

    ASSERT_TRUE(BothEstablished()) << joiner.side.output->Dump();
    EXPECT_EQ(joiner.LogCount("Failed with NAT punch-through to 1002; requesting proxy"), 1u);
    EXPECT_EQ(joiner.LogCount("Successfully established outgoing forwarding to 1002"), 1u);
    EXPECT_EQ(member.LogCount("Successfully established incoming forwarding from 1001"), 1u);
    EXPECT_EQ(forwarder.GetForwardingCount(), 1u);
    // The member's incoming connection comes from the forwarder, not the joiner.
    EXPECT_NE(MemberSeesJoinerAt(), joiner.peer.Loopback().GetPort());
    const std::string forwardingLine = joiner.side.output->Dump();
    EXPECT_NE(forwardingLine.find("Trying to connect to 1002: address=127.0.0.1:" +
                                  std::to_string(MemberSeesJoinerAt())),
              std::string::npos)
        << forwardingLine;
}

// Own and other NAT types that rule out a punch: the proxy is asked at once,
// with the 7,000 ms no-data time-out.
struct NoPunchCase {
    const char* name;
    std::uint32_t own;
    std::int32_t other;
};

class NoPunchTypes : public PeerConnections, public ::testing::WithParamInterface<NoPunchCase> {};

TEST_P(NoPunchTypes, GoStraightToTheProxy) {
    joiner.Start(GetParam().own);
    member.Start(3);
    joiner.client->OpenConnectionWithPeer(Info(kMember, GetParam().other));
    EXPECT_EQ(joiner.LogCount("will surly fail"), 1u);
    EXPECT_EQ(joiner.LogCount("Requesting NAT punch-through"), 0u);

    ASSERT_TRUE(BothEstablished()) << joiner.side.output->Dump();
    EXPECT_EQ(forwarder.GetForwardingCount(), 1u);
    EXPECT_EQ(joiner.LogCount("Failed with NAT punch-through"), 0u);
    EXPECT_EQ(server.GetLastForwardingTimeoutMs(), 7000u);
}

INSTANTIATE_TEST_SUITE_P(PeerConnections, NoPunchTypes,
                         ::testing::Values(NoPunchCase{"SymmetricToPortRestricted", 4, 3},
                                           NoPunchCase{"OwnUnknown", 5, 0},
                                           NoPunchCase{"OtherStillDetecting", 0, 6},
                                           NoPunchCase{"OtherOutOfRange", 0, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each refusal of the server ends the punch at once and goes to the proxy,
// without waiting for any time-out.
struct RefusalCase {
    const char* name;
    unsigned char id;
};

class PunchRefusals : public PeerConnections, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PunchRefusals, FallBackToTheProxyAtOnce) {
    raknet_test::FacilitatorScript script;
    script.punchRefusal = GetParam().id;
    server.SetTraversalScript(script);
    joiner.Start(0);
    member.Start(0);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 0));

    // The RakNet clock is real but no time-out of seconds passes here.
    ASSERT_TRUE(BothEstablished()) << joiner.side.output->Dump();
    EXPECT_EQ(joiner.LogCount("refused by the server"), 1u);
    EXPECT_EQ(forwarder.GetForwardingCount(), 1u);
    // A later failure notice of the same punch asks for nothing more.
    EXPECT_EQ(joiner.LogCount("Failed with NAT punch-through"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    PeerConnections, PunchRefusals,
    ::testing::Values(RefusalCase{"TargetNotConnected", RakNet::ID_NAT_TARGET_NOT_CONNECTED},
                      RefusalCase{"TargetUnresponsive", RakNet::ID_NAT_TARGET_UNRESPONSIVE},
                      RefusalCase{"ConnectionToTargetLost",
                                  RakNet::ID_NAT_CONNECTION_TO_TARGET_LOST},
                      RefusalCase{"AlreadyInProgress", RakNet::ID_NAT_ALREADY_IN_PROGRESS}),
    [](const auto& info) { return std::string(info.param.name); });

// The coordinator's refusals become failures with their reason texts.
struct CoordinatorCase {
    const char* name;
    Proxy proxy;
    const char* failure;
};

class CoordinatorRefusals : public PeerConnections,
                            public ::testing::WithParamInterface<CoordinatorCase> {};

TEST_P(CoordinatorRefusals, ReportTheFailure) {
    server.SetTraversalScript({false, GetParam().proxy});
    joiner.Start(4);
    member.Start(4);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 4));
    const std::string expected = std::string("failed 1002 ") + GetParam().failure;
    ASSERT_TRUE(PumpUntil([&] { return Has(joiner.events.lines, expected); }))
        << joiner.side.output->Dump();
    EXPECT_EQ(joiner.events.lines.size(), 1u);
    EXPECT_TRUE(member.events.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    PeerConnections, CoordinatorRefusals,
    ::testing::Values(CoordinatorCase{"NoServersOnline", Proxy::kNoServersOnline,
                                      "NoServersOnline"},
                      CoordinatorCase{"RecipientNotConnected", Proxy::kRecipientNotConnected,
                                      "Target is not connected to UdpProxyServer"},
                      CoordinatorCase{"AllServersBusy", Proxy::kAllServersBusy, "AllServersBusy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerConnections, FailedPunchWithNoProxyOnlineFails) {
    raknet_test::ManualClock raknetClock;
    server.SetTraversalScript({true, Proxy::kNoServersOnline});
    joiner.Start(1);
    member.Start(1);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 1));
    PumpFor(100);
    raknetClock.AdvanceMs(3000);
    ASSERT_TRUE(PumpUntil([&] { return Has(joiner.events.lines, "failed 1002 NoServersOnline"); }))
        << joiner.side.output->Dump();
    EXPECT_EQ(joiner.LogCount("Failed to establish outgoing forwarding to 1002"), 1u);
    EXPECT_TRUE(member.events.lines.empty());
}

TEST_F(PeerConnections, RequestsWithoutTheServerConnectionFailAtOnce) {
    // Closing the server connection leaves both requests nothing to go through.
    joiner.Start(0);
    joiner.peer.GetRakPeer()->CloseConnection(RakNet::RakNetGUID(kServerGuid), false);
    ASSERT_TRUE(PumpUntil([&] {
        return !joiner.peer.GetConnectionManager()->IsConnected(RakNet::RakNetGUID(kServerGuid));
    }));
    joiner.client->OpenConnectionWithPeer(Info(kMember, 0));
    joiner.client->OpenConnectionWithPeer(Info(kMember, 5));
    EXPECT_EQ(joiner.events.lines,
              (std::vector<std::string>{"failed 1002 OpenNAT request failed",
                                        "failed 1002 Forwarding request failed"}));
    std::string external = "e", internal = "i";
    EXPECT_FALSE(joiner.client->GetUPNPPortMappings(external, internal));
    EXPECT_EQ(external + internal, "ei");
}

TEST_F(PeerConnections, UpnpPortMappingsNameTheSocketOnceConnected) {
    joiner.Start(0);
    std::list<vyx::LobbyMemberID> peers;
    joiner.client->GetConnectedPeers(peers);
    EXPECT_EQ(peers, (std::list<vyx::LobbyMemberID>{vyx::LobbyMemberID(kJoiner)}));
    std::string external, internal;
    ASSERT_TRUE(joiner.client->GetUPNPPortMappings(external, internal));
    const std::string port = std::to_string(joiner.peer.Loopback().GetPort());
    EXPECT_EQ(external, port);  // no NAT on loopback
    EXPECT_EQ(internal, port);
}

// Anyone who can send UDP to a member's lobby peer can say hello with a
// member's id as its GUID, and member ids are sequential and in every lobby
// record. A stranger that claims the joiner's id before the joiner connects
// is never taken for the joiner, and the joiner still connects, by either
// path the server announces.
struct ClaimCase {
    const char* name;
    std::uint32_t natType;  // 0 punches through, 4 goes through the proxy
    bool throughProxy;
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
    *os << c.name;
}

class StrangerClaims : public PeerConnections, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(StrangerClaims, NeverKeepTheRealMemberOut) {
    joiner.Start(GetParam().natType);
    member.Start(GetParam().natType);
    InternalSide strangerSide;
    TestPeer stranger(strangerSide, kJoiner);
    ASSERT_EQ(stranger.GetRakPeer()->Connect("127.0.0.1", member.peer.Loopback().GetPort(), nullptr,
                                             0, nullptr, 0, 12, 500),
              RakNet::CONNECTION_ATTEMPT_STARTED);
    // Long enough for the stranger's handshake and hello to reach the member.
    PumpUntil([&] { return !member.events.lines.empty(); }, 300);
    EXPECT_TRUE(member.events.lines.empty()) << "the stranger was taken for member 1001";

    joiner.client->OpenConnectionWithPeer(Info(kMember, GetParam().natType));
    ASSERT_TRUE(BothEstablished()) << joiner.side.output->Dump() << member.side.output->Dump();
    EXPECT_EQ(
        std::count(member.events.lines.begin(), member.events.lines.end(), "established 1001 in"),
        1);
    EXPECT_FALSE(Has(joiner.events.lines, "failed 1002 Failed to connect"));
    // The member talks to the real joiner: directly, or through the forwarder.
    if (GetParam().throughProxy) {
        EXPECT_EQ(forwarder.GetForwardingCount(), 1u);
        EXPECT_NE(MemberSeesJoinerAt(), joiner.peer.Loopback().GetPort());
    } else {
        EXPECT_EQ(MemberSeesJoinerAt(), joiner.peer.Loopback().GetPort());
    }
}

INSTANTIATE_TEST_SUITE_P(PeerConnections, StrangerClaims,
                         ::testing::Values(ClaimCase{"PunchThrough", 0, false},
                                           ClaimCase{"Proxy", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerConnections, BrokenStaleAndForeignNoticesChangeNothing) {
    joiner.Start(0);
    auto push = [&](std::vector<unsigned char> bytes, const RakNet::SystemAddress& from,
                    std::uint64_t guid) {
        RakNet::Packet* packet =
            joiner.peer.GetRakPeer()->AllocatePacket(static_cast<unsigned>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), packet->data);
        packet->systemAddress = from;
        packet->guid = RakNet::RakNetGUID(guid);
        joiner.peer.GetRakPeer()->PushBackPacket(packet, false);
    };
    // One byte: too short to say who asked.
    push({RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED}, server.GetAddress(), kMember);
    push({RakNet::ID_NAT_PUNCHTHROUGH_FAILED}, server.GetAddress(), kMember);
    // The other side asked: nothing to do here.
    push({RakNet::ID_NAT_PUNCHTHROUGH_SUCCEEDED, 0}, member.peer.Loopback(), kMember);
    // An outcome for a punch never asked for.
    push({RakNet::ID_NAT_PUNCHTHROUGH_FAILED, 1}, member.peer.Loopback(), kMember);
    PumpFor(100);
    EXPECT_EQ(joiner.LogCount("Received broken NAT_PUNCHTHROUGH packet from 1002. Ignoring"), 2u);
    EXPECT_EQ(joiner.LogCount("no punch-through pending"), 1u);
    EXPECT_EQ(joiner.LogCount("Trying to connect"), 0u);
    EXPECT_EQ(joiner.LogCount("requesting proxy forwarding"), 0u);
    EXPECT_TRUE(joiner.events.lines.empty());

    // A refusal from someone other than the server does not end a punch.
    member.Start(0);
    RakNet::BitStream refusal;
    refusal.Write(static_cast<unsigned char>(RakNet::ID_NAT_TARGET_UNRESPONSIVE));
    refusal.Write(RakNet::RakNetGUID(kMember));
    push(std::vector<unsigned char>(refusal.GetData(),
                                    refusal.GetData() + refusal.GetNumberOfBytesUsed()),
         member.peer.Loopback(), kMember);
    joiner.client->OpenConnectionWithPeer(Info(kMember, 0));
    ASSERT_TRUE(BothEstablished());
    EXPECT_EQ(joiner.LogCount("refused by the server"), 0u);
    EXPECT_EQ(forwarder.GetForwardingCount(), 0u);
}

}  // namespace
