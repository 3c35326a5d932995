// Hostile handshakes on loopback: silent ENet handshakes that never say hello,
// bare connect commands from thousands of ports, and the slots a peer keeps
// for the connections it expects. A flooded peer must keep serving its real
// connections, accept new ones, and stay within a fixed memory bound.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/protocol.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatPunchthroughClient.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/Facilitator.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

constexpr unsigned char kFloodUserId = ID_USER_PACKET_ENUM + 5;

// Keeps the flooded peer's (rate-limited) lines about ignored handshakes out
// of the test output for the life of the object.
class QuietLog {
public:
    QuietLog() {
        SetLogHandler([](const char*) {});
    }
    ~QuietLog() { SetLogHandler(nullptr); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
};

// ENet hosts that complete ENet's handshake with a peer and then never say
// hello: the half-open connections of a hostile host.
class SilentEnetClients {
public:
    SilentEnetClients(const char* fromIp, std::size_t count, unsigned short toPort) {
        enet_initialize();
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = toPort;
        for (std::size_t i = 0; i < count; ++i) {
            ENetAddress local{};
            enet_address_set_host_ip(&local, fromIp);
            ENetHost* host = enet_host_create(&local, 1, 2, 0, 0);
            if (host == nullptr) continue;
            enet_host_connect(host, &to, 2, 0);
            hosts_.push_back(host);
        }
    }
    ~SilentEnetClients() {
        for (ENetHost* host : hosts_) enet_host_destroy(host);
        enet_deinitialize();
    }
    SilentEnetClients(const SilentEnetClients&) = delete;
    SilentEnetClients& operator=(const SilentEnetClients&) = delete;

    std::size_t size() const { return hosts_.size(); }
    // Runs ENet's side of the handshakes (no hello is ever sent); returns how
    // many have an ENet connection.
    std::size_t Service() {
        for (std::size_t i = 0; i < hosts_.size(); ++i) {
            ENetEvent event;
            while (enet_host_service(hosts_[i], &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
        std::size_t connected = 0;
        for (ENetHost* host : hosts_) {
            if (host->peers[0].state == ENET_PEER_STATE_CONNECTED) ++connected;
        }
        return connected;
    }

private:
    std::vector<ENetHost*> hosts_;
};

// One ENet connect command as a datagram: what a connecting ENet host sends
// first. Whoever answers it keeps a slot for the sender.
std::vector<unsigned char> connectCommand(std::uint32_t connectId) {
    ENetProtocolHeader header{};
    header.peerID = htons(unsigned{ENET_PROTOCOL_MAXIMUM_PEER_ID} |
                          unsigned{ENET_PROTOCOL_HEADER_FLAG_SENT_TIME});
    header.sentTime = htons(1);
    ENetProtocolConnect connect{};
    connect.header.command = static_cast<enet_uint8>(
        unsigned{ENET_PROTOCOL_COMMAND_CONNECT} | unsigned{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE});
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = htons(1);
    connect.outgoingPeerID = htons(0);
    connect.incomingSessionID = 0xFF;
    connect.outgoingSessionID = 0xFF;
    connect.mtu = htonl(1400);
    connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    connect.channelCount = htonl(2);
    connect.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    connect.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    connect.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    connect.connectID = connectId;
    std::vector<unsigned char> datagram(sizeof header + sizeof connect);
    std::memcpy(datagram.data(), &header, sizeof header);
    std::memcpy(datagram.data() + sizeof header, &connect, sizeof connect);
    return datagram;
}

// Resident memory of this process in KiB, from /proc/self/status.
long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Makes room for needed more descriptors under the soft limit; false when the
// hard limit does not allow it.
bool reserveDescriptors(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    rlim_t wanted = needed + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    }
    return true;
}

bool exchangeMessages(RakPeerInterface& a, RakPeerInterface& b, std::vector<Received>& received,
                      int realTimeoutMs = 5000) {
    std::size_t atA = CountOf(received, &a, kFloodUserId),
                atB = CountOf(received, &b, kFloodUserId);
    char message[2] = {static_cast<char>(kFloodUserId), 7};
    if (a.Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, b.GetMyGUID(), false) == 0 ||
        b.Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, a.GetMyGUID(), false) == 0) {
        return false;
    }
    return PumpUntil(
        {&a, &b}, received,
        [&] {
            return CountOf(received, &a, kFloodUserId) > atA &&
                   CountOf(received, &b, kFloodUserId) > atB;
        },
        realTimeoutMs);
}

TEST(HandshakeFlood, SilentHandshakesFromOneHostLeaveRoomForANewPlayer) {
    // 20 ENet handshakes from 127.0.0.2 that never say hello, against a peer
    // with 8 connections (16 ENet slots); the clock stands still, so no
    // time-out frees a slot: only the limit per host leaves room.
    QuietLog quiet;
    ManualClock clock;
    PeerPtr server = StartPeer(2, 8, 8);
    ASSERT_TRUE(server);
    SilentEnetClients silent("127.0.0.2", 20, server->GetMyBoundAddress().GetPort());
    ASSERT_EQ(silent.size(), 20u);
    std::vector<Received> received;
    std::size_t transports = 0;
    PumpUntil(
        {server.get()}, received,
        [&] {
            transports = silent.Service();
            return transports >= 20;
        },
        600);
    EXPECT_LE(transports, 4u) << "unfinished handshakes from one host";

    PeerPtr player = StartPeer(3);
    ASSERT_TRUE(player);
    ASSERT_EQ(ConnectTo(*player, *server), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil(
        {server.get(), player.get()}, received,
        [&] {
            silent.Service();
            return player->GetConnectionState(server->GetMyGUID()) == IS_CONNECTED;
        },
        3000));
    EXPECT_TRUE(exchangeMessages(*player, *server, received));
    EXPECT_EQ(CountOf(received, server.get(), ID_NEW_INCOMING_CONNECTION), 1u);
}

TEST(HandshakeFlood, PeerStaysReachableThroughAFloodOfThreeThousandPorts) {
    // 3,000 sockets on 127.0.0.2-127.0.0.11 each send one connect command and
    // stay silent. Meanwhile the flooded peer connects to a server, a lobby
    // member it expects connects to it, and both pass messages; afterwards,
    // once the unfinished handshakes have timed out, anyone can connect again.
    constexpr int kSockets = 3000;
    constexpr int kHosts = 10;
    constexpr long kMemoryBoundKib = 16 * 1024;
    ASSERT_TRUE(reserveDescriptors(kSockets)) << "RLIMIT_NOFILE too low for the flood";
    auto started = std::chrono::steady_clock::now();

    QuietLog quiet;
    ManualClock clock;
    PeerPtr flooded = StartPeer(2, 8, 8);
    PeerPtr server = StartPeer(10);
    PeerPtr member = StartPeer(20);
    ASSERT_TRUE(flooded && server && member);
    unsigned short floodedPort = flooded->GetMyBoundAddress().GetPort();
    flooded->AddExpectedConnection(LoopbackAddress(*member), 30000);

    std::vector<Received> received;
    std::vector<RakPeerInterface*> all = {flooded.get(), server.get(), member.get()};
    PumpFor(all, received, 20);
    long memoryBefore = residentKib();

    std::vector<int> sockets;
    sockets.reserve(kSockets);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(floodedPort);
    std::mt19937 random(77);
    bool attemptsStarted = false;
    for (int i = 0; i < kSockets; ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<std::uint32_t>(i % kHosts));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        std::vector<unsigned char> datagram = connectCommand(static_cast<std::uint32_t>(random()));
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        if (i % 250 == 249) PumpFor(all, received, 2);
        if (i == kSockets / 2) {
            // In the thick of the flood: the peer's own attempt and the
            // expected member's.
            ASSERT_EQ(ConnectTo(*flooded, *server), CONNECTION_ATTEMPT_STARTED);
            ASSERT_EQ(ConnectTo(*member, *flooded), CONNECTION_ATTEMPT_STARTED);
            attemptsStarted = true;
        }
    }
    ASSERT_TRUE(attemptsStarted);
    ASSERT_TRUE(PumpUntil(all, received, [&] {
        return flooded->GetConnectionState(server->GetMyGUID()) == IS_CONNECTED &&
               member->GetConnectionState(flooded->GetMyGUID()) == IS_CONNECTED;
    }));
    EXPECT_TRUE(exchangeMessages(*flooded, *server, received));
    EXPECT_TRUE(exchangeMessages(*member, *flooded, received));

    long memoryAfter = residentKib();
    ASSERT_GT(memoryBefore, 0);
    EXPECT_LT(memoryAfter - memoryBefore, kMemoryBoundKib)
        << "resident memory grew from " << memoryBefore << " to " << memoryAfter << " KiB";

    // The flood's handshakes time out on the layer's clock; an unexpected
    // newcomer from a flooding host then finds a slot.
    clock.AdvanceMs(2000);
    PumpFor(all, received, 50);
    PeerPtr newcomer = StartPeer(30);
    ASSERT_TRUE(newcomer);
    all.push_back(newcomer.get());
    ASSERT_EQ(ConnectTo(*newcomer, *flooded), CONNECTION_ATTEMPT_STARTED);
    EXPECT_TRUE(PumpUntil(
        all, received,
        [&] { return newcomer->GetConnectionState(flooded->GetMyGUID()) == IS_CONNECTED; }, 3000));

    for (int fd : sockets) ::close(fd);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    std::printf("flood: %d sockets, %ld KiB resident growth, %lld ms\n", kSockets,
                memoryAfter - memoryBefore,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

TEST(HandshakeFlood, ExpectedAddressTakesAReservedSlotFromAFullyFloodedHost) {
    // Enough hosts to take every slot an unexpected handshake may have: a
    // newcomer nobody expects waits, the expected one gets in at once.
    QuietLog quiet;
    ManualClock clock;
    PeerPtr flooded = StartPeer(2, 2, 2);  // 10 ENet slots
    PeerPtr stranger = StartPeer(40);
    PeerPtr expected = StartPeer(41);
    ASSERT_TRUE(flooded && stranger && expected);
    unsigned short port = flooded->GetMyBoundAddress().GetPort();
    std::vector<std::unique_ptr<SilentEnetClients>> hosts;
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        hosts.push_back(std::make_unique<SilentEnetClients>(ip, 4, port));
    }
    std::vector<Received> received;
    auto serviceAll = [&] {
        std::size_t connected = 0;
        for (auto& host : hosts) connected += host->Service();
        return connected;
    };
    PumpUntil(
        {flooded.get()}, received, [&] { return serviceAll() >= 12; }, 600);
    EXPECT_EQ(serviceAll(), 8u) << "10 slots less the 2 kept free";

    flooded->AddExpectedConnection(LoopbackAddress(*expected), 30000);
    ASSERT_EQ(ConnectTo(*stranger, *flooded), CONNECTION_ATTEMPT_STARTED);
    ASSERT_EQ(ConnectTo(*expected, *flooded), CONNECTION_ATTEMPT_STARTED);
    std::vector<RakPeerInterface*> peers = {flooded.get(), stranger.get(), expected.get()};
    ASSERT_TRUE(PumpUntil(
        peers, received,
        [&] {
            serviceAll();
            return expected->GetConnectionState(flooded->GetMyGUID()) == IS_CONNECTED;
        },
        3000));
    EXPECT_NE(stranger->GetConnectionState(flooded->GetMyGUID()), IS_CONNECTED);
    EXPECT_TRUE(exchangeMessages(*expected, *flooded, received));
}

TEST(HandshakeFlood, PunchedMemberKeepsASlotForTheJoinerItExpects) {
    // A lobby member whose every slot open to strangers is taken: the joiner
    // that just punched through to it is expected, and gets in.
    QuietLog quiet;
    ManualClock clock;
    Facilitator facilitator;
    PeerPtr joiner = StartPeer(10), member = StartPeer(20);
    ASSERT_TRUE(joiner && member);
    NatPunchthroughClient joinerPunch, memberPunch;
    joiner->AttachPlugin(&joinerPunch);
    member->AttachPlugin(&memberPunch);
    std::vector<Received> received;
    std::vector<RakPeerInterface*> peers = {joiner.get(), member.get()};
    SystemAddress server = facilitator.GetAddress();
    for (RakPeerInterface* peer : peers) {
        ASSERT_EQ(peer->Connect("127.0.0.1", server.GetPort(), nullptr, 0),
                  CONNECTION_ATTEMPT_STARTED);
    }
    ASSERT_TRUE(PumpUntil(peers, received, [&] {
        return joiner->GetConnectionState(server) == IS_CONNECTED &&
               member->GetConnectionState(server) == IS_CONNECTED;
    }));
    memberPunch.AddFacilitator(server);

    // 16 slots: the server's, 13 for silent strangers, 2 kept free.
    std::vector<std::unique_ptr<SilentEnetClients>> hosts;
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        hosts.push_back(
            std::make_unique<SilentEnetClients>(ip, 4, member->GetMyBoundAddress().GetPort()));
    }
    auto serviceAll = [&] {
        std::size_t connected = 0;
        for (auto& host : hosts) connected += host->Service();
        return connected;
    };
    PumpUntil(
        peers, received, [&] { return serviceAll() >= 16; }, 600);
    ASSERT_EQ(serviceAll(), 13u);

    ASSERT_TRUE(joinerPunch.OpenNAT(member->GetMyGUID(), server));
    ASSERT_TRUE(PumpUntil(peers, received, [&] {
        serviceAll();
        return CountOf(received, joiner.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED) == 1 &&
               CountOf(received, member.get(), ID_NAT_PUNCHTHROUGH_SUCCEEDED) == 1;
    }));
    ASSERT_EQ(ConnectTo(*joiner, *member), CONNECTION_ATTEMPT_STARTED);
    EXPECT_TRUE(PumpUntil(
        peers, received,
        [&] {
            serviceAll();
            return joiner->GetConnectionState(member->GetMyGUID()) == IS_CONNECTED;
        },
        3000));
    joiner->DetachPlugin(&joinerPunch);
    member->DetachPlugin(&memberPunch);
}

}  // namespace
