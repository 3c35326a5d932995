// libFuzzer target for what a connected peer can send: one peer (GUID 100)
// with the NAT punch-through, UDP-proxy and NAT-type detection clients, and a
// raw ENet host on loopback that has said hello to it (GUID 200) and then
// sends what the input says: application messages through the plug-in chain,
// the layer's own message kinds on either channel, out-of-band datagrams, steps
// of the layer's clock, and requests of the peer that make the raw host its
// facilitator, proxy coordinator or detection server. After each input a
// sentinel message must come through: the peer neither crashes (ASan, UBSan)
// nor stalls. The peer lives for the whole run, so a table that grows from
// input to input runs into libFuzzer's memory limits.
//
// Whatever the input, traffic stays on 127.0.0.0/8: datagrams the peer would
// send elsewhere (punches and pings to addresses named by a trusted
// facilitator) are dropped by the sendmsg/sendto defined below, which take
// the place of the C library's for the whole process.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/NatPunchthroughClient.h"
#include "platform/raknet/NatTypeDetectionClient.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeerInterface.h"
#include "platform/raknet/UDPProxyClient.h"

namespace {

std::atomic<std::uint64_t> offLoopback{0};

bool isLoopback(const void* name, socklen_t length) {
    if (name == nullptr) return true;  // a connected socket: already checked
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    const auto* address = static_cast<const sockaddr_in*>(name);
    return address->sin_family == AF_INET && (ntohl(address->sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    using Real = ssize_t (*)(int, const msghdr*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
    if (message != nullptr && !isLoopback(message->msg_name, message->msg_namelen)) {
        offLoopback.fetch_add(1);
        ssize_t total = 0;
        for (std::size_t i = 0; i < message->msg_iovlen; ++i) {
            total += static_cast<ssize_t>(message->msg_iov[i].iov_len);
        }
        return total;
    }
    return real(fd, message, flags);
}

extern "C" ssize_t sendto(int fd, const void* data, std::size_t length, int flags,
                          const sockaddr* to, socklen_t toLength) {
    using Real = ssize_t (*)(int, const void*, std::size_t, int, const sockaddr*, socklen_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendto"));
    if (!isLoopback(to, toLength)) {
        offLoopback.fetch_add(1);
        return static_cast<ssize_t>(length);
    }
    return real(fd, data, length, flags, to, toLength);
}

namespace {

using namespace RakNet;

constexpr unsigned char kReliable = 4;  // the layer's kind byte of a reliable message
constexpr unsigned char kSentinel = 0xFE;
constexpr unsigned char kOfflineMagic[4] = {0x7F, 0xA5, 'R', 'N'};

std::atomic<TimeUS> fuzzClock{1'000'000'000};
TimeUS readClock() {
    return fuzzClock.load();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

class CountingResults : public UDPProxyClientResultHandler {
public:
    void OnForwardingSuccess(const char*, unsigned short, SystemAddress, SystemAddress,
                             SystemAddress, RakNetGUID, UDPProxyClient*) override {}
    void OnForwardingNotification(const char*, unsigned short, SystemAddress, SystemAddress,
                                  SystemAddress, RakNetGUID, UDPProxyClient*) override {}
    void OnNoServersOnline(SystemAddress, SystemAddress, SystemAddress, RakNetGUID,
                           UDPProxyClient*) override {}
    void OnRecipientNotConnected(SystemAddress, SystemAddress, SystemAddress, RakNetGUID,
                                 UDPProxyClient*) override {}
    void OnAllServersBusy(SystemAddress, SystemAddress, SystemAddress, RakNetGUID,
                          UDPProxyClient*) override {}
    void OnForwardingInProgress(const char*, unsigned short, SystemAddress, SystemAddress,
                                SystemAddress, RakNetGUID, UDPProxyClient*) override {}
};

class Harness {
public:
    Harness() {
        SetLogHandler([](const char*) {});
        SetTimeSource(&readClock);
        peer_ = RakPeerInterface::GetInstance();
        SocketDescriptor descriptor(0, "127.0.0.1");
        if (peer_->Startup(8, &descriptor, 1, RakNetGUID(100)) != RAKNET_STARTED) {
            fail("peer start-up");
        }
        peer_->SetMaximumIncomingConnections(8);
        proxy_.SetResultHandler(&results_);
        peer_->AttachPlugin(&punch_);
        peer_->AttachPlugin(&proxy_);
        peer_->AttachPlugin(&detection_);
        peerPort_ = peer_->GetMyBoundAddress().GetPort();

        enet_initialize();
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp_ < 0) fail("datagram socket");
    }

    void Run(const std::uint8_t* data, std::size_t size) {
        if (!connect()) fail("the raw host cannot connect");
        for (std::size_t at = 0; at + 2 <= size;) {
            unsigned op = data[at] % 6;
            std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
            const std::uint8_t* body = data + at + 2;
            at += 2 + length;
            perform(op, body, length);
            if (rawPeer_ == nullptr) break;  // the peer dropped the raw host
        }
        if (rawPeer_ != nullptr) {
            unsigned char sentinel[2] = {kReliable, kSentinel};
            sendRaw(0, sentinel, sizeof sentinel);
        }
        drain();
        checkBounds();
    }

private:
    void perform(unsigned op, const std::uint8_t* body, std::size_t length) {
        switch (op) {
            case 0: {  // an application message, through the plug-in chain
                std::vector<unsigned char> message(length + 1);
                message[0] = kReliable;
                if (length > 0) std::memcpy(message.data() + 1, body, length);
                if (length > 0) sendRaw(0, message.data(), message.size());
                break;
            }
            case 1:  // the layer's own kinds, reliable channel
            case 2:  // the sequenced channel
                if (length > 0) sendRaw(op == 1 ? 0 : 1, body, length);
                break;
            case 3: {  // a datagram outside any connection
                std::vector<unsigned char> datagram(kOfflineMagic, kOfflineMagic + 4);
                datagram.insert(datagram.end(), body, body + length);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(peerPort_);
                ::sendto(udp_, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
                break;
            }
            case 4: {  // the layer's clock steps forward
                unsigned step = length > 0 ? body[0] : 1;
                if (length > 1) step = step << 8 | body[1];
                fuzzClock.fetch_add(TimeUS{step} * 1000);
                break;
            }
            case 5: {  // the peer asks the raw host for something
                std::uint64_t guid = 0;
                for (std::size_t i = 1; i < length && i < 9; ++i) guid = guid << 8 | body[i];
                unsigned what = length > 0 ? body[0] % 4 : 0;
                if (what == 0) punch_.OpenNAT(RakNetGUID(guid), rawAddress_);
                if (what == 1) {
                    proxy_.RequestForwarding(rawAddress_, UNASSIGNED_SYSTEM_ADDRESS,
                                             RakNetGUID(guid), 7000);
                }
                if (what == 2) detection_.DetectNATType(rawAddress_);
                if (what == 3) punch_.AddFacilitator(rawAddress_);
                break;
            }
            default:
                break;
        }
        serviceRaw();
    }

    // Connects the raw host, a fresh one on a new port each time so that late
    // datagrams of the last connection (the peer's disconnect, say) cannot
    // meet the new one. Should the peer still hold the last connection, its
    // clock moves past its time-outs (hello 2 s, silence 10 s), as real time
    // would, and the raw host tries again.
    bool connect() {
        if (rawPeer_ != nullptr && accepted_) return true;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0) {
                fuzzClock.fetch_add(TimeUS{11000} * 1000);
                ::usleep(30'000);  // a cycle of the peer's network thread
                pollPeer();
            }
            if (connectOnce()) return true;
        }
        return false;
    }

    // One attempt: a new raw host says hello; true once the peer has accepted.
    bool connectOnce() {
        if (raw_ != nullptr) enet_host_destroy(raw_);
        rawPeer_ = nullptr;
        ENetAddress local{};
        enet_address_set_host_ip(&local, "127.0.0.1");
        raw_ = enet_host_create(&local, 1, 2, 0, 0);
        if (raw_ == nullptr) fail("raw host");
        ENetAddress bound{};
        enet_socket_get_address(raw_->socket, &bound);
        rawAddress_ = SystemAddress("127.0.0.1", bound.port);
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = peerPort_;
        rawPeer_ = enet_host_connect(raw_, &to, 2, 0);
        if (rawPeer_ == nullptr) {
            std::fprintf(stderr, "raw host: no free ENet slot\n");
            return false;
        }
        accepted_ = false;
        bool helloSent = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!accepted_ && std::chrono::steady_clock::now() < until) {
            ENetEvent event;
            while (enet_host_service(raw_, &event, 1) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT && !helloSent) {
                    unsigned char hello[16] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 200};
                    sendRaw(0, hello, sizeof hello);
                    helloSent = true;
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (event.packet->dataLength >= 1 && event.packet->data[0] == 2) {
                        accepted_ = true;
                    }
                    if (event.packet->dataLength == 2 && event.packet->data[0] == 3) {
                        std::fprintf(stderr, "raw host: refused with %u\n", event.packet->data[1]);
                    }
                    enet_packet_destroy(event.packet);
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                    std::fprintf(stderr, "raw host: disconnected during the handshake (%u)\n",
                                 event.data);
                    rawPeer_ = nullptr;
                    return false;
                }
            }
            pollPeer();
        }
        if (!accepted_) std::fprintf(stderr, "raw host: no answer to the hello\n");
        return accepted_;
    }

    void sendRaw(enet_uint8 channel, const unsigned char* data, std::size_t length) {
        if (rawPeer_ == nullptr) return;
        ENetPacket* packet = enet_packet_create(
            data, length,
            channel == 0 ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
        if (packet != nullptr && enet_peer_send(rawPeer_, channel, packet) != 0) {
            enet_packet_destroy(packet);
        }
        enet_host_flush(raw_);
    }

    void serviceRaw() {
        ENetEvent event;
        while (rawPeer_ != nullptr && enet_host_service(raw_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                rawPeer_ = nullptr;
                accepted_ = false;
            }
        }
    }

    // Takes what reaches the application; true when it was the sentinel.
    bool pollPeer() {
        bool sentinel = false;
        while (Packet* packet = peer_->Receive()) {
            if (packet->length == 1 && packet->data[0] == kSentinel &&
                packet->guid == RakNetGUID(200)) {
                sentinel = true;
            }
            peer_->DeallocatePacket(packet);
        }
        return sentinel;
    }

    // Runs both sides until the sentinel has come through or the raw host
    // was dropped; a peer that takes over two seconds has stalled.
    void drain() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            serviceRaw();
            if (pollPeer()) return;
            // Dropped for malformed data, or cut after a clock step longer than
            // the silence time-out: what is queued still comes out.
            if (rawPeer_ == nullptr || peer_->GetConnectionState(RakNetGUID(200)) != IS_CONNECTED) {
                for (int i = 0; i < 20; ++i) pollPeer();
                return;
            }
            if (std::chrono::steady_clock::now() >= until) fail("the sentinel never arrived");
            ::usleep(100);
        }
    }

    void checkBounds() {
        if (peer_->NumberOfConnections() > 1) fail("connections from nowhere");
        if (peer_->GetConnectionState(RakNetGUID(200)) != IS_CONNECTED && rawPeer_ != nullptr &&
            accepted_) {
            // The peer closed the raw host; it reconnects with the next input.
            enet_peer_reset(rawPeer_);
            rawPeer_ = nullptr;
            accepted_ = false;
        }
    }

    RakPeerInterface* peer_ = nullptr;
    NatPunchthroughClient punch_;
    UDPProxyClient proxy_;
    NatTypeDetectionClient detection_;
    CountingResults results_;
    unsigned short peerPort_ = 0;
    ENetHost* raw_ = nullptr;
    ENetPeer* rawPeer_ = nullptr;
    bool accepted_ = false;
    SystemAddress rawAddress_;
    int udp_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lives for the whole run: state that grows from input to input is what
    // the bounds are about.
    static Harness* harness = new Harness;
    harness->Run(data, size);
    return 0;
}
