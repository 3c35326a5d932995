// Malformed input: random datagrams at a serving peer and raw ENet clients
// that break the handshake. The peer drops or disconnects the sender, logs
// it, and keeps serving its real connection.

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

// This is the first byte of every message the fuzz tests send between the real pair, so CountOf
// can tell them apart from the peers' own notices.
constexpr unsigned char kFuzzUserId = ID_USER_PACKET_ENUM + 3;

// The counter is atomic so the test thread can read it while the installed handler increments it.
std::atomic<int> logLines{0};
void countLine(const char*) {
    logLines.fetch_add(1);
}

// Only one should exist at a time, because each instance resets the shared counter and the
// destructor clears the handler for every later test. It is created before the peers so that log
// lines from their handshakes are counted.
class LogCounter {
public:
    LogCounter() {
        logLines.store(0);
        SetLogHandler(&countLine);
    }
    ~LogCounter() { SetLogHandler(nullptr); }
    int count() const { return logLines.load(); }
};

// a and b connected; both must still pass a reliable message each way.
void expectStillServing(RakPeerInterface& a, RakPeerInterface& b) {
    // The helper sends one 2-byte reliable ordered message each way and waits until each side has
    // received exactly one. It then checks that a still counts b as connected and that b holds
    // only its single real connection. An ASSERT failure here returns from this helper only.
    std::vector<Received> received;
    char message[2] = {static_cast<char>(kFuzzUserId), 1};
    ASSERT_NE(a.Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, b.GetMyGUID(), false), 0u);
    ASSERT_NE(b.Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, a.GetMyGUID(), false), 0u);
    ASSERT_TRUE(PumpUntil({&a, &b}, received, [&] {
        return CountOf(received, &a, kFuzzUserId) == 1 && CountOf(received, &b, kFuzzUserId) == 1;
    }));
    EXPECT_EQ(a.GetConnectionState(b.GetMyGUID()), IS_CONNECTED);
    EXPECT_EQ(b.NumberOfConnections(), 1);
}

// Both notices must appear exactly once in a fresh vector. A start code other than
// CONNECTION_ATTEMPT_STARTED gives false without pumping.
bool connectFuzzPair(RakPeerInterface& a, RakPeerInterface& b) {
    std::vector<Received> received;
    if (ConnectTo(a, b) != CONNECTION_ATTEMPT_STARTED) return false;
    return PumpUntil({&a, &b}, received, [&] {
        return CountOf(received, &a, ID_CONNECTION_REQUEST_ACCEPTED) == 1 &&
               CountOf(received, &b, ID_NEW_INCOMING_CONNECTION) == 1;
    });
}

// The fixed seed 1234 makes the 3000 datagrams the same on every run.
TEST(RakPeerFuzz, RandomDatagramsLeaveThePeerServing) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    ASSERT_TRUE(connectFuzzPair(*a, *b));

    // This plain UDP socket sends straight to b's bound port, outside any connection.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(b->GetMyBoundAddress().GetPort());
    std::mt19937 random(1234);
    const unsigned char magic[4] = {0x7F, 0xA5, 'R', 'N'};
    std::vector<Received> received;
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 199 bytes, so empty datagrams are included.
        std::vector<unsigned char> datagram(random() % 200);
        for (auto& byte : datagram) byte = static_cast<unsigned char>(random());
        // round % 4 picks the shape. Shapes 0 and 3 stay fully random. Shape 1 needs at least 5
        // bytes so that something follows the 4-byte mark. Shape 2 needs at least 4 bytes.
        int shape = round % 4;
        if (shape == 1 && datagram.size() >= 5) {
            // The layer's own unconnected mark with any id and length.
            std::memcpy(datagram.data(), magic, 4);
        } else if (shape == 2 && datagram.size() >= 4) {
            // An ENet header that names a real peer slot and session.
            datagram[0] = static_cast<unsigned char>(datagram[0] & 0x80);
            // Byte 0 keeps only its top bit, and byte 1 becomes a value from 0 to 3, so the header
            // points at low peer slots.
            datagram[1] = static_cast<unsigned char>(random() % 4);
        }
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        // Every 200th round, 15 times in all, both peers are pumped briefly so they handle garbage
        // while the flood goes on.
        if (round % 200 == 0) PumpFor({a.get(), b.get()}, received, 1);
    }
    ::close(fd);
    // The last pump lets the peers drain any datagrams still queued before the real pair is
    // checked.
    PumpFor({a.get(), b.get()}, received, 50);
    expectStillServing(*a, *b);
}

// One malformed opening per case, sent by a raw ENet client after its transport-level connect.
struct BadHandshakeCase {
    const char* name;
    std::vector<unsigned char> payload;
    // This is the ENet channel the payload is sent on. Every case uses 0 except ShortSequenced,
    // which uses 1.
    enet_uint8 channel;
    bool expectRefusal;  // a kRefuse message comes back before the disconnect
};

// gtest prints the case name in failure messages instead of dumping the payload bytes.
void PrintTo(const BadHandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

// The layout is kind, version, then the GUID most significant byte first, padded with zeros or cut
// to length. For example, hello(1, 99, 9) builds 10 bytes {1, 1, 0,0,0,0,0,0,0, 99} and then cuts
// the final 99. hello(1, 99, 16) adds six zeros instead.
std::vector<unsigned char> hello(unsigned char version, std::uint64_t guid, std::size_t length,
                                 unsigned char kind = 1) {
    std::vector<unsigned char> out = {kind, version};
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<unsigned char>(guid >> (8 * i)));
    out.resize(length, 0);
    return out;
}

class RakPeerBadHandshake : public ::testing::TestWithParam<BadHandshakeCase> {};

TEST_P(RakPeerBadHandshake, SenderIsDisconnectedAndPeerKeepsServing) {
    const BadHandshakeCase& c = GetParam();
    // Created before the peers so that the rejection is counted, and checked with EXPECT_GE below.
    LogCounter logs;
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    ASSERT_TRUE(connectFuzzPair(*a, *b));

    ASSERT_EQ(enet_initialize(), 0);
    // This host has one peer slot and two channels, matching the two channels asked for in
    // enet_host_connect.
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = b->GetMyBoundAddress().GetPort();
    ENetPeer* peer = enet_host_connect(raw, &address, 2, 0);
    ASSERT_NE(peer, nullptr);

    bool connected = false, disconnected = false, refused = false;
    std::vector<Received> received;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop ends when b disconnects the raw client, or after 5 seconds of wall time. The real
    // pair is pumped each round so b's side keeps running.
    while (!disconnected && std::chrono::steady_clock::now() < until) {
        ENetEvent event;
        while (enet_host_service(raw, &event, 1) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                connected = true;
                // The bad payload goes out only after ENet reports the transport connection, so b
                // sees it as the first message on that link.
                ENetPacket* packet = enet_packet_create(c.payload.data(), c.payload.size(),
                                                        ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(peer, c.channel, packet);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Only a 2-byte reply with that first byte is inspected. refused is set only if
                // its second byte is ID_INCOMPATIBLE_PROTOCOL_VERSION.
                if (event.packet->dataLength == 2 && event.packet->data[0] == 3) {
                    refused = event.packet->data[1] == ID_INCOMPATIBLE_PROTOCOL_VERSION;
                }
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
            }
        }
        PumpFor({a.get(), b.get()}, received, 1);
    }
    // The raw host is destroyed before deinitialize, which pairs with the enet_initialize at the
    // start of the test.
    enet_host_destroy(raw);
    enet_deinitialize();

    EXPECT_TRUE(connected);
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(refused, c.expectRefusal);
    EXPECT_GE(logs.count(), 1);
    // The bad client never became a connection of b.
    EXPECT_EQ(CountOf(received, b.get(), ID_NEW_INCOMING_CONNECTION), 0u);
    expectStillServing(*a, *b);
}

// Only WrongVersion, version 9, expects the refusal reply. AcceptFromConnector sends kind 2, the
// kind b itself replies with once it accepts. UnassignedGuid sends the all-ones GUID. The last
// lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RakPeerBadHandshake,
    ::testing::Values(BadHandshakeCase{"ShortHello", hello(1, 99, 9), 0, false},
                      BadHandshakeCase{"LongHello", hello(1, 99, 40), 0, false},
                      BadHandshakeCase{"WrongVersion", hello(9, 99, 16), 0, true},
                      BadHandshakeCase{"UnassignedGuid", hello(1, ~std::uint64_t{0}, 16), 0, false},
                      BadHandshakeCase{"DataBeforeHello", {4, kFuzzUserId, 1, 2}, 0, false},
                      BadHandshakeCase{"UnknownKind", {0x77, 1, 2, 3}, 0, false},
                      BadHandshakeCase{"AcceptFromConnector", hello(1, 99, 16, 2), 0, false},
                      BadHandshakeCase{"ShortSequenced", {5, 0, 0}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RakPeerFuzz, MalformedDataFromAConnectedPeerClosesOnlyThatConnection) {
    LogCounter logs;
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    // The recording plug-in on b shows both the accepted connection and the reason it was closed.
    RecordingPlugin plugin;
    b->AttachPlugin(&plugin);
    ASSERT_TRUE(connectFuzzPair(*a, *b));

    ASSERT_EQ(enet_initialize(), 0);
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = b->GetMyBoundAddress().GetPort();
    ENetPeer* peer = enet_host_connect(raw, &address, 2, 0);
    // accepted ensures the bad message is sent only once, on b's first kind-2 reply.
    bool accepted = false, disconnected = false;
    std::vector<Received> received;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!disconnected && std::chrono::steady_clock::now() < until) {
        ENetEvent event;
        while (enet_host_service(raw, &event, 1) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                // This is a complete 16-byte hello with kind 1, version 1 and GUID 99, so b
                // accepts it as a real connection before the bad data arrives.
                std::vector<unsigned char> hello = {1, 1,  0,   0, 0, 0, 0, 0,
                                                    0, 99, 127, 0, 0, 1, 0, 0};
                enet_peer_send(
                    peer, 0,
                    enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // A reply from b whose first byte is 2 is its acceptance. The raw client reacts to
                // it only once.
                if (event.packet->data[0] == 2 && !accepted) {
                    accepted = true;
                    // A reliable message of an unknown kind.
                    unsigned char bad[3] = {0x66, 1, 2};
                    enet_peer_send(peer, 0,
                                   enet_packet_create(bad, sizeof bad, ENET_PACKET_FLAG_RELIABLE));
                }
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
            }
        }
        PumpFor({a.get(), b.get()}, received, 1);
    }
    enet_host_destroy(raw);
    enet_deinitialize();
    // The extra pumps let b finish closing and report it to the plug-in after the raw host is
    // gone.
    PumpFor({a.get(), b.get()}, received, 20);

    EXPECT_TRUE(accepted);
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(plugin.Has("new 99 incoming"));
    EXPECT_TRUE(plugin.Has("closed 99 by-user"));
    EXPECT_GE(logs.count(), 1);
    // Only GUID 99 is cut off; expectStillServing then shows that the real pair is untouched.
    EXPECT_EQ(b->GetConnectionState(RakNetGUID(99)), IS_NOT_CONNECTED);
    expectStillServing(*a, *b);
    b->DetachPlugin(&plugin);
}

TEST(RakPeerFuzz, ReceiverThatStopsReadingLosesNothing) {
    // More than the receive queue holds: the peer stops reading its socket
    // until the application catches up, and ENet's retransmissions carry on.
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    // Each message is 5 bytes: the id, then the index most significant byte first.
    ASSERT_TRUE(connectFuzzPair(*a, *b));
    constexpr std::uint32_t kCount = 70000;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        char message[5] = {static_cast<char>(kFuzzUserId), static_cast<char>(i >> 24),
                           static_cast<char>(i >> 16), static_cast<char>(i >> 8),
                           static_cast<char>(i)};
        ASSERT_NE(a->Send(message, 5, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(2), false),
                  0u);
        // a drains its own queue every 1000 sends so only b's queue fills.
        if (i % 1000 == 0) {
            while (Packet* packet = a->Receive()) a->DeallocatePacket(packet);
        }
    }
    // b has not called Receive yet; give its network thread time to fill up.
    std::vector<Received> ignored;
    // Only a is pumped here, so b's network thread keeps reading while nothing takes packets from
    // b's queue.
    PumpFor({a.get()}, ignored, 1000);
    std::uint32_t next = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // a is drained too, so its side keeps running while b catches up. The loop stops after all
    // 70000 arrive or after 30 seconds.
    while (next < kCount && std::chrono::steady_clock::now() < until) {
        while (Packet* packet = a->Receive()) a->DeallocatePacket(packet);
        while (Packet* packet = b->Receive()) {
            if (packet->data[0] == kFuzzUserId) {
                // This rebuilds the index from bytes 1 to 4. For example, 69999 arrives as 00 01
                // 11 6F.
                std::uint32_t value = (std::uint32_t{packet->data[1]} << 24) |
                                      (std::uint32_t{packet->data[2]} << 16) |
                                      (std::uint32_t{packet->data[3]} << 8) | packet->data[4];
                // Strict equality with the next index shows that nothing was lost, repeated or
                // reordered while b was not reading.
                ASSERT_EQ(value, next);
                ++next;
            }
            b->DeallocatePacket(packet);
        }
    }
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(a->GetConnectionState(RakNetGUID(2)), IS_CONNECTED);
}

TEST(RakPeerFuzz, TransportThatNeverSaysHelloIsDroppedAfterTheHelloTimeOut) {
    // The clock is set up before the peer starts. The time-outs below then move only through
    // AdvanceMs.
    ManualClock clock;
    PeerPtr b = StartPeer(2);
    ASSERT_EQ(enet_initialize(), 0);
    ENetHost* raw = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = b->GetMyBoundAddress().GetPort();
    // Only the ENet transport connect is made. No hello payload is ever sent.
    enet_host_connect(raw, &address, 2, 0);
    SystemAddress rawAddress;  // known once the raw host has sent

    std::vector<Received> received;
    auto serviceRaw = [&] {
        ENetEvent event;
        while (enet_host_service(raw, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    };
    // The raw host's local port is read on every try because the address b knows is compared
    // against it. The wait ends once b lists that address as connecting.
    ASSERT_TRUE(PumpUntil({b.get()}, received, [&] {
        serviceRaw();
        ENetAddress local{};
        enet_socket_get_address(raw->socket, &local);
        rawAddress = SystemAddress("127.0.0.1", local.port);
        return b->GetConnectionState(rawAddress) == IS_CONNECTING;
    }));
    // Two seconds from its connect command, well before the 10 s time-out of
    // silent connections.
    clock.AdvanceMs(1990);
    // At 1990 ms of manual time the pending link must still be connecting.
    PumpFor({b.get()}, received, 30);
    EXPECT_EQ(b->GetConnectionState(rawAddress), IS_CONNECTING);
    // Reaching exactly 2000 ms must make b drop the link.
    clock.AdvanceMs(10);
    EXPECT_TRUE(PumpUntil({b.get()}, received,
                          [&] { return b->GetConnectionState(rawAddress) == IS_NOT_CONNECTED; }));
    // An opening that never completed is dropped without any notice to the application.
    EXPECT_TRUE(received.empty());  // nothing reaches the application
    enet_host_destroy(raw);
    enet_deinitialize();
}

}  // namespace
