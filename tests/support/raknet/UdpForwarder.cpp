#include "tests/support/raknet/UdpForwarder.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/RakNetTime.h"

namespace raknet_test {
namespace {

// Held datagrams go out on the real clock, so reordering also works under a
// manual clock.
constexpr auto kHoldLimit = std::chrono::milliseconds(20);

int openSocket(std::uint32_t ip, unsigned short* port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

UdpForwarder::UdpForwarder(ForwarderOptions options, const char* host)
    : options_(options), random_(options.seed) {
    RakNet::SystemAddress parsed;
    if (!parsed.FromString(host) || !parsed.IsLoopback()) {
        throw std::runtime_error("UdpForwarder binds loopback addresses only");
    }
    hostIp_ = parsed.ip;
    pingPeer_ = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor descriptor(0, host);
    if (pingPeer_->Startup(1, &descriptor, 1) != RakNet::RAKNET_STARTED) {
        RakNet::RakPeerInterface::DestroyInstance(pingPeer_);
        throw std::runtime_error("UdpForwarder: cannot start its ping peer");
    }
    serverAddress_ = pingPeer_->GetMyBoundAddress();
    thread_ = std::thread([this] { run(); });
}

UdpForwarder::~UdpForwarder() {
    stop_.store(true);
    thread_.join();
    for (auto& forwarding : forwardings_) ::close(forwarding->fd);
    RakNet::RakPeerInterface::DestroyInstance(pingPeer_);
}

UdpForwarder::Result UdpForwarder::StartForwarding(const RakNet::SystemAddress& source,
                                                   const RakNet::SystemAddress& target,
                                                   RakNet::TimeMS timeoutOnNoDataMs,
                                                   unsigned short* forwardingPort) {
    std::lock_guard lock(mutex_);
    if (forwardings_.size() >= options_.maxForwardings) return Result::kAllBusy;
    auto forwarding = std::make_unique<Forwarding>();
    forwarding->fd = openSocket(hostIp_, &forwarding->port);
    if (forwarding->fd < 0) return Result::kFailed;
    forwarding->source = source;
    forwarding->target = target;
    forwarding->timeoutMs = timeoutOnNoDataMs;
    forwarding->lastData = RakNet::GetTime();
    if (forwardingPort != nullptr) *forwardingPort = forwarding->port;
    forwardings_.push_back(std::move(forwarding));
    return Result::kOk;
}

std::size_t UdpForwarder::GetForwardingCount() const {
    std::lock_guard lock(mutex_);
    return forwardings_.size();
}

void UdpForwarder::sendTo(int fd, const RakNet::SystemAddress& to, const unsigned char* data,
                          std::size_t length) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = to.ip;
    address.sin_port = htons(to.port);
    ::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    forwarded_.fetch_add(1);
}

void UdpForwarder::relay(Forwarding& forwarding, RakNet::Time now) {
    unsigned char buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t received = ::recvfrom(forwarding.fd, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) return;
        RakNet::SystemAddress sender;
        sender.ip = from.sin_addr.s_addr;
        sender.port = ntohs(from.sin_port);
        int direction = 0;
        RakNet::SystemAddress to;
        if (sender == forwarding.source) {
            to = forwarding.target;
        } else if (sender == forwarding.target) {
            to = forwarding.source;
            direction = 1;
        } else {
            continue;  // not a party of this forwarding
        }
        forwarding.lastData = now;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(random_) < options_.lossRate) {
            dropped_.fetch_add(1);
            continue;
        }
        Held& held = forwarding.held[direction];
        if (!held.present && chance(random_) < options_.reorderRate) {
            held.bytes.assign(buffer, buffer + received);
            held.to = to;
            held.since = std::chrono::steady_clock::now();
            held.present = true;
            continue;
        }
        sendTo(forwarding.fd, to, buffer, static_cast<std::size_t>(received));
        if (held.present) {
            sendTo(forwarding.fd, held.to, held.bytes.data(), held.bytes.size());
            held.present = false;
        }
    }
}

void UdpForwarder::run() {
    while (!stop_.load()) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex_);
            for (auto& forwarding : forwardings_) fds.push_back({forwarding->fd, POLLIN, 0});
        }
        if (fds.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            ::poll(fds.data(), fds.size(), 2);
        }
        RakNet::Time now = RakNet::GetTime();
        auto realNow = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        for (auto& forwarding : forwardings_) {
            relay(*forwarding, now);
            for (Held& held : forwarding->held) {
                // A held datagram that nothing followed goes out late.
                if (held.present && realNow - held.since >= kHoldLimit) {
                    sendTo(forwarding->fd, held.to, held.bytes.data(), held.bytes.size());
                    held.present = false;
                }
            }
        }
        std::erase_if(forwardings_, [&](const std::unique_ptr<Forwarding>& forwarding) {
            if (now - forwarding->lastData < forwarding->timeoutMs) return false;
            ::close(forwarding->fd);
            return true;
        });
    }
}

}  // namespace raknet_test
