// NAT traversal on loopback: the punch-through client with the facilitator,
// the UDP-proxy client with the coordinator and forwarder and each of its
// outcomes, the NAT-type detection client with the detection server.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatPunchthroughClient.h"
#include "platform/raknet/NatTypeDetectionClient.h"
#include "platform/raknet/RakPeerInterface.h"
#include "platform/raknet/UDPProxyClient.h"
#include "tests/support/raknet/Facilitator.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/NatTypeDetectionServer.h"
#include "tests/support/raknet/PeerTestKit.h"
#include "tests/support/raknet/ProxyResultRecorder.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

// Collects every debug message from the punch-through client, so a test can check that a punch
// logged something.
class DebugLines : public NatPunchthroughDebugInterface {
public:
    std::vector<std::string> lines;
    void OnClientMessage(const char* msg) override { lines.emplace_back(msg); }
};

// One member of a lobby: a peer with the punch-through and proxy clients,
// connected to the facilitator.
struct Member {
    PeerPtr peer;
    NatPunchthroughClient punch;
    UDPProxyClient proxy;
    RecordingProxyResults results;
    // Set as the debug interface in the constructor.
    DebugLines debug;

    // The debug interface and result handler are set before the plug-ins are attached.
    explicit Member(std::uint64_t guid) : peer(StartPeer(guid)) {
        punch.SetDebugInterface(&debug);
        proxy.SetResultHandler(&results);
        peer->AttachPlugin(&punch);
        peer->AttachPlugin(&proxy);
    }
    // The destructor body runs before members are destroyed in reverse order, so the plug-ins are
    // detached while punch and proxy still exist and before peer goes.
    ~Member() {
        peer->DetachPlugin(&punch);
        peer->DetachPlugin(&proxy);
    }
};

// Returns false if Connect does not start or if PumpUntil gives up before the peer reports the
// facilitator's address as connected. Only the member's peer is pumped.
bool connectToFacilitator(Member& member, Facilitator& facilitator,
                          std::vector<Received>& received) {
    SystemAddress address = facilitator.GetAddress();
    if (member.peer->Connect("127.0.0.1", address.GetPort(), nullptr, 0) !=
        CONNECTION_ATTEMPT_STARTED) {
        return false;
    }
    return PumpUntil({member.peer.get()}, received,
                     [&] { return member.peer->GetConnectionState(address) == IS_CONNECTED; });
}

// Returns copies of the matching entries in the order they were logged, so [0] is the first and
// back() the latest.
std::vector<Received> withId(const std::vector<Received>& all, RakPeerInterface* peer,
                             unsigned char id) {
    std::vector<Received> out;
    for (const Received& r : all) {
        if (r.peer == peer && r.id() == id) out.push_back(r);
    }
    return out;
}

class NatTraversal : public ::testing::Test {
protected:
    // The joiner connects first, then the member; trust is set up only after both links stand.
    void SetUp() override {
        ASSERT_TRUE(connectToFacilitator(joiner, facilitator, received));
        ASSERT_TRUE(connectToFacilitator(member, facilitator, received));
        // Both trust their server with the punches and forwardings the other
        // side asks for.
        joiner.punch.AddFacilitator(facilitator.GetAddress());
        member.punch.AddFacilitator(facilitator.GetAddress());
        joiner.proxy.AddCoordinator(facilitator.GetAddress());
        member.proxy.AddCoordinator(facilitator.GetAddress());
    }

    std::vector<RakPeerInterface*> peers() { return {joiner.peer.get(), member.peer.get()}; }

    // The joiner connects to the member at address and both see the other's GUID.
    void connectThrough(const SystemAddress& address) {
        // The counts are taken first, so the wait below ends only on a new accept and a new
        // incoming connection.
        std::size_t accepted = CountOf(received, joiner.peer.get(), ID_CONNECTION_REQUEST_ACCEPTED);
        std::size_t incoming = CountOf(received, member.peer.get(), ID_NEW_INCOMING_CONNECTION);
        ASSERT_EQ(
            joiner.peer->Connect(address.ToString(false).c_str(), address.GetPort(), nullptr, 0),
            CONNECTION_ATTEMPT_STARTED);
        ASSERT_TRUE(PumpUntil(peers(), received, [&] {
            return CountOf(received, joiner.peer.get(), ID_CONNECTION_REQUEST_ACCEPTED) >
                       accepted &&
                   CountOf(received, member.peer.get(), ID_NEW_INCOMING_CONNECTION) > incoming;
        }));
        // The expected GUIDs 20 and 10 are fixed, so this helper only fits the joiner connecting
        // to the member.
        EXPECT_EQ(joiner.peer->GetConnectionState(RakNetGUID(20)), IS_CONNECTED);
        // back() is the newest incoming connection at the member, which must be the joiner, GUID
        // 10.
        EXPECT_EQ(withId(received, member.peer.get(), ID_NEW_INCOMING_CONNECTION).back().guid,
                  RakNetGUID(10));
    }

    Facilitator facilitator;
    Member joiner{10};
    Member member{20};
    std::vector<Received> received;
};

TEST_F(NatTraversal, PunchThroughReportsBothSidesAndOpensTheDirectPath) {
    // While a punch is under way the plug-in's Update keeps time: the
    // application must call Receive at its shortest pace until it ends.
    EXPECT_FALSE(joiner.peer->HasTimedPluginWork());
    // OpenNAT returns true once the request is on its way to the facilitator; the result comes
    // later as a message.
    ASSERT_TRUE(joiner.punch.OpenNAT(RakNetGUID(20), facilitator.GetAddress()));
    EXPECT_TRUE(joiner.peer->HasTimedPluginWork());
    ASSERT_TRUE(PumpUntil(peers(), received, [&] {
        return CountOf(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED) == 1 &&
               CountOf(received, member.peer.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED) == 1;
    }));
    // Once both sides have their result, neither peer has timed plug-in work left.
    EXPECT_FALSE(joiner.peer->HasTimedPluginWork());
    EXPECT_FALSE(member.peer->HasTimedPluginWork());
    Received asked = withId(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED)[0];
    Received other = withId(received, member.peer.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED)[0];
    // Byte 1 is 1 on the side that called OpenNAT and 0 on the side it was asked of; the reported
    // address is the member's loopback address.
    EXPECT_EQ(asked.data, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}));
    EXPECT_EQ(asked.guid, RakNetGUID(20));
    EXPECT_EQ(asked.address, LoopbackAddress(*member.peer));
    EXPECT_EQ(other.data, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 0}));
    EXPECT_EQ(other.guid, RakNetGUID(10));
    EXPECT_FALSE(joiner.debug.lines.empty());
    // The address from the success message must be enough for a direct connection.
    connectThrough(asked.address);
}

TEST_F(NatTraversal, OpenNatNeedsTheFacilitatorAndAKnownTarget) {
    // No connection exists to port 9, so OpenNAT is refused at once.
    EXPECT_FALSE(joiner.punch.OpenNAT(RakNetGUID(20), SystemAddress("127.0.0.1", 9)));
    NatPunchthroughClient detached;
    // A client that is not attached to any peer has nothing to send through.
    EXPECT_FALSE(detached.OpenNAT(RakNetGUID(20), facilitator.GetAddress()));

    // The facilitator does not know GUID 777, so the call is accepted locally and the failure
    // comes back as a message, with byte 1 set because this side asked.
    ASSERT_TRUE(joiner.punch.OpenNAT(RakNetGUID(777), facilitator.GetAddress()));
    ASSERT_TRUE(PumpUntil(peers(), received, [&] {
        return CountOf(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED) == 1;
    }));
    Received failed = withId(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED)[0];
    EXPECT_EQ(failed.data, (std::vector<unsigned char>{ID_NAT_PUNCHTHROUGH_FAILED, 1}));
    EXPECT_EQ(failed.guid, RakNetGUID(777));
}

TEST_F(NatTraversal, UpnpPortMappingsNeedTheFacilitatorConnection) {
    char external[16] = "untouched";
    char internal[16] = "untouched";
    EXPECT_FALSE(
        joiner.punch.GetUPNPPortMappings(external, internal, SystemAddress("127.0.0.1", 9)));
    EXPECT_STREQ(external, "untouched");
    EXPECT_STREQ(internal, "untouched");
    ASSERT_TRUE(joiner.punch.GetUPNPPortMappings(external, internal, facilitator.GetAddress()));
    // On loopback both mappings are expected to equal the port the joiner is bound to.
    std::string port = std::to_string(joiner.peer->GetMyBoundAddress().GetPort());
    EXPECT_EQ(std::string(internal), port);
    EXPECT_EQ(std::string(external), port);  // no NAT on loopback
}

TEST_F(NatTraversal, FailedPunchFallsBackToTheProxyPath) {
    // The clock is local to this test; within 100 pumps no failure is reported, and only after it
    // is moved on 3000 ms do both sides get one.
    ManualClock clock;
    UdpForwarder proxyServer;
    facilitator.AddProxyServer(&proxyServer);
    facilitator.SetScript({true, FacilitatorScript::Proxy::kForward});

    ASSERT_TRUE(joiner.punch.OpenNAT(RakNetGUID(20), facilitator.GetAddress()));
    PumpFor(peers(), received, 100);
    EXPECT_EQ(CountOf(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED), 0u);
    clock.AdvanceMs(3000);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] {
        return CountOf(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED) == 1 &&
               CountOf(received, member.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED) == 1;
    }));
    // Byte 1 is 1 at the joiner, which asked, and 0 at the member.
    EXPECT_EQ(withId(received, joiner.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED)[0].data[1], 1);
    EXPECT_EQ(withId(received, member.peer.get(), ID_NAT_PUNCHTHROUGH_FAILED)[0].data[1], 0);

    // This starts the fallback after the failed punch; while it runs the joiner has timed plug-in
    // work again.
    ASSERT_TRUE(joiner.proxy.RequestForwarding(facilitator.GetAddress(), UNASSIGNED_SYSTEM_ADDRESS,
                                               RakNetGUID(20), 7000));
    EXPECT_TRUE(joiner.peer->HasTimedPluginWork());
    ASSERT_TRUE(PumpUntil(peers(), received, [&] {
        return joiner.results.lines.size() == 1 && member.results.lines.size() == 1;
    }));
    EXPECT_FALSE(joiner.peer->HasTimedPluginWork());
    // The asker gets "success" naming the target, while the target gets a "notification" naming
    // the asker; both must point at the same forwarder port.
    EXPECT_EQ(joiner.results.lines[0], "success 20 127.0.0.1");
    EXPECT_EQ(member.results.lines[0], "notification 10 127.0.0.1");
    EXPECT_EQ(joiner.results.lastPort, member.results.lastPort);
    EXPECT_EQ(proxyServer.GetForwardingCount(), 1u);
    // Connecting to the forwarder port must reach the member with the same GUIDs as a direct
    // connection.
    connectThrough(SystemAddress("127.0.0.1", joiner.results.lastPort));

    // The connection runs through the forwarder: a message crosses it.
    char message[2] = {static_cast<char>(ID_USER_PACKET_ENUM), 42};
    ASSERT_NE(
        joiner.peer->Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(20), false),
        0u);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] {
        return CountOf(received, member.peer.get(), ID_USER_PACKET_ENUM) == 1;
    }));
    // A nonzero forwarded count shows the message went through the forwarder and not around it.
    EXPECT_GT(proxyServer.GetForwardedCount(), 0u);
}

struct ProxyOutcomeCase {
    const char* name;
    // The script decides the coordinator's answer; kForward lets the real state of servers and
    // peers decide it.
    FacilitatorScript::Proxy script;
    // Whether the forwarder is added to the facilitator at all.
    bool withServer;
    // Passed to the forwarder; 0 makes every forwarding attempt fail as busy.
    unsigned maxForwardings;
    std::uint64_t target;
    std::string expected;
};

void PrintTo(const ProxyOutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class ProxyOutcomes : public NatTraversal,
                      public ::testing::WithParamInterface<ProxyOutcomeCase> {};

// Every outcome reaches only the asker; after 20 more pumps the member must still have no result.
TEST_P(ProxyOutcomes, CoordinatorAnswerReachesTheResultHandler) {
    const ProxyOutcomeCase& c = GetParam();
    ForwarderOptions options;
    options.maxForwardings = c.maxForwardings;
    UdpForwarder proxyServer(options);
    if (c.withServer) facilitator.AddProxyServer(&proxyServer);
    facilitator.SetScript({false, c.script});
    ASSERT_TRUE(joiner.proxy.RequestForwarding(facilitator.GetAddress(), UNASSIGNED_SYSTEM_ADDRESS,
                                               RakNetGUID(c.target), 7000));
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return joiner.results.lines.size() == 1; }));
    EXPECT_EQ(joiner.results.lines[0], c.expected);
    PumpFor(peers(), received, 20);
    EXPECT_TRUE(member.results.lines.empty());
}

using Proxy = FacilitatorScript::Proxy;
// Each outcome is reached twice, once by real state (no forwarder, an unknown GUID 555, or a
// forwarder allowing 0 forwardings) and once by the script, except in-progress, which only the
// script produces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyOutcomes,
    ::testing::Values(
        ProxyOutcomeCase{"NoServersOnline", Proxy::kForward, false, 16, 20, "no-servers 20"},
        ProxyOutcomeCase{"ScriptedNoServers", Proxy::kNoServersOnline, true, 16, 20,
                         "no-servers 20"},
        ProxyOutcomeCase{"RecipientUnknown", Proxy::kForward, true, 16, 555, "not-connected 555"},
        ProxyOutcomeCase{"ScriptedNotConnected", Proxy::kRecipientNotConnected, true, 16, 20,
                         "not-connected 20"},
        ProxyOutcomeCase{"AllBusy", Proxy::kForward, true, 0, 20, "busy 20"},
        ProxyOutcomeCase{"ScriptedBusy", Proxy::kAllServersBusy, true, 16, 20, "busy 20"},
        ProxyOutcomeCase{"InProgress", Proxy::kInProgress, true, 16, 20,
                         "in-progress 20 127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NatTraversal, RequestForwardingNeedsTheCoordinator) {
    // Port 9 is not a connected coordinator, and the detached client has no peer, so both requests
    // are refused at once.
    EXPECT_FALSE(joiner.proxy.RequestForwarding(SystemAddress("127.0.0.1", 9),
                                                UNASSIGNED_SYSTEM_ADDRESS, RakNetGUID(20), 7000));
    UDPProxyClient detached;
    EXPECT_FALSE(detached.RequestForwarding(facilitator.GetAddress(), UNASSIGNED_SYSTEM_ADDRESS,
                                            RakNetGUID(20), 7000));
}

// The timeout is 7000 ms: after 6990 ms and 30 pumps the forwarding still exists, and 10 ms more
// removes it.
TEST(UdpForwarderServer, ForwardingExpiresAfterItsNoDataTimeOut) {
    ManualClock clock;
    UdpForwarder forwarder;
    unsigned short port = 0;
    ASSERT_EQ(forwarder.StartForwarding(SystemAddress("127.0.0.1", 1000),
                                        SystemAddress("127.0.0.1", 1001), 7000, &port),
              UdpForwarder::Result::kOk);
    EXPECT_NE(port, 0);
    clock.AdvanceMs(6990);
    std::vector<Received> none;
    // No peers are pumped, only time is given, so the forwarder can check its forwardings.
    PumpFor({}, none, 30);
    EXPECT_EQ(forwarder.GetForwardingCount(), 1u);
    clock.AdvanceMs(10);
    ASSERT_TRUE(PumpUntil({}, none, [&] { return forwarder.GetForwardingCount() == 0; }));
    EXPECT_THROW(UdpForwarder(ForwarderOptions{}, "10.1.2.3"), std::runtime_error);
}

struct DetectionCase {
    const char* name;
    // With nullopt the server reports what it detects itself; otherwise it reports the given type.
    std::optional<NATTypeDetectionResult> scripted;
    unsigned char expected;
};

void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.name;
}

class NatDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(NatDetection, ClientReceivesTheServersResult) {
    const DetectionCase& c = GetParam();
    DetectionServerOptions options;
    options.port = 0;
    options.scriptedType = c.scripted;
    // The server disconnects once it has sent the result, which the end of the test checks.
    options.closeAfterResult = true;
    NatTypeDetectionServer server(options);
    PeerPtr client = StartPeer(31);
    NatTypeDetectionClient detection;
    // This is attached after the detection client, so it sees only what that client passes on.
    RecordingPlugin after;  // sees what the detection client passes on
    client->AttachPlugin(&detection);
    client->AttachPlugin(&after);

    // Before the connection stands, nothing starts.
    detection.DetectNATType(server.GetAddress());
    EXPECT_FALSE(detection.IsInProgress());

    std::vector<Received> received;
    ASSERT_EQ(client->Connect("127.0.0.1", server.GetAddress().GetPort(), nullptr, 0),
              CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil({client.get()}, received, [&] {
        return CountOf(received, client.get(), ID_CONNECTION_REQUEST_ACCEPTED) == 1;
    }));
    detection.DetectNATType(server.GetAddress());
    EXPECT_TRUE(detection.IsInProgress());
    ASSERT_TRUE(PumpUntil({client.get()}, received, [&] {
        return CountOf(received, client.get(), ID_NAT_TYPE_DETECTION_RESULT) == 1;
    }));
    Received result = withId(received, client.get(), ID_NAT_TYPE_DETECTION_RESULT)[0];
    // Byte 1 of the result message is the NAT type.
    EXPECT_EQ(result.data, (std::vector<unsigned char>{ID_NAT_TYPE_DETECTION_RESULT, c.expected}));
    // The later plug-in recorded the entry "recv 97".
    EXPECT_TRUE(after.Has("recv 97"));
    EXPECT_FALSE(detection.IsInProgress());
    // The server closes after its answer: the result comes first.
    ASSERT_TRUE(PumpUntil({client.get()}, received, [&] {
        return CountOf(received, client.get(), ID_DISCONNECTION_NOTIFICATION) == 1;
    }));
    // Both plug-ins are detached before the locals declared after client are destroyed.
    client->DetachPlugin(&after);
    client->DetachPlugin(&detection);
}

// Without a script, loopback must come out as NAT_TYPE_NONE; scripted types are passed through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NatDetection,
    ::testing::Values(DetectionCase{"LoopbackHasNoNat", std::nullopt, NAT_TYPE_NONE},
                      DetectionCase{"ScriptedPortRestricted", NAT_TYPE_PORT_RESTRICTED,
                                    NAT_TYPE_PORT_RESTRICTED},
                      DetectionCase{"ScriptedSymmetric", NAT_TYPE_SYMMETRIC, NAT_TYPE_SYMMETRIC}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
