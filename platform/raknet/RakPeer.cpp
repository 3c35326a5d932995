// The peer over ENet (see RakPeer.h).

#include "platform/raknet/RakPeer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <enet/protocol.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/PluginInterface2.h"

namespace RakNet {
namespace {

std::atomic<LogHandler> logHandler{nullptr};

std::mutex startupMutex;
int startupCount = 0;

}  // namespace

namespace internal {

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

std::int64_t realNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

std::uint64_t randomGuid() {
    std::random_device device;
    std::uint64_t value = UNASSIGNED_RAKNET_GUID.g;
    while (value == UNASSIGNED_RAKNET_GUID.g || value == 0) {
        value = (std::uint64_t{device()} << 32) | device();
    }
    return value;
}

thread_local RakPeer* servicingPeer = nullptr;

int interceptHook(ENetHost* host, ENetEvent* /*event*/) {
    return servicingPeer != nullptr ? servicingPeer->intercept(host) : 0;
}

}  // namespace

void receiptFreed(ENetPacket* packet) {
    auto* context = static_cast<ReceiptContext*>(packet->userData);
    if (context == nullptr) return;
    packet->userData = nullptr;
    // Acknowledged while the connection stands; a dropped connection
    // (ours: data cleared first; ENet's: no longer connected) loses it.
    bool connected = context->peer->data != nullptr &&
                     (context->peer->state == ENET_PEER_STATE_CONNECTED ||
                      context->peer->state == ENET_PEER_STATE_DISCONNECT_LATER);
    context->owner->receiptDone(*context, connected);
    delete context;
}

StartupResult RakPeer::Startup(unsigned int maxConnections, SocketDescriptor* socketDescriptors,
                               unsigned socketDescriptorCount, const RakNetGUID& guid, int) {
    if (active_.load()) return RAKNET_ALREADY_STARTED;
    if (maxConnections == 0 || maxConnections > 4000) return INVALID_MAX_CONNECTIONS;
    if (socketDescriptors == nullptr || socketDescriptorCount != 1) {
        return INVALID_SOCKET_DESCRIPTORS;
    }
    const SocketDescriptor& descriptor = socketDescriptors[0];
    if (descriptor.socketFamily != AF_INET) return SOCKET_FAMILY_NOT_SUPPORTED;

    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = descriptor.port;
    if (descriptor.hostAddress[0] != '\0') {
        SystemAddress parsed;
        if (!parsed.FromString(descriptor.hostAddress) ||
            std::strchr(descriptor.hostAddress, '|') != nullptr) {
            return SOCKET_FAILED_TO_BIND;
        }
        address.host = parsed.ip;
    }

    ENetHost* host = enet_host_create(&address, maxConnections + kSpareSlots, kChannelCount, 0, 0);
    if (host == nullptr) {
        // Find out why: ENet does not keep the bind error.
        int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in probeAddress{};
        probeAddress.sin_family = AF_INET;
        probeAddress.sin_addr.s_addr = address.host;
        probeAddress.sin_port = htons(address.port);
        int result = probe >= 0 ? ::bind(probe, reinterpret_cast<sockaddr*>(&probeAddress),
                                         sizeof probeAddress)
                                : -1;
        int error = errno;
        if (probe >= 0) ::close(probe);
        if (result != 0 && error == EADDRINUSE) return SOCKET_PORT_ALREADY_IN_USE;
        return SOCKET_FAILED_TO_BIND;
    }
    host->intercept = interceptHook;
    host->maximumPacketSize = kMaximumMessageSize + 16;

    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);

    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        enet_host_destroy(host);
        return STARTUP_OTHER_FAILURE;
    }

    {
        std::lock_guard lock(hostMutex_);
        host_ = host;
        socket_ = std::make_unique<RNS2_Berkley>(host->socket);
        boundAddress_ = toSystemAddress(bound);
        maxConnections_ = maxConnections;
        malformedCount_ = 0;
        refusedHandshakes_ = 0;
        halfOpen_.assign(host->peerCount, HalfOpenMark{});
        expected_.clear();
    }
    myGuid_ = RakNetGUID(guid == UNASSIGNED_RAKNET_GUID ? randomGuid() : guid.g);
    stop_.store(false);
    active_.store(true);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        active_.store(false);
        std::lock_guard lock(hostMutex_);
        enet_host_destroy(host_);
        host_ = nullptr;
        ::close(wakeFd_);
        wakeFd_ = -1;
        return FAILED_TO_CREATE_NETWORK_THREAD;
    }
    for (PluginInterface2* plugin : plugins_) plugin->OnRakPeerStartup();
    return RAKNET_STARTED;
}

void RakPeer::run() {
    while (!stop_.load()) {
        bool full = queue_.full();
        // While the application polls Receive, Receive reads the socket and
        // this thread only keeps the time-outs: two threads taking turns at
        // the socket would make each wait for the other.
        std::int64_t sinceReceive =
            realNowNs() - lastReceiveCallNs_.load(std::memory_order_relaxed);
        bool applicationPolls = sinceReceive < kApplicationPollingNs;
        bool readSocket = !full && !applicationPolls;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {host_->socket, POLLIN, 0}};
        ::poll(fds, readSocket ? 2 : 1,
               applicationPolls ? kPollingUpdateIntervalMs : kUpdateIntervalMs);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
        }
        if (stop_.load()) break;
        {
            std::lock_guard lock(hostMutex_);
            // Bounded so that a flood cannot keep the timers from running.
            if (readSocket) serviceLocked(4096);
            checkTimersLocked(GetTime());
            enet_host_flush(host_);
        }
        void (*callback)(RakPeerInterface*, void*) = nullptr;
        void* data = nullptr;
        {
            std::lock_guard lock(updateCallbackMutex_);
            callback = userUpdate_;
            data = userUpdateData_;
        }
        if (callback != nullptr) callback(this, data);
    }
}

int RakPeer::serviceLocked(int maxEvents) {
    servicingPeer = this;
    ENetEvent event;
    int handled = 0;
    while (handled < maxEvents && !queue_.full()) {
        int result = enet_host_service(host_, &event, 0);
        if (result <= 0) break;
        handleEventLocked(event);
        ++handled;
    }
    servicingPeer = nullptr;
    return handled;
}

void RakPeer::Shutdown(unsigned int blockDuration, unsigned char, PacketPriority) {
    if (!active_.load()) return;
    stop_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();

    std::vector<std::pair<SystemAddress, RakNetGUID>> closed;
    {
        std::lock_guard lock(hostMutex_);
        for (auto& entry : connections_) {
            if (entry->state == State::kConnected && entry->peer != nullptr) {
                closed.emplace_back(entry->address, entry->guid);
                enet_peer_disconnect_later(entry->peer, kDisconnectNotice);
            } else if (entry->peer != nullptr) {
                enet_peer_reset(entry->peer);
                entry->peer->data = nullptr;
                entry->peer = nullptr;
            }
        }
        // Give the notices time to be acknowledged, on the real clock.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(blockDuration);
        servicingPeer = this;
        while (!closed.empty() && std::chrono::steady_clock::now() < until) {
            bool anyOpen = false;
            for (std::size_t i = 0; i < host_->peerCount; ++i) {
                if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) anyOpen = true;
            }
            if (!anyOpen) break;
            ENetEvent event;
            if (enet_host_service(host_, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
        servicingPeer = nullptr;
        for (std::size_t i = 0; i < host_->peerCount; ++i) {
            if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
                enet_peer_disconnect_now(&host_->peers[i], kDisconnectNotice);
            }
        }
        enet_host_flush(host_);
        enet_host_destroy(host_);
        host_ = nullptr;
        socket_.reset();
        connections_.clear();
        connected_.clear();
    }
    ::close(wakeFd_);
    wakeFd_ = -1;
    active_.store(false);
    queue_.clear();
    for (const auto& [address, guid] : closed) {
        for (PluginInterface2* plugin : std::vector(plugins_)) {
            plugin->OnClosedConnection(address, guid, LCR_CLOSED_BY_USER);
        }
    }
    for (PluginInterface2* plugin : std::vector(plugins_)) plugin->OnRakPeerShutdown();
}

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
    if (!active_.load() || host == nullptr || remotePort == 0 || connectionSocketIndex != 0 ||
        publicKey != nullptr || (passwordData != nullptr && passwordDataLength > 0) ||
        sendConnectionAttemptCount == 0) {
        return INVALID_PARAMETER;
    }
    SystemAddress target;
    if (!target.FromStringExplicitPort(host, remotePort)) return CANNOT_RESOLVE_DOMAIN_NAME;

    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return INVALID_PARAMETER;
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
    connection->deadline =
        now + Time{sendConnectionAttemptCount} * Time{timeBetweenSendConnectionAttemptsMS};
    peer->data = connection.get();
    configurePeerLocked(peer);
    connections_.push_back(std::move(connection));
    enet_host_flush(host_);
    return CONNECTION_ATTEMPT_STARTED;
}

void RakPeer::CloseConnection(const AddressOrGUID target, bool sendDisconnectionNotification,
                              unsigned char, PacketPriority) {
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return;
    Connection* connection = findLocked(target);
    if (connection == nullptr || connection->state == State::kClosing) return;
    if (connection->state != State::kConnected) {
        // An attempt still in its handshake is abandoned without notice.
        removeLocked(*connection);
        return;
    }
    connected_.erase(connection->guid.g);
    queue_.push(Event{Event::Kind::kClosed, nullptr, connection->address, connection->guid, false,
                      LCR_CLOSED_BY_USER});
    if (sendDisconnectionNotification) {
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
        case State::kTransport:
            return IS_PENDING;
        case State::kAwaitHello:
            return IS_CONNECTING;
        case State::kConnected:
            return IS_CONNECTED;
        case State::kClosing:
            return IS_DISCONNECTING;
    }
    return IS_NOT_CONNECTED;
}

std::uint32_t RakPeer::Send(const char* data, const int length, PacketPriority,
                            PacketReliability reliability, char orderingChannel,
                            const AddressOrGUID systemIdentifier, bool broadcast,
                            std::uint32_t forceReceiptNumber) {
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
        Packet* packet = newPacket(static_cast<std::size_t>(length));
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        packet->guid = myGuid_;
        packet->systemAddress = SystemAddress("127.0.0.1", GetMyBoundAddress(0).port);
        packet->wasGeneratedLocally = true;
        queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0});
        return receipt;
    }

    Time queuedAt = GetTime();
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr) return 0;
    std::vector<Connection*> targets;
    if (broadcast) {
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
    if (unreliable && staleAfter != 0 && GetTime() - queuedAt > staleAfter) return receipt;

    for (Connection* connection : targets) {
        ENetPacket* packet = nullptr;
        enet_uint8 channel = kReliableChannel;
        if (unreliable) {
            packet = enet_packet_create(nullptr, static_cast<std::size_t>(length) + 5,
                                        ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
            if (packet == nullptr) continue;
            packet->data[0] = kSequenced;
            putU32(packet->data + 1, connection->nextSequence++);
            std::memcpy(packet->data + 5, data, static_cast<std::size_t>(length));
            channel = kSequencedChannel;
        } else {
            packet = enet_packet_create(nullptr, static_cast<std::size_t>(length) + 1,
                                        ENET_PACKET_FLAG_RELIABLE);
            if (packet == nullptr) continue;
            packet->data[0] = kReliable;
            std::memcpy(packet->data + 1, data, static_cast<std::size_t>(length));
            if (withReceipt) {
                packet->userData = new ReceiptContext{this, connection->peer, receipt,
                                                      connection->guid, connection->address};
                packet->freeCallback = receiptFreed;
            }
        }
        if (enet_peer_send(connection->peer, channel, packet) != 0) {
            delete static_cast<ReceiptContext*>(packet->userData);
            packet->userData = nullptr;
            packet->freeCallback = nullptr;
            enet_packet_destroy(packet);
            if (!broadcast) return 0;
        }
    }
    enet_host_flush(host_);
    return receipt;
}

Packet* RakPeer::Receive() {
    if (!active_.load()) return nullptr;
    lastReceiveCallNs_.store(realNowNs(), std::memory_order_relaxed);
    if (!plugins_.empty()) {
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
            serviced = true;
            // One event is enough to return; ENet keeps the rest for the next
            // call, and acknowledgements leave with the caller's next send or
            // service.
            std::unique_lock lock(hostMutex_, std::try_to_lock);
            if (lock.owns_lock() && host_ != nullptr && serviceLocked(1) == 0) {
                enet_host_flush(host_);
            }
            continue;
        }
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
        if (event.packet == nullptr) continue;
        bool taken = false;
        for (PluginInterface2* plugin : plugins) {
            PluginReceiveResult result = plugin->OnReceive(event.packet);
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
        if (!taken) return event.packet;
    }
}

void RakPeer::PushBackPacket(Packet* packet, bool pushAtHead) {
    if (packet == nullptr) return;
    queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0}, pushAtHead);
}

void RakPeer::AttachPlugin(PluginInterface2* plugin) {
    if (plugin == nullptr ||
        std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) {
        return;
    }
    plugins_.push_back(plugin);
    plugin->SetRakPeerInterface(this);
    plugin->OnAttach();
    if (active_.load()) plugin->OnRakPeerStartup();
}

void RakPeer::DetachPlugin(PluginInterface2* plugin) {
    auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
    if (it == plugins_.end()) return;
    plugins_.erase(it);
    plugin->OnDetach();
    plugin->SetRakPeerInterface(nullptr);
}

int RakPeer::GetLastPing(const AddressOrGUID systemIdentifier) const {
    std::lock_guard lock(hostMutex_);
    Connection* connection = findLocked(systemIdentifier);
    if (connection == nullptr || connection->state != State::kConnected) return -1;
    return connection->peer != nullptr ? static_cast<int>(connection->peer->roundTripTime)
                                       : connection->lastPing;
}

SystemAddress RakPeer::GetMyBoundAddress(const int socketIndex) {
    std::lock_guard lock(hostMutex_);
    if (host_ == nullptr || socketIndex != 0) return UNASSIGNED_SYSTEM_ADDRESS;
    return boundAddress_;
}

const RakNetGUID& RakPeer::GetGuidFromSystemAddress(const SystemAddress input) const {
    std::lock_guard lock(hostMutex_);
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
    if (target == UNASSIGNED_SYSTEM_ADDRESS) return socket_.get();
    for (auto& entry : connections_) {
        if (entry->address == target) return socket_.get();
    }
    return nullptr;
}

void RakPeer::wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace internal

void SetLogHandler(LogHandler handler) {
    logHandler.store(handler);
}

void WSAStartupSingleton::AddRef() {
    std::lock_guard lock(startupMutex);
    if (startupCount++ == 0) enet_initialize();
}

void WSAStartupSingleton::Deref() {
    std::lock_guard lock(startupMutex);
    if (startupCount > 0 && --startupCount == 0) enet_deinitialize();
}

int RNS2_Berkley::Send(RNS2_SendParameters* sendParameters, const char*, unsigned int) {
    if (sendParameters == nullptr || sendParameters->data == nullptr ||
        sendParameters->length < 0) {
        return -1;
    }
    if (sendParameters->ttl > 0) {
        int ttl = sendParameters->ttl;
        ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = sendParameters->systemAddress.ip;
    to.sin_port = htons(sendParameters->systemAddress.port);
    return static_cast<int>(::sendto(fd_, sendParameters->data,
                                     static_cast<std::size_t>(sendParameters->length), MSG_NOSIGNAL,
                                     reinterpret_cast<sockaddr*>(&to), sizeof to));
}

int RNS2_Berkley::SetDoNotFragment(int opt) {
    int value = opt != 0 ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &value, sizeof value);
}

RakPeerInterface* RakPeerInterface::GetInstance() {
    return new internal::RakPeer;
}

void RakPeerInterface::DestroyInstance(RakPeerInterface* instance) {
    delete instance;
}

}  // namespace RakNet
