// The ENet host and the network thread that services it.
//
// Startup creates the host on the one bound socket (maxConnections plus
// kSpareSlots ENet slots, two channels) with the intercept hook
// (RakPeerOffline.cpp), then starts the thread. Each cycle of the thread
// waits on the socket and the wake-up descriptor at most kUpdateIntervalMs
// while a connection has something under way, else kQuietUpdateIntervalMs
// (kPollingUpdateIntervalMs while the application polls Receive), reads a
// bounded number of ENet's events under the host lock, runs the
// timers (RakPeerTimers.cpp), flushes, and calls the user's update
// callback. The thread leaves the socket alone while the queue to Receive is
// full, and while the application polls Receive, which then reads the socket
// itself, unless arrival hooks are installed (RakPeerHost.h): it then reads
// what arrives and calls them. Shutdown stops the thread first, then sends the disconnection
// notices, waits for them at most blockDuration ms on the real clock,
// destroys the host and drops the packets not yet received.
//
// The intercept hook has no argument of its own, so servicingPeer names the
// peer whose host this thread is servicing for the length of each call into
// ENet.
//
// RNS2_Berkley, the socket that GetSocket hands out, is the host's own socket.

#include "platform/raknet/RakPeerHost.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeer.h"

namespace RakNet {
namespace internal {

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

// The arrival hooks (RakPeerHost.h); the count is read without the lock.
std::mutex arrivalHookMutex;
std::vector<std::pair<ArrivalHook, void*>> arrivalHooks;
std::atomic<std::size_t> arrivalHookCount{0};

int interceptHook(ENetHost* host, ENetEvent* /*event*/) {
    return servicingPeer != nullptr ? servicingPeer->intercept(host) : 0;
}

}  // namespace

void callArrivalHooks() {
    if (arrivalHookCount.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard lock(arrivalHookMutex);
    for (const auto& [hook, data] : arrivalHooks) hook(data);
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
    int nextUpdateMs = kUpdateIntervalMs;
    while (!stop_.load()) {
        bool full = queue_.full();
        // While the application polls Receive, Receive reads the socket and
        // this thread only keeps the time-outs: two threads taking turns at
        // the socket would make each wait for the other.
        std::int64_t sinceReceive =
            realNowNs() - lastReceiveCallNs_.load(std::memory_order_relaxed);
        bool applicationPolls = sinceReceive < kApplicationPollingNs;
        // An application woken by the arrival hooks waits between its Receive
        // calls: data must not wait for its next call.
        bool wakeApplication = arrivalHookCount.load(std::memory_order_relaxed) != 0;
        bool readSocket = !full && (!applicationPolls || wakeApplication);
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {host_->socket, POLLIN, 0}};
        const int waitMs = applicationPolls ? kPollingUpdateIntervalMs : nextUpdateMs;
        quietWait_.store(waitMs > kUpdateIntervalMs);
        ::poll(fds, readSocket ? 2 : 1, waitMs);
        quietWait_.store(false);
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
            nextUpdateMs = hasTimedWorkLocked() ? kUpdateIntervalMs : quietUpdateIntervalLocked();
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

bool RakPeer::hasTimedWorkLocked() const {
    for (const auto& entry : connections_) {
        if (entry->state != State::kConnected) return true;
    }
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        const ENetPeer& peer = host_->peers[i];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED) continue;
        // A handshake, a retransmission or an acknowledgement to wait for.
        if (peer.state != ENET_PEER_STATE_CONNECTED ||
            !enet_list_empty(&peer.sentReliableCommands) ||
            !enet_list_empty(&peer.sentUnreliableCommands) ||
            !enet_list_empty(&peer.outgoingCommands)) {
            return true;
        }
    }
    return false;
}

int RakPeer::quietUpdateIntervalLocked() const {
    // Several cycles within the shortest ping interval (configurePeerLocked),
    // so that keep-alives leave on time.
    return static_cast<int>(
        std::clamp<TimeMS>(timeout_ / 8, kUpdateIntervalMs, kQuietUpdateIntervalMs));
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

void RakPeer::wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace internal

void AddArrivalHook(ArrivalHook hook, void* data) {
    std::lock_guard lock(internal::arrivalHookMutex);
    internal::arrivalHooks.emplace_back(hook, data);
    internal::arrivalHookCount.store(internal::arrivalHooks.size());
}

void RemoveArrivalHook(ArrivalHook hook, void* data) {
    std::lock_guard lock(internal::arrivalHookMutex);
    auto& hooks = internal::arrivalHooks;
    hooks.erase(std::remove(hooks.begin(), hooks.end(), std::make_pair(hook, data)), hooks.end());
    internal::arrivalHookCount.store(hooks.size());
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

}  // namespace RakNet
