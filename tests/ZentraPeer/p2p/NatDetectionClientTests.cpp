// The NAT-type detection client against the loopback detection server: the
// detected type reaches the listeners in the pass after the result, a second
// request while one runs changes nothing, and each way a detection can end
// badly (no server, a closed connection, an unresolvable host) gives exactly
// one failure.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZentraPeer/Source/Context/NatDetectionClient.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/NatTypeDetectionServer.h"

namespace {

using namespace p2ptest;
using zentra::peer::NatDetectionClient;

// Collects the NAT detection callbacks as text lines, "success <type>" or "failure", so a test can
// compare the whole sequence of outcomes at once.
class NatEvents : public zentra::common::INatDetectionListener {
public:
    // Registers this object's address under kTypeId and removes it in the destructor; copying is
    // deleted so no copy can share or outlive that registration.
    explicit NatEvents(InternalSide& side) : registry_(side.context.GetListenerRegistry()) {
        registry_->Register(kTypeId, this);
    }
    ~NatEvents() override { registry_->Unregister(kTypeId, this); }
    NatEvents(const NatEvents&) = delete;
    NatEvents& operator=(const NatEvents&) = delete;

    void OnNatDetectionSuccess(std::uint32_t natType) override {
        lines.push_back("success " + std::to_string(natType));
    }
    void OnNatDetectionFailure() override { lines.push_back("failure"); }

    std::vector<std::string> lines;

private:
    // Held as a shared pointer so the registry is still alive when the destructor unregisters.
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
};

// A loopback UDP port that nothing listens on.
unsigned short ClosedUdpPort() {
    // Binding to port 0 lets the system pick a free loopback port, getsockname reads that port
    // back, and closing the socket leaves nothing listening on it when the client sends there.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class NatDetection : public ::testing::Test {
protected:
    // Builds a client wired to the fixture's logger, processors, scheduler and registry; the
    // client resolves the endpoint itself, and the unresolvable-host test shows it logs a failure
    // while being constructed.
    std::unique_ptr<NatDetectionClient> MakeClient(const std::string& host, unsigned short port) {
        vyx::ServiceEndpoint endpoint;
        endpoint.host = host;
        endpoint.port = port;
        return std::make_unique<NatDetectionClient>(
            side.root, side.context.GetDataProcessorManager(), side.context.GetScheduler(),
            side.context.GetListenerRegistry(), endpoint);
    }
    std::size_t LogCount(const std::string& text) const { return side.output->Count(text); }

    InternalSide side;
    // Declared after side so it registers with a context that is already built, and, being
    // destroyed first, it unregisters before the side goes.
    NatEvents events{side};
};

TEST_F(NatDetection, DetectedTypeReachesTheListenersInTheNextPass) {
    raknet_test::DetectionServerOptions options;
    options.port = 0;
    options.scriptedType = RakNet::NAT_TYPE_PORT_RESTRICTED;
    raknet_test::NatTypeDetectionServer server(options);
    auto client = MakeClient("127.0.0.1", server.GetAddress().GetPort());

    client->DetectNatType();
    // The client's own processing alone: the result is logged, the listeners
    // wait for the scheduler's processing.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Only the client's own ProcessData runs in this loop, never the side's processors, so the
    // loop ends once the result is logged or five real seconds pass.
    while (LogCount("Detected NAT type") == 0 && std::chrono::steady_clock::now() < until) {
        client->ProcessData();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_EQ(side.output->CountIn("NatDetectionPlugin", "Detected NAT type: \"Port restricted\""),
              1u)
        << side.output->Dump();
    EXPECT_TRUE(events.lines.empty()) << "never inside the detection peer's callbacks";
    // One pass of the data processor manager delivers the queued success; 3 is the value the
    // listeners get for the scripted port-restricted type.
    side.Pass();
    EXPECT_EQ(events.lines, (std::vector<std::string>{"success 3"}));

    // The peer stays connected after the result: a second request only logs.
    client->DetectNatType();
    side.PumpFor(100);
    EXPECT_EQ(LogCount("NatDetection already in progress"), 1u);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"success 3"}));
    // The server's count stays at one, so the second request sent nothing to it.
    EXPECT_EQ(server.GetResultsSent(), 1u);
}

TEST_F(NatDetection, SecondRequestWhileConnectingChangesNothing) {
    raknet_test::DetectionServerOptions options;
    options.port = 0;
    options.scriptedType = RakNet::NAT_TYPE_FULL_CONE;
    raknet_test::NatTypeDetectionServer server(options);
    auto client = MakeClient("127.0.0.1", server.GetAddress().GetPort());

    client->DetectNatType();
    client->DetectNatType();
    // The second call logs at once, with no pumping, because the first detection is still
    // connecting.
    EXPECT_EQ(LogCount("NatDetection already in progress"), 1u);
    ASSERT_TRUE(side.PumpUntil([&] { return !events.lines.empty(); }));
    side.PumpFor(100);
    // The scripted full-cone type reaches the listeners as 1, once, even though DetectNatType was
    // called twice.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"success 1"}));
    EXPECT_EQ(server.GetResultsSent(), 1u);
}

TEST_F(NatDetection, NoServerGivesOneFailureAfterTheConnectionAttempts) {
    // While the manual clock is held, the library's time moves only when the test advances it, so
    // PumpFor(50) cannot use up the connection attempts and no failure appears yet.
    raknet_test::ManualClock clock;
    auto client = MakeClient("127.0.0.1", ClosedUdpPort());
    client->DetectNatType();
    side.PumpFor(50);
    EXPECT_TRUE(events.lines.empty());
    // 12 * 500 + 100 = 6,100 ms: past twelve attempts spaced 500 ms apart, with 100 ms to spare.
    clock.AdvanceMs(12 * 500 + 100);
    ASSERT_TRUE(side.PumpUntil([&] { return !events.lines.empty(); })) << side.output->Dump();
    side.PumpFor(100);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"failure"}));
    EXPECT_EQ(side.output->CountIn("NatDetectionPlugin", "Failed to connect: reason="), 1u);

    // A detection can start again after a failure.
    client->DetectNatType();
    // A count of zero shows that the failed detection no longer counts as in progress.
    EXPECT_EQ(LogCount("NatDetection already in progress"), 0u);
}

TEST_F(NatDetection, ServerClosingAfterTheResultGivesAFailureAfterTheSuccess) {
    raknet_test::DetectionServerOptions options;
    options.port = 0;
    options.scriptedType = RakNet::NAT_TYPE_SYMMETRIC;
    options.closeAfterResult = true;
    raknet_test::NatTypeDetectionServer server(options);
    auto client = MakeClient("127.0.0.1", server.GetAddress().GetPort());
    client->DetectNatType();
    // Waits for exactly two lines: the symmetric result (4) and then the failure caused by the
    // server closing the connection.
    ASSERT_TRUE(side.PumpUntil([&] { return events.lines.size() == 2; })) << side.output->Dump();
    side.PumpFor(100);
    EXPECT_EQ(events.lines, (std::vector<std::string>{"success 4", "failure"}));
}

TEST_F(NatDetection, UnresolvableHostFailsOnce) {
    // An empty host cannot be resolved; the doubled space in the expected log text is where the
    // empty host name goes.
    auto client = MakeClient("", 6001);
    EXPECT_EQ(LogCount("Failed to resolve  to ip address"), 1u);
    client->DetectNatType();
    side.PumpFor(100);
    // Exactly one failure, and it comes from DetectNatType, not from construction, since no pass
    // ran in between.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"failure"}));
}

TEST_F(NatDetection, ResultsFromAnotherSenderAreIgnored) {
    vyx::ServiceEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = 6001;
    auto client = MakeClient(endpoint.host, endpoint.port);
    // Built directly against the client with the same endpoint, so OnReceive can be fed handmade
    // packets with no network involved.
    zentra::peer::NatDetectionPlugin plugin(side.root, client.get(), endpoint);
    RakNet::Packet packet;
    unsigned char bytes[2] = {RakNet::ID_NAT_TYPE_DETECTION_RESULT, 0};
    packet.data = bytes;
    packet.length = 2;
    // A result that does not come from the detection server.
    packet.systemAddress = RakNet::SystemAddress("127.0.0.1", 6002);
    // The sender port 6002 differs from the endpoint's 6001, so the packet is passed on rather
    // than consumed.
    EXPECT_EQ(plugin.OnReceive(&packet), RakNet::RR_CONTINUE_PROCESSING);
    // Too short to hold a type.
    packet.systemAddress = RakNet::SystemAddress("127.0.0.1", 6001);
    packet.length = 1;
    // A one-byte packet from the right sender holds no type byte, so it is also passed on
    // untouched.
    EXPECT_EQ(plugin.OnReceive(&packet), RakNet::RR_CONTINUE_PROCESSING);
    // Pumps so that any queued notification would surface before the test checks that none
    // arrived.
    side.PumpFor(20);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(LogCount("Detected NAT type"), 0u);
}

}  // namespace
