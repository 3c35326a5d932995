// The peer over ENet: the RakPeer class that implements RakPeerInterface,
// shared by the files that make it up, each with one job:
//
//   RakPeer.cpp          the public calls: connecting, sending, Receive and
//                        the plug-in chain, the getters
//   RakPeerHost.cpp      start-up and shut-down of the ENet host, the
//                        network thread that services it, and its socket
//   RakPeerProtocol.cpp  ENet's events and the messages of a connection, and
//                        the connection table
//   RakPeerHandshake.cpp the hello exchange and the rationing of incoming
//                        handshakes
//   RakPeerTimers.cpp    time-outs of handshakes and connections
//   RakPeerOffline.cpp   datagrams outside any connection: unconnected pings
//                        and out-of-band messages
//   RakPeerCodec.h       the wire layout; RakPeerQueue.h the queue to Receive
//
// Locking: hostMutex_ guards the ENet host and the connection table; the
// methods named ...Locked expect it held. The queue to Receive has its own
// lock. ENet's own time-outs and packet throttle are switched off; the
// network thread applies the layer's time-outs on the layer's clock
// (RakNetTime.h).
//
// For use inside platform/raknet only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakPeerCodec.h"
#include "platform/raknet/RakPeerInterface.h"
#include "platform/raknet/RakPeerQueue.h"

namespace RakNet::internal {

// Extra ENet slots beyond maxConnections, so that a full peer can still
// answer a connection attempt with a refusal.
constexpr std::size_t kSpareSlots = 8;

// An incoming transport that has not said hello this long after its connect
// command was first seen is dropped (the application's time-out, when
// shorter, applies instead). Two seconds leave room for a few lost datagrams
// of the handshake on a slow link.
constexpr TimeMS kHelloTimeoutMs = 2000;
// Incoming transports without a hello yet, per remote IPv4 host.
constexpr std::size_t kMaxHalfOpenPerHost = 4;
// Slots an unexpected incoming handshake may never take, on top of one per
// expected address (at most kSpareSlots in all): outgoing attempts and
// expected connections find them free.
constexpr std::size_t kReservedSlots = 2;
constexpr std::size_t kMaxExpectedConnections = 32;

// The update cycle while a connection has a handshake, an unacknowledged
// packet or a closing under way.
constexpr int kUpdateIntervalMs = 5;
// The update cycle with nothing under way: only keep-alives and the
// connections' silence time-outs are left, and arriving data wakes the thread.
constexpr int kQuietUpdateIntervalMs = 50;
// The update cycle while Receive reads the socket: only the time-outs are left.
constexpr int kPollingUpdateIntervalMs = 20;
// Receive called within this time counts as an application that polls.
constexpr std::int64_t kApplicationPollingNs = 2'000'000;
constexpr TimeMS kDefaultTimeoutMs = 10000;
constexpr TimeMS kCloseGraceMs = 1000;
constexpr std::size_t kMaximumMessageSize = 4u << 20;

// Writes one diagnostic line through the log handler (SetLogHandler).
void logLine(const char* format, ...);
// The real clock, for the network thread's pace (not the layer's clock).
std::int64_t realNowNs();

class RakPeer;
// Rides on a reliable ENet packet sent with an ack receipt. ENet frees the
// packet when the remote side has acknowledged it, or when the connection is
// dropped with the packet still queued; the peer's state then tells which.
struct ReceiptContext {
    RakPeer* owner = nullptr;
    ENetPeer* peer = nullptr;
    std::uint32_t receipt = 0;
    RakNetGUID guid;
    SystemAddress address;
};

void receiptFreed(ENetPacket* packet);

class RakPeer final : public RakPeerInterface {
public:
    RakPeer() { WSAStartupSingleton::AddRef(); }
    ~RakPeer() override {
        Shutdown(0);
        WSAStartupSingleton::Deref();
    }

    StartupResult Startup(unsigned int maxConnections, SocketDescriptor* socketDescriptors,
                          unsigned socketDescriptorCount, int threadPriority) override {
        return Startup(maxConnections, socketDescriptors, socketDescriptorCount,
                       UNASSIGNED_RAKNET_GUID, threadPriority);
    }

    StartupResult Startup(unsigned int maxConnections, SocketDescriptor* socketDescriptors,
                          unsigned socketDescriptorCount, const RakNetGUID& guid,
                          int /*threadPriority*/) override;
    bool IsActive() const override { return active_.load(); }
    void Shutdown(unsigned int blockDuration, unsigned char orderingChannel,
                  PacketPriority priority) override;
    void Shutdown(unsigned int blockDuration) { Shutdown(blockDuration, 0, LOW_PRIORITY); }

    void SetMaximumIncomingConnections(unsigned short numberAllowed) override {
        maxIncoming_.store(numberAllowed);
    }
    unsigned int GetMaximumIncomingConnections() const override { return maxIncoming_.load(); }
    unsigned short NumberOfConnections() const override;

    ConnectionAttemptResult Connect(const char* host, unsigned short remotePort,
                                    const char* passwordData, int passwordDataLength,
                                    PublicKey* publicKey, unsigned connectionSocketIndex,
                                    unsigned sendConnectionAttemptCount,
                                    unsigned timeBetweenSendConnectionAttemptsMS,
                                    TimeMS timeoutTime) override;
    void CloseConnection(const AddressOrGUID target, bool sendDisconnectionNotification,
                         unsigned char orderingChannel, PacketPriority priority) override;
    ConnectionState GetConnectionState(const AddressOrGUID systemIdentifier) override;

    std::uint32_t Send(const char* data, const int length, PacketPriority priority,
                       PacketReliability reliability, char orderingChannel,
                       const AddressOrGUID systemIdentifier, bool broadcast,
                       std::uint32_t forceReceiptNumber) override;
    std::uint32_t Send(const BitStream* bitStream, PacketPriority priority,
                       PacketReliability reliability, char orderingChannel,
                       const AddressOrGUID systemIdentifier, bool broadcast,
                       std::uint32_t forceReceiptNumber) override {
        if (bitStream == nullptr) return 0;
        return Send(reinterpret_cast<const char*>(bitStream->GetData()),
                    static_cast<int>(bitStream->GetNumberOfBytesUsed()), priority, reliability,
                    orderingChannel, systemIdentifier, broadcast, forceReceiptNumber);
    }

    Packet* Receive() override;
    // Messages from `sender` that the network thread has queued for Receive
    // and no call has taken yet: a test reads it to know that its next
    // Receive calls will find them.
    std::size_t QueuedMessagesFrom(const RakNetGUID& sender) const {
        return queue_.countMessagesFrom(sender);
    }
    void DeallocatePacket(Packet* packet) override { freePacket(packet); }
    Packet* AllocatePacket(unsigned dataSize) override {
        Packet* packet = newPacket(dataSize);
        packet->wasGeneratedLocally = true;
        return packet;
    }
    void PushBackPacket(Packet* packet, bool pushAtHead) override;

    void AttachPlugin(PluginInterface2* plugin) override;
    void DetachPlugin(PluginInterface2* plugin) override;

    int GetLastPing(const AddressOrGUID systemIdentifier) const override;
    int GetAveragePing(const AddressOrGUID systemIdentifier) override {
        return GetLastPing(systemIdentifier);
    }
    void SetOccasionalPing(bool doPing) override { occasionalPing_.store(doPing); }
    void SetTimeoutTime(TimeMS timeMS, const SystemAddress target) override;
    TimeMS GetTimeoutTime(const SystemAddress target) override;
    void SetUnreliableTimeout(TimeMS timeoutMS) override { unreliableTimeout_.store(timeoutMS); }

    SystemAddress GetMyBoundAddress(const int socketIndex) override;
    const RakNetGUID GetMyGUID() const override { return myGuid_; }
    const RakNetGUID& GetGuidFromSystemAddress(const SystemAddress input) const override;
    SystemAddress GetSystemAddressFromGuid(const RakNetGUID input) const override;
    SystemAddress GetExternalID(const SystemAddress target) const override;
    bool GetConnectionList(SystemAddress* remoteSystems,
                           unsigned short* numberOfSystems) const override;
    RakNetSocket2* GetSocket(const SystemAddress target) override;
    void ReleaseSockets(DataStructures::List<RakNetSocket2*>& sockets) override { sockets.clear(); }

    bool HasTimedPluginWork() const override {
        return std::any_of(plugins_.begin(), plugins_.end(),
                           [](const PluginInterface2* plugin) { return plugin->HasTimedWork(); });
    }

    void SetUserUpdateThread(void (*fn)(RakPeerInterface*, void*), void* data) override {
        std::lock_guard lock(updateCallbackMutex_);
        userUpdate_ = fn;
        userUpdateData_ = data;
    }

    bool Ping(const char* host, unsigned short remotePort, bool onlyReplyOnAcceptingConnections,
              unsigned connectionSocketIndex) override;
    void AddExpectedConnection(const SystemAddress& address, TimeMS validForMs) override;
    void AnnounceConnection(const RakNetGUID& guid, const SystemAddress& address,
                            TimeMS validForMs) override;
    void SetAnnouncedConnectionsOnly(bool announcedOnly) override;
    bool SendOutOfBand(const char* host, unsigned short remotePort, const char* data,
                       BitSize_t dataLength, unsigned connectionSocketIndex) override;

    // ENet's intercept hook: consumes the layer's own unconnected datagrams.
    int intercept(ENetHost* host);
    // Queues ID_SND_RECEIPT_ACKED or ID_SND_RECEIPT_LOSS for a freed packet.
    void receiptDone(const ReceiptContext& context, bool acknowledged) {
        Packet* notice = newPacket(5);
        notice->data[0] = acknowledged ? ID_SND_RECEIPT_ACKED : ID_SND_RECEIPT_LOSS;
        putU32(notice->data + 1, context.receipt);
        notice->guid = context.guid;
        notice->systemAddress = context.address;
        notice->wasGeneratedLocally = true;
        queue_.push(Event{Event::Kind::kPacket, notice, {}, {}, false, 0});
    }

private:
    enum class State { kTransport, kAwaitHello, kConnected, kClosing };

    struct Connection {
        ENetPeer* peer = nullptr;
        State state = State::kTransport;
        bool incoming = false;
        bool established = false;  // reached kConnected once
        // An incoming hello waiting for its GUID's announcement (kAwaitHello).
        bool held = false;
        RakNetGUID guid;
        SystemAddress address;
        SystemAddress externalAddress;
        Time deadline = 0;
        Time lastHeard = 0;
        enet_uint32 enetLastReceive = 0;
        std::uint32_t nextSequence = 1;
        std::uint32_t lastSequence = 0;
        bool anySequenced = false;
        int lastPing = -1;
    };

    void run();
    // Handles at most maxEvents of ENet's events; returns how many.
    int serviceLocked(int maxEvents);
    void handleEventLocked(const ENetEvent& event);
    void handleReceiveLocked(Connection& connection, enet_uint8 channel, const ENetPacket& packet);
    void handleHelloLocked(Connection& connection, const unsigned char* data, std::size_t length);
    void handleAcceptLocked(Connection& connection, const unsigned char* data, std::size_t length);
    // Accepts or refuses an incoming hello whose GUID is in connection.guid.
    void admitHelloLocked(Connection& connection);
    bool isAnnouncedLocked(const SystemAddress& from, const RakNetGUID& guid, Time now) const;
    void expectLocked(const SystemAddress& address, TimeMS validForMs, const RakNetGUID* guid);
    void checkTimersLocked(Time now);
    // Whether a connection has a handshake, a retransmission, an
    // acknowledgement or a closing under way.
    bool hasTimedWorkLocked() const;
    int quietUpdateIntervalLocked() const;
    // Whether a new connect command from from may take a slot.
    bool admitHandshakeLocked(const SystemAddress& from);
    bool isExpectedLocked(const SystemAddress& from, Time now);
    // A slot ENet holds for an incoming transport that has not said hello.
    bool isHalfOpen(const ENetPeer& peer) const;
    // Drops incoming transports still in ENet's handshake past the hello time-out.
    void expireHalfOpenLocked(Time now);
    TimeMS helloTimeoutLocked() const { return std::min(kHelloTimeoutMs, timeout_); }
    void dropMalformedLocked(Connection& connection, const char* what);
    void failAttemptLocked(Connection& connection, unsigned char messageId,
                           PI2_FailedConnectionAttemptReason reason);
    void connectionEndedLocked(Connection& connection, PI2_LostConnectionReason reason);
    void removeLocked(Connection& connection);
    void configurePeerLocked(ENetPeer* peer);
    void sendHelloLocked(Connection& connection, Kind kind);
    void sendRefusalLocked(Connection& connection, unsigned char messageId);
    bool sendOfflineLocked(const SystemAddress& to, const unsigned char* data, std::size_t length);

    Connection* findLocked(const AddressOrGUID& target) const;
    Connection* findConnectedLocked(const RakNetGUID& guid) const;
    std::size_t countConnectedLocked(bool incomingOnly) const;

    void wake();

    // Guards the ENet host and the connection table.
    mutable std::mutex hostMutex_;
    ENetHost* host_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::map<std::uint64_t, Connection*> connected_;
    std::unique_ptr<RNS2_Berkley> socket_;
    SystemAddress boundAddress_;
    unsigned int maxConnections_ = 0;
    TimeMS timeout_ = kDefaultTimeoutMs;
    std::size_t malformedCount_ = 0;
    std::size_t refusedHandshakes_ = 0;
    // Per ENet slot: when an incoming transport in ENet's handshake was first
    // seen there, and its connect id (a reused slot starts afresh).
    struct HalfOpenMark {
        enet_uint32 connectId = 0;
        Time since = 0;
        bool marked = false;
    };
    std::vector<HalfOpenMark> halfOpen_;
    // Addresses the application expects a connection from, with their expiry
    // and, when announced, the GUID that connects from there.
    struct Expected {
        Time until = 0;
        RakNetGUID guid;  // unassigned when only the address is expected
    };
    std::map<SystemAddress, Expected> expected_;
    bool announcedOnly_ = false;
    std::size_t heldHellos_ = 0;

    EventQueue queue_;

    std::mutex updateCallbackMutex_;
    void (*userUpdate_)(RakPeerInterface*, void*) = nullptr;
    void* userUpdateData_ = nullptr;

    std::vector<PluginInterface2*> plugins_;

    RakNetGUID myGuid_;
    std::atomic<bool> active_{false};
    std::atomic<bool> stop_{false};
    std::atomic<unsigned short> maxIncoming_{0};
    std::atomic<bool> occasionalPing_{false};
    std::atomic<TimeMS> unreliableTimeout_{0};
    std::atomic<std::uint32_t> nextReceipt_{1};
    std::atomic<std::int64_t> lastReceiveCallNs_{0};
    int wakeFd_ = -1;
    // Set while the network thread waits longer than kUpdateIntervalMs: a
    // reliable send then wakes it, so that its retransmissions keep time.
    std::atomic<bool> quietWait_{false};
    std::thread thread_;
};

}  // namespace RakNet::internal
