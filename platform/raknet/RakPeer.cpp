// The RakPeer class's public calls (RakPeerInterface.h): connecting and
// closing, sending, Receive and the plug-in chain, the getters; and the
// layer's process-wide parts: the log handler, ENet's start-up count and
// GetInstance.
//
// Send frames the application's message for its channel (RakPeerCodec.h) and
// hands it to ENet under the host lock; a reliable message with a receipt
// carries a ReceiptContext that ENet's free callback turns into
// ID_SND_RECEIPT_ACKED or ID_SND_RECEIPT_LOSS. Receive runs the plug-ins'
// Update, then takes events from the queue (RakPeerQueue.h), reading the
// socket itself once when the queue is empty, and passes each event through
// the plug-in chain on the caller's thread.

#include "platform/raknet/RakPeer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <enet/enet.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTime.h"

namespace RakNet {
namespace {

// Atomic so SetLogHandler and logLine may run on different threads.
std::atomic<LogHandler> logHandler{nullptr};

std::mutex startupMutex;
// Guarded by startupMutex; counts WSAStartupSingleton users so ENet is initialised by the first
// AddRef and torn down by the last Deref.
int startupCount = 0;

}  // namespace

namespace internal {

// Lines longer than 511 characters are truncated. Without a handler they go to stderr with a
// "RakPeer: " prefix and a newline.
void logLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogHandler handler = logHandler.load();
    if (handler != nullptr) {
        handler(line);
    } else {
        std::fprintf(stderr, "RakPeer: %s\n", line);
    }
}

// Reads the real steady clock, not the installable time source of GetTime, so a test's manual
// clock does not affect it.
std::int64_t realNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Installed as ENet's free callback on reliable packets that carry a receipt; runs when ENet
// releases the packet.
void receiptFreed(ENetPacket* packet) {
    auto* context = static_cast<ReceiptContext*>(packet->userData);
    if (context == nullptr) return;
    // Cleared first, so any further call for the same packet stops at the null check above.
    packet->userData = nullptr;
    // Acknowledged while the connection stands; a dropped connection
    // (ours: data cleared first; ENet's: no longer connected) loses it.
    bool connected = context->peer->data != nullptr &&
                     (context->peer->state == ENET_PEER_STATE_CONNECTED ||
                      context->peer->state == ENET_PEER_STATE_DISCONNECT_LATER);
    // The callback owns the context: it reports through the owning RakPeer, then deletes it.
    context->owner->receiptDone(*context, connected);
    delete context;
}

// Counts entries in connected_, which holds only connections that finished their handshake.
unsigned short RakPeer::NumberOfConnections() const {
    std::lock_guard lock(hostMutex_);
    return static_cast<unsigned short>(connected_.size());
}

ConnectionAttemptResult RakPeer::Connect(const char* host, unsigned short remotePort,
                                         const char* passwordData, int passwordDataLength,
                                         PublicKey* publicKey, unsigned connectionSocketIndex,
                                         unsigned sendConnectionAttemptCount,
                                         unsigned timeBetweenSendConnectionAttemptsMS,
                                         TimeMS /*timeoutTime*/) {
    // Only socket 0, no public key, no password and at least one attempt are supported;
    // timeoutTime is ignored.
    if (!active_.load() || host == nullptr || remotePort == 0 || connectionSocketIndex != 0 ||
        publicKey != nullptr || (passwordData != nullptr && passwordDataLength > 0) ||
        sendConnectionAttemptCount == 0) {
        return INVALID_PARAMETER;
    }
    SystemAddress target;
    // Resolution runs before hostMutex_ is taken, so a slow name lookup does not hold the host
    // lock.
    if (!target.FromStringExplicitPort(host, remotePort)) return CANNOT_RESOLVE_DOMAIN_NAME;

    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return INVALID_PARAMETER;
    // Entries still closing do not block a new attempt. An incoming handshake from the same
    // address does not block one either; only an outgoing attempt in progress does.
    for (auto& entry : connections_) {
        if (entry->address != target || entry->state == State::kClosing) continue;
        if (entry->state == State::kConnected) return ALREADY_CONNECTED_TO_ENDPOINT;
        if (!entry->incoming) return CONNECTION_ATTEMPT_ALREADY_IN_PROGRESS;
    }
    ENetAddress address = toEnetAddress(target);
    ENetPeer* peer = enet_host_connect(host_, &address, kChannelCount, 0);
    if (peer == nullptr) return INVALID_PARAMETER;
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    Time now = GetTime();
    connection->lastHeard = now;
    // Widened to 64 bits before multiplying; for example 6 attempts every 1000 ms give a deadline
    // 6000 ms from now.
    connection->deadline =
        now + Time{sendConnectionAttemptCount} * Time{timeBetweenSendConnectionAttemptsMS};
    // The ENet peer points back at its Connection; receiptFreed reads this pointer to tell a live
    // connection from a dropped one.
    peer->data = connection.get();
    configurePeerLocked(peer);
    // connections_ owns the Connection; the raw pointer in peer->data stays valid because moving
    // the unique_ptr does not move the object.
    connections_.push_back(std::move(connection));
    // Flushing sends the connect command now rather than at the next service of the host.
    enet_host_flush(host_);
    return CONNECTION_ATTEMPT_STARTED;
}

void RakPeer::CloseConnection(const AddressOrGUID target, bool sendDisconnectionNotification,
                              unsigned char, PacketPriority) {
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return;
    Connection* connection = findLocked(target);
    if (connection == nullptr || connection->state == State::kClosing) return;
    // A connection not yet through its handshake is dropped without a kClosed event, since
    // plug-ins never saw it open.
    if (connection->state != State::kConnected) {
        // An attempt still in its handshake is abandoned without notice.
        removeLocked(*connection);
        return;
    }
    // Leaving connected_ first hides the connection from Send, broadcasts and GetConnectionList at
    // once. Plug-ins hear of the close through OnClosedConnection on a later Receive.
    connected_.erase(connection->guid.g);
    queue_.push(Event{Event::Kind::kClosed, nullptr, connection->address, connection->guid, false,
                      LCR_CLOSED_BY_USER});
    if (sendDisconnectionNotification) {
        // disconnect_later lets queued reliable data go out before the notice; the entry stays as
        // kClosing until kCloseGraceMs has passed.
        enet_peer_disconnect_later(connection->peer, kDisconnectNotice);
        connection->state = State::kClosing;
        connection->deadline = GetTime() + kCloseGraceMs;
        enet_host_flush(host_);
    } else {
        connection->state = State::kClosing;
        removeLocked(*connection);
    }
}

ConnectionState RakPeer::GetConnectionState(const AddressOrGUID systemIdentifier) {
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return IS_NOT_CONNECTED;
    Connection* connection = findLocked(systemIdentifier);
    if (connection == nullptr) return IS_NOT_CONNECTED;
    switch (connection->state) {
        // kTransport, awaiting the transport handshake, maps to IS_PENDING; kAwaitHello maps to
        // IS_CONNECTING.
        case State::kTransport:
            return IS_PENDING;
        case State::kAwaitHello:
            return IS_CONNECTING;
        case State::kConnected:
            return IS_CONNECTED;
        case State::kClosing:
            return IS_DISCONNECTING;
    }
    // Reached only for a state value outside the enum.
    return IS_NOT_CONNECTED;
}

std::uint32_t RakPeer::Send(const char* data, const int length, PacketPriority,
                            PacketReliability reliability, char orderingChannel,
                            const AddressOrGUID systemIdentifier, bool broadcast,
                            std::uint32_t forceReceiptNumber) {
    // Returns 0 for failure, so a valid receipt is never 0. Only ordering channel 0 and messages
    // up to kMaximumMessageSize are accepted.
    if (!active_.load() || data == nullptr || length <= 0 ||
        static_cast<std::size_t>(length) > kMaximumMessageSize || orderingChannel != 0 ||
        reliability >= NUMBER_OF_RELIABILITIES) {
        return 0;
    }
    std::uint32_t receipt = forceReceiptNumber;
    while (receipt == 0) receipt = nextReceipt_.fetch_add(1);
    bool unreliable = reliability == UNRELIABLE || reliability == UNRELIABLE_SEQUENCED ||
                      reliability == UNRELIABLE_WITH_ACK_RECEIPT;
    // Unreliable messages are never acknowledged, so only the reliable kinds
    // report their receipt.
    bool withReceipt = reliability == RELIABLE_WITH_ACK_RECEIPT ||
                       reliability == RELIABLE_ORDERED_WITH_ACK_RECEIPT;

    // A message to our own GUID comes straight back through Receive.
    if (!broadcast && systemIdentifier.rakNetGuid == myGuid_) {
        // Delivered through the queue without the host lock or ENet. No receipt message is
        // produced for it, even for a receipt reliability.
        Packet* packet = newPacket(static_cast<std::size_t>(length));
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        packet->guid = myGuid_;
        packet->systemAddress = SystemAddress("127.0.0.1", GetMyBoundAddress(0).port);
        packet->wasGeneratedLocally = true;
        queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0});
        return receipt;
    }

    // Taken before waiting for the lock, so time spent blocked on hostMutex_ counts toward the
    // stale check below.
    Time queuedAt = GetTime();
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return 0;
    std::vector<Connection*> targets;
    if (broadcast) {
        // For a broadcast, systemIdentifier names the one system to skip; when it matches nothing,
        // every connected system is sent to.
        Connection* excluded = findLocked(systemIdentifier);
        for (auto& [guid, connection] : connected_) {
            if (connection != excluded) targets.push_back(connection);
        }
    } else {
        Connection* connection = findLocked(systemIdentifier);
        if (connection == nullptr || connection->state != State::kConnected) return 0;
        targets.push_back(connection);
    }
    // Unreliable data that waited longer than the unreliable time-out (for
    // the host lock, on a busy network thread) is stale: drop it.
    TimeMS staleAfter = unreliableTimeout_.load();
    // For example, with a 100 ms time-out and 150 ms spent waiting, nothing is sent, yet the
    // receipt is returned as for a sent message. A time-out of 0 turns the check off.
    if (unreliable && staleAfter != 0 && GetTime() - queuedAt > staleAfter) return receipt;

    for (Connection* connection : targets) {
        ENetPacket* packet = nullptr;
        enet_uint8 channel = kReliableChannel;
        if (unreliable) {
            // Unreliable frame: 1 tag byte + 4-byte per-connection sequence number + message, so a
            // 10-byte message becomes 15 bytes.
            packet = enet_packet_create(nullptr, static_cast<std::size_t>(length) + 5,
                                        ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
            if (packet == nullptr) continue;
            packet->data[0] = kSequenced;
            putU32(packet->data + 1, connection->nextSequence++);
            std::memcpy(packet->data + 5, data, static_cast<std::size_t>(length));
            channel = kSequencedChannel;
        } else {
            // Reliable frame: 1 tag byte + message, on the reliable channel.
            packet = enet_packet_create(nullptr, static_cast<std::size_t>(length) + 1,
                                        ENET_PACKET_FLAG_RELIABLE);
            if (packet == nullptr) continue;
            packet->data[0] = kReliable;
            std::memcpy(packet->data + 1, data, static_cast<std::size_t>(length));
            if (withReceipt) {
                // Only the receipt kinds get a context, so only they produce ID_SND_RECEIPT_ACKED
                // or ID_SND_RECEIPT_LOSS.
                packet->userData = new ReceiptContext{this, connection->peer, receipt,
                                                      connection->guid, connection->address};
                packet->freeCallback = receiptFreed;
            }
        }
        if (enet_peer_send(connection->peer, channel, packet) != 0) {
            // The context is deleted and the callback unhooked before destroying, so a message
            // ENet never queued is not reported as lost. A unicast failure returns 0; a broadcast
            // goes on to the remaining targets.
            delete static_cast<ReceiptContext*>(packet->userData);
            packet->userData = nullptr;
            packet->freeCallback = nullptr;
            enet_packet_destroy(packet);
            if (!broadcast) return 0;
        }
    }
    enet_host_flush(host_);
    if (!unreliable && quietWait_.load()) wake();
    return receipt;
}

Packet* RakPeer::Receive() {
    if (!active_.load()) return nullptr;
    // Records when Receive was last called, on the real clock.
    lastReceiveCallNs_.store(realNowNs(), std::memory_order_relaxed);
    if (!plugins_.empty()) {
        // Iterates over a copy so a plug-in that attaches or detaches during Update does not
        // invalidate the loop.
        for (PluginInterface2* plugin : std::vector(plugins_)) plugin->Update();
    }
    bool serviced = false;
    for (;;) {
        Event event;
        if (!queue_.pop(event)) {
            // Read the socket here too, once per call and only when nothing
            // is waiting: a caller that polls Receive then gets its data
            // without waiting for the network thread to wake up.
            if (serviced) return nullptr;
            // Ensures the socket is read at most once per call, so Receive never loops waiting on
            // the network.
            serviced = true;
            // One event is enough to return; ENet keeps the rest for the next
            // call, and acknowledgements leave with the caller's next send or
            // service.
            std::unique_lock lock(hostMutex_, std::try_to_lock);
            // Flushes only when that service found no event, sending what is queued on the host.
            if (lock.owns_lock() && host_ != nullptr && serviceLocked(1) == 0) {
                enet_host_flush(host_);
            }
            continue;
        }
        // A fresh copy per event, for the same reason as the Update loop.
        std::vector<PluginInterface2*> plugins(plugins_);
        switch (event.kind) {
            case Event::Kind::kNewConnection:
                for (PluginInterface2* plugin : plugins) {
                    plugin->OnNewConnection(event.address, event.guid, event.incoming);
                }
                break;
            case Event::Kind::kClosed:
                for (PluginInterface2* plugin : plugins) {
                    plugin->OnClosedConnection(event.address, event.guid,
                                               static_cast<PI2_LostConnectionReason>(event.reason));
                }
                break;
            case Event::Kind::kFailed:
                for (PluginInterface2* plugin : plugins) {
                    plugin->OnFailedConnectionAttempt(
                        event.packet, static_cast<PI2_FailedConnectionAttemptReason>(event.reason));
                }
                break;
            case Event::Kind::kPacket:
                break;
        }
        // Connection events without a packet end after their callback. A failed attempt that
        // carries a packet is also offered to OnReceive.
        if (event.packet == nullptr) continue;
        bool taken = false;
        for (PluginInterface2* plugin : plugins) {
            PluginReceiveResult result = plugin->OnReceive(event.packet);
            // The first plug-in that stops the chain decides: DEALLOCATE frees the packet here,
            // while STOP leaves it to that plug-in, which must free it later.
            if (result == RR_STOP_PROCESSING_AND_DEALLOCATE) {
                freePacket(event.packet);
                taken = true;
                break;
            }
            if (result == RR_STOP_PROCESSING) {
                taken = true;
                break;
            }
        }
        // A packet no plug-in took goes to the caller, who must give it back with
        // DeallocatePacket.
        if (!taken) return event.packet;
    }
}

void RakPeer::PushBackPacket(Packet* packet, bool pushAtHead) {
    if (packet == nullptr) return;
    // The packet passes through the plug-in chain again on a later Receive; pushAtHead puts it
    // before events already waiting.
    queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0}, pushAtHead);
}

void RakPeer::AttachPlugin(PluginInterface2* plugin) {
    // Null and duplicate plug-ins are ignored, so each plug-in gets its callbacks once per event.
    if (plugin == nullptr ||
        std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) {
        return;
    }
    plugins_.push_back(plugin);
    // The peer pointer is set before OnAttach so OnAttach can already use it; a plug-in attached
    // after start-up also gets OnRakPeerStartup at once.
    plugin->SetRakPeerInterface(this);
    plugin->OnAttach();
    if (active_.load()) plugin->OnRakPeerStartup();
}

void RakPeer::DetachPlugin(PluginInterface2* plugin) {
    auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
    if (it == plugins_.end()) return;
    plugins_.erase(it);
    // OnDetach runs while the peer pointer is still set, then the pointer is cleared.
    plugin->OnDetach();
    plugin->SetRakPeerInterface(nullptr);
}

int RakPeer::GetLastPing(const AddressOrGUID systemIdentifier) const {
    std::lock_guard lock(hostMutex_);
    Connection* connection = findLocked(systemIdentifier);
    if (connection == nullptr || connection->state != State::kConnected) return -1;
    // -1 for a system that is unknown or not yet connected. The round-trip time comes from ENet;
    // lastPing is used only when no ENet peer is attached.
    return connection->peer != nullptr ? static_cast<int>(connection->peer->roundTripTime)
                                       : connection->lastPing;
}

SystemAddress RakPeer::GetMyBoundAddress(const int socketIndex) {
    std::lock_guard lock(hostMutex_);
    // Only socket 0 exists; before start-up or after shutdown the address is unassigned.
    if (host_ == nullptr || socketIndex != 0) return UNASSIGNED_SYSTEM_ADDRESS;
    return boundAddress_;
}

const RakNetGUID& RakPeer::GetGuidFromSystemAddress(const SystemAddress input) const {
    std::lock_guard lock(hostMutex_);
    // The unassigned address asks for our own GUID. Any other address matches only a fully
    // connected entry.
    if (input == UNASSIGNED_SYSTEM_ADDRESS) return myGuid_;
    for (auto& entry : connections_) {
        if (entry->state == State::kConnected && entry->address == input) return entry->guid;
    }
    return UNASSIGNED_RAKNET_GUID;
}

SystemAddress RakPeer::GetSystemAddressFromGuid(const RakNetGUID input) const {
    std::lock_guard lock(hostMutex_);
    Connection* connection = findConnectedLocked(input);
    return connection != nullptr ? connection->address : UNASSIGNED_SYSTEM_ADDRESS;
}

SystemAddress RakPeer::GetExternalID(const SystemAddress target) const {
    std::lock_guard lock(hostMutex_);
    for (auto& entry : connections_) {
        if (entry->state == State::kConnected &&
            (target == UNASSIGNED_SYSTEM_ADDRESS || entry->address == target)) {
            return entry->externalAddress;
        }
    }
    return UNASSIGNED_SYSTEM_ADDRESS;
}

bool RakPeer::GetConnectionList(SystemAddress* remoteSystems,
                                unsigned short* numberOfSystems) const {
    if (numberOfSystems == nullptr) return false;
    std::lock_guard lock(hostMutex_);
    unsigned short count = 0;
    for (auto& [guid, connection] : connected_) {
        // With null remoteSystems only the count is returned. Otherwise at most *numberOfSystems
        // are written: 3 connections and room for 2 write 2 and report 2.
        if (remoteSystems != nullptr && count >= *numberOfSystems) break;
        if (remoteSystems != nullptr) remoteSystems[count] = connection->address;
        ++count;
    }
    *numberOfSystems = count;
    return true;
}

RakNetSocket2* RakPeer::GetSocket(const SystemAddress target) {
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return nullptr;
    // One socket serves every connection. A known address in any state, closing included, returns
    // it.
    if (target == UNASSIGNED_SYSTEM_ADDRESS) return socket_.get();
    for (auto& entry : connections_) {
        if (entry->address == target) return socket_.get();
    }
    return nullptr;
}

}  // namespace internal

void SetLogHandler(LogHandler handler) {
    // Passing nullptr restores logging to stderr.
    logHandler.store(handler);
}

void WSAStartupSingleton::AddRef() {
    std::lock_guard lock(startupMutex);
    if (startupCount++ == 0) enet_initialize();
}

void WSAStartupSingleton::Deref() {
    std::lock_guard lock(startupMutex);
    // An extra Deref at count 0 is ignored instead of going negative.
    if (startupCount > 0 && --startupCount == 0) enet_deinitialize();
}

RakPeerInterface* RakPeerInterface::GetInstance() {
    // Each instance must be released with DestroyInstance.
    return new internal::RakPeer;
}

void RakPeerInterface::DestroyInstance(RakPeerInterface* instance) {
    delete instance;
}

}  // namespace RakNet
