// Hostile connected peers against the NAT punch-through and UDP-proxy
// clients: punch orders, ping asks and proxy outcomes that did not come from
// the facilitator or coordinator this peer asked. None may make the peer send
// datagrams to an address of the sender's choice, nor reach the application.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatPunchthroughClient.h"
#include "platform/raknet/RakPeerInterface.h"
#include "platform/raknet/UDPProxyClient.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"
#include "tests/support/raknet/ProxyResultRecorder.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

// A user message ID that deliver() sends right behind each hostile message on the same ordered
// channel, so seeing it at the victim shows the message before it was already handled.
constexpr unsigned char kSentinel = ID_USER_PACKET_ENUM + 9;
constexpr unsigned char kOfflineMagic[4] = {0x7F, 0xA5, 'R', 'N'};

// A UDP socket on 127.0.0.1 standing for the address a hostile peer wants
// traffic sent to; it keeps what arrives.
class Sink {
public:
    // The port stays zero before bind, so the kernel picks a free loopback port; getsockname reads
    // it back to build the address that hostile messages name.
    Sink() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        address_ = SystemAddress("127.0.0.1", ntohs(local.sin_port));
    }
    ~Sink() { ::close(fd_); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    SystemAddress address() const { return address_; }
    // Reads what has arrived within waitMs.
    std::vector<std::vector<unsigned char>> Drain(int waitMs = 30) {
        std::vector<std::vector<unsigned char>> out;
        // Only the first poll waits the full waitMs; after one datagram is read waitMs is set to
        // 0, so the loop returns as soon as nothing more is queued. Datagrams longer than 2048
        // bytes are cut to the buffer.
        pollfd fds{fd_, POLLIN, 0};
        while (::poll(&fds, 1, waitMs) > 0) {
            unsigned char buffer[2048];
            ssize_t length = ::recv(fd_, buffer, sizeof buffer, 0);
            if (length > 0) out.emplace_back(buffer, buffer + length);
            waitMs = 0;
        }
        return out;
    }

private:
    int fd_ = -1;
    SystemAddress address_;
};

// Matches a punch datagram by its exact size of 22 bytes, the offline prefix and the two ID bytes
// at offsets 4 and 5; any other traffic reaching the sink is not counted as a punch.
bool isPunch(const std::vector<unsigned char>& d) {
    return d.size() == 22 && std::memcmp(d.data(), kOfflineMagic, 4) == 0 &&
           d[4] == ID_OUT_OF_BAND_INTERNAL && d[5] == NAT_PUNCH_DATAGRAM;
}

// Matches an unconnected ping by its size of 13 bytes, the offline prefix and the ID at offset 4.
bool isPing(const std::vector<unsigned char>& d) {
    return d.size() == 13 && std::memcmp(d.data(), kOfflineMagic, 4) == 0 &&
           d[4] == ID_UNCONNECTED_PING;
}

// The peer under attack (GUID 100) with both clients, connected to its
// facilitator and proxy coordinator (900) and to an opponent (200), a lobby
// member that connected to it.
class HostilePeer : public ::testing::Test {
protected:
    // The opponent connects to the victim, not the other way round, so the victim is the accepting
    // side of that link, as a lobby host would be.
    void SetUp() override {
        ASSERT_TRUE(victim && server && opponent);
        proxy.SetResultHandler(&results);
        victim->AttachPlugin(&punch);
        victim->AttachPlugin(&proxy);
        ASSERT_EQ(ConnectTo(*victim, *server), CONNECTION_ATTEMPT_STARTED);
        ASSERT_EQ(ConnectTo(*opponent, *victim), CONNECTION_ATTEMPT_STARTED);
        // Waiting for the server's incoming-connection notice and the opponent's accept makes sure
        // both links are up at both ends before a test sends anything.
        ASSERT_TRUE(PumpUntil(peers(), received, [&] {
            return victim->GetConnectionState(server->GetMyGUID()) == IS_CONNECTED &&
                   victim->GetConnectionState(opponent->GetMyGUID()) == IS_CONNECTED &&
                   CountOf(received, server.get(), ID_NEW_INCOMING_CONNECTION) == 1 &&
                   // The opponent may send only once it has the victim's accept.
                   CountOf(received, opponent.get(), ID_CONNECTION_REQUEST_ACCEPTED) == 1;
        }));
    }
    // Members are destroyed in reverse order of declaration, so punch and proxy go before victim;
    // detaching them here keeps the peer from holding pointers to destroyed plug-ins.
    void TearDown() override {
        if (victim) {
            victim->DetachPlugin(&punch);
            victim->DetachPlugin(&proxy);
        }
    }

    std::vector<RakPeerInterface*> peers() { return {victim.get(), server.get(), opponent.get()}; }
    SystemAddress serverAddress() { return LoopbackAddress(*server); }

    // Sends message from one peer to the victim, then a sentinel behind it,
    // and pumps until the victim has handled both.
    void deliver(RakPeerInterface& from, const BitStream& message) {
        // Both sends use channel 0 and RELIABLE_ORDERED, so the sentinel cannot be handled before
        // the message. A zero return from Send is treated as a failed send.
        ASSERT_NE(
            from.Send(&message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, victim->GetMyGUID(), false),
            0u);
        // The sentinel count is taken before pumping, so a call made many times in one test waits
        // only for its own sentinel.
        std::size_t before = CountOf(received, victim.get(), kSentinel);
        char sentinel = static_cast<char>(kSentinel);
        ASSERT_NE(
            from.Send(&sentinel, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, victim->GetMyGUID(), false),
            0u);
        ASSERT_TRUE(PumpUntil(peers(), received,
                              [&] { return CountOf(received, victim.get(), kSentinel) > before; }));
    }

    // Writes, in order, the message ID, the other side's GUID, the address to punch and the
    // askedByMe byte. In the cases below, 1 goes with an order naming this peer's own pending
    // OpenNAT target.
    static BitStream punchOrder(std::uint64_t other, const SystemAddress& address,
                                unsigned char askedByMe) {
        BitStream order;
        order.Write(static_cast<unsigned char>(ID_NAT_CONNECT_AT_TIME));
        order.Write(RakNetGUID(other));
        order.Write(address);
        order.Write(askedByMe);
        return order;
    }

    // Two unassigned addresses, a server count of 1 and one server address; the test passes the
    // sink's address as that server, so any ping the victim sends lands in the sink.
    static BitStream pingAsk(const SystemAddress& server) {
        BitStream ask;
        ask.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
        ask.Write(static_cast<unsigned char>(ID_UDP_PROXY_PING_SERVERS_FROM_COORDINATOR_TO_CLIENT));
        ask.Write(UNASSIGNED_SYSTEM_ADDRESS);
        ask.Write(UNASSIGNED_SYSTEM_ADDRESS);
        ask.Write(static_cast<std::uint16_t>(1));
        ask.Write(server);
        return ask;
    }

    static BitStream forwardingSucceeded(std::uint64_t target, unsigned short port) {
        return proxyOutcome(ID_UDP_PROXY_FORWARDING_SUCCEEDED, target, port);
    }
    static BitStream forwardingNotification(std::uint64_t source, unsigned short port) {
        return proxyOutcome(ID_UDP_PROXY_FORWARDING_NOTIFICATION, source, port);
    }
    // The outcome carries the ID, its kind, two unassigned addresses, the GUID, the proxy IP as a
    // string and the port, which the tests set to the sink's port.
    static BitStream proxyOutcome(unsigned char kind, std::uint64_t target, unsigned short port) {
        BitStream outcome;
        outcome.Write(static_cast<unsigned char>(ID_UDP_PROXY_GENERAL));
        outcome.Write(kind);
        outcome.Write(UNASSIGNED_SYSTEM_ADDRESS);
        outcome.Write(UNASSIGNED_SYSTEM_ADDRESS);
        outcome.Write(RakNetGUID(target));
        outcome.Write(std::string("127.0.0.1"));
        outcome.Write(static_cast<std::uint16_t>(port));
        return outcome;
    }

    ManualClock clock;  // no punch is repeated and no request expires meanwhile
    // GUIDs 100, 900 and 200 are the ones named in the fixture comment; the tests build orders and
    // targets from other GUIDs such as 20, 21 and 55.
    PeerPtr victim = StartPeer(100);
    PeerPtr server = StartPeer(900);
    PeerPtr opponent = StartPeer(200);
    NatPunchthroughClient punch;
    UDPProxyClient proxy;
    RecordingProxyResults results;
    Sink sink;
    // One shared log of everything every pumped peer handed up, which CountOf and the PumpUntil
    // conditions read.
    std::vector<Received> received;
};

enum class Sender { kOpponent, kServer };

struct PunchOrderCase {
    const char* name;
    Sender sender;
    std::uint64_t requested;  // OpenNAT target through the server, 0 for none
    bool serverNamed;         // AddFacilitator(server)
    std::uint64_t other;      // the order's GUID
    // The last byte written into the punch order.
    unsigned char askedByMe;
    // Whether the sink must see exactly one punch datagram; otherwise it must see none.
    bool punches;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const PunchOrderCase& c, std::ostream* os) {
    *os << c.name;
}

class PunchOrders : public HostilePeer, public ::testing::WithParamInterface<PunchOrderCase> {};

TEST_P(PunchOrders, OnlyTheFacilitatorOfThePunchMayOrderIt) {
    const PunchOrderCase& c = GetParam();
    // A pending OpenNAT to the server is made first, so cases can check whether an order matches
    // this peer's own request.
    if (c.requested != 0) {
        ASSERT_TRUE(punch.OpenNAT(RakNetGUID(c.requested), serverAddress()));
    }
    // This runs after OpenNAT, so the two ways of naming the server can be tested alone or
    // together.
    if (c.serverNamed) punch.AddFacilitator(serverAddress());
    RakPeerInterface& from = c.sender == Sender::kServer ? *server : *opponent;
    deliver(from, punchOrder(c.other, sink.address(), c.askedByMe));

    std::size_t punches = 0;
    for (const auto& datagram : sink.Drain()) punches += isPunch(datagram) ? 1 : 0;
    EXPECT_EQ(punches, c.punches ? 1u : 0u);
    // A refused order reaches nobody: neither the application nor a later plug-in.
    EXPECT_EQ(CountOf(received, victim.get(), ID_NAT_CONNECT_AT_TIME), 0u);
}

// Only orders from the server ever punch. askedByMe 1 is taken only when it names the target of
// this peer's pending OpenNAT through that server, for example 20 against 20, but not 21 against
// 20. askedByMe 0 is taken once the server is named, either by AddFacilitator or by an OpenNAT
// through it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PunchOrders,
    ::testing::Values(
        PunchOrderCase{"OpponentOrdersThePunchTheOtherSideAsked", Sender::kOpponent, 0, false, 55,
                       0, false},
        PunchOrderCase{"OpponentOrdersOurOwnRequest", Sender::kOpponent, 20, true, 20, 1, false},
        PunchOrderCase{"OpponentNotNamedWhileTheServerIs", Sender::kOpponent, 0, true, 55, 0,
                       false},
        PunchOrderCase{"ServerOrdersWithoutARequest", Sender::kServer, 0, true, 20, 1, false},
        PunchOrderCase{"ServerOrdersAnotherTarget", Sender::kServer, 20, true, 21, 1, false},
        PunchOrderCase{"UnnamedServerOrdersTheOtherSide", Sender::kServer, 0, false, 55, 0, false},
        PunchOrderCase{"ServerOrdersOurRequest", Sender::kServer, 20, false, 20, 1, true},
        PunchOrderCase{"NamedServerOrdersTheOtherSide", Sender::kServer, 0, true, 55, 0, true},
        PunchOrderCase{"OpenNatNamesItsServer", Sender::kServer, 20, false, 55, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostilePeer, PunchesRunningAtOnceAreBounded) {
    // Even the trusted server cannot start a punch per new GUID without end.
    punch.AddFacilitator(serverAddress());
    // The 100 orders, for GUIDs 1000 to 1099, are queued without pumping. The final order goes
    // through deliver(), so all 101 have been handled before the sink is drained.
    for (std::uint64_t other = 1000; other < 1100; ++other) {
        BitStream order = punchOrder(other, sink.address(), 0);
        ASSERT_NE(
            server->Send(&order, HIGH_PRIORITY, RELIABLE_ORDERED, 0, victim->GetMyGUID(), false),
            0u);
    }
    BitStream last = punchOrder(5000, sink.address(), 0);
    deliver(*server, last);
    std::set<std::vector<unsigned char>> targets;
    // A longer wait than the default leaves time for every punch to arrive.
    for (const auto& datagram : sink.Drain(50)) {
        // The test uses bytes from offset 14 to the end, the last 8 of 22, to tell one punch from
        // another, so repeats to the same target count once.
        if (isPunch(datagram)) targets.emplace(datagram.begin() + 14, datagram.end());
    }
    // Exactly kMaxSessions distinct targets: the limit is reached but not passed.
    EXPECT_EQ(targets.size(), NatPunchthroughClient::kMaxSessions);
}

TEST_F(HostilePeer, PingAskCountsOnlyOnceAndOnlyFromTheCoordinatorAsked) {
    // No forwarding request is pending yet, so even a well-formed ask must not make the victim
    // ping.
    deliver(*opponent, pingAsk(sink.address()));
    EXPECT_TRUE(sink.Drain().empty()) << "a ping ask from a peer that was never asked";

    ASSERT_TRUE(
        proxy.RequestForwarding(serverAddress(), UNASSIGNED_SYSTEM_ADDRESS, RakNetGUID(20), 7000));
    deliver(*opponent, pingAsk(sink.address()));
    EXPECT_TRUE(sink.Drain().empty()) << "a ping ask from another peer than the coordinator";
    // Twenty asks from the right coordinator still produce exactly one ping to the sink.
    for (int i = 0; i < 20; ++i) deliver(*server, pingAsk(sink.address()));
    std::size_t pings = 0;
    for (const auto& datagram : sink.Drain()) pings += isPing(datagram) ? 1 : 0;
    EXPECT_EQ(pings, 1u) << "one round of pings per request";
}

TEST_F(HostilePeer, ProxyOutcomeCountsOnlyFromTheCoordinatorAskedForThatTarget) {
    // This outcome arrives before any request exists.
    deliver(*opponent, forwardingSucceeded(20, sink.address().GetPort()));
    ASSERT_TRUE(
        proxy.RequestForwarding(serverAddress(), UNASSIGNED_SYSTEM_ADDRESS, RakNetGUID(20), 7000));
    // The opponent names the right target, but it is not the coordinator that was asked.
    deliver(*opponent, forwardingSucceeded(20, sink.address().GetPort()));
    // The server is the right coordinator, but target 21 is not the requested 20.
    deliver(*server, forwardingSucceeded(21, sink.address().GetPort()));
    EXPECT_TRUE(results.lines.empty());

    // The only accepted outcome is for the requested target 20, and it reports the IP carried in
    // the message.
    deliver(*server, forwardingSucceeded(20, sink.address().GetPort()));
    EXPECT_EQ(results.lines, std::vector<std::string>{"success 20 127.0.0.1"});
    // Answered: a second outcome for the same request is not taken.
    deliver(*server, forwardingSucceeded(20, sink.address().GetPort()));
    EXPECT_EQ(results.lines.size(), 1u);
}

// A notification announces who connects to us through which proxy: only a
// coordinator we trust may send one.
TEST_F(HostilePeer, ForwardingNotificationCountsOnlyFromATrustedCoordinator) {
    // Before AddCoordinator neither the opponent nor the server is trusted, so both notifications
    // are dropped.
    deliver(*opponent, forwardingNotification(55, sink.address().GetPort()));
    deliver(*server, forwardingNotification(55, sink.address().GetPort()));
    EXPECT_TRUE(results.lines.empty());

    proxy.AddCoordinator(serverAddress());
    // Naming the server trusts only that address; the opponent is still refused.
    deliver(*opponent, forwardingNotification(55, sink.address().GetPort()));
    EXPECT_TRUE(results.lines.empty());
    deliver(*server, forwardingNotification(55, sink.address().GetPort()));
    EXPECT_EQ(results.lines, std::vector<std::string>{"notification 55 127.0.0.1"});
}

}  // namespace
