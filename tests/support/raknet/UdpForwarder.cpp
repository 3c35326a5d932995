/*
 * Runs the test forwarder. A background thread polls one nonblocking loopback UDP socket per
 * forwarding and routes each datagram from the source or target into the queue for the other
 * direction. It then sends whatever has fallen due. StartForwarding, Cut and the count getters run
 * on the caller's thread and share forwardings_, cutUntilMs_ and closed_ with run() under mutex_.
 * Delays use steady-clock milliseconds since construction, while idle time-outs use the layer's
 * clock, so a manual clock can expire a forwarding without slowing its traffic. A closing
 * forwarding folds its counts into closed_, so the totals outlive it.
 */
#include "tests/support/raknet/UdpForwarder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/RakNetTime.h"

namespace raknet_test {
namespace {

// The longest the loop sleeps: new forwardings, the stop request and the
// no-data time-outs (on a clock that may be manual) are seen this soon.
constexpr std::uint64_t kIdleWaitMs = 2;

// Binds to ip on port 0 so the system picks a free port, reports that port and returns -1 on
// failure. The socket is nonblocking so receive() can read until nothing is left.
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

// The address's ip is used as stored while its port goes through htons, matching how receive()
// fills a SystemAddress from sockaddr_in.
void sendTo(int fd, const RakNet::SystemAddress& to, const std::vector<unsigned char>& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = to.ip;
    address.sin_port = htons(to.port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
}

// Delivered datagrams count as forwarded, lost and overflowed ones both count as dropped, and cut
// ones are counted on their own.
void add(ForwarderCounts& into, const relay::ImpairmentCounts& counts) {
    into.forwarded += counts.delivered;
    into.dropped += counts.lost + counts.overflowed;
    into.cut += counts.cut;
}

}  // namespace

UdpForwarder::UdpForwarder(ForwarderOptions options, const char* host)
    : options_(options), start_(std::chrono::steady_clock::now()) {
    RakNet::SystemAddress parsed;
    if (!parsed.FromString(host) || !parsed.IsLoopback()) {
        throw std::runtime_error("UdpForwarder binds loopback addresses only");
    }
    hostIp_ = parsed.ip;
    pingPeer_ = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor descriptor(0, host);
    // The peer is destroyed before throwing, because the destructor will not run.
    if (pingPeer_->Startup(1, &descriptor, 1) != RakNet::RAKNET_STARTED) {
        RakNet::RakPeerInterface::DestroyInstance(pingPeer_);
        throw std::runtime_error("UdpForwarder: cannot start its ping peer");
    }
    serverAddress_ = pingPeer_->GetMyBoundAddress();
    // Started last, so run() sees a fully built forwarder.
    thread_ = std::thread([this] { run(); });
}

UdpForwarder::~UdpForwarder() {
    stop_.store(true);
    // The thread is joined before the sockets are closed, so run() never polls or reads a closed
    // descriptor.
    thread_.join();
    for (auto& forwarding : forwardings_) ::close(forwarding->fd);
    RakNet::RakPeerInterface::DestroyInstance(pingPeer_);
}

std::uint64_t UdpForwarder::nowMs(bool roundUp) const {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    // For example, 1,500 µs is 1 ms rounded down and 2 ms rounded up.
    return static_cast<std::uint64_t>(roundUp ? (us + 999) / 1000 : us / 1000);
}

UdpForwarder::Result UdpForwarder::StartForwarding(const RakNet::SystemAddress& source,
                                                   const RakNet::SystemAddress& target,
                                                   RakNet::TimeMS timeoutOnNoDataMs,
                                                   unsigned short* forwardingPort) {
    std::lock_guard lock(mutex_);
    // Only open forwardings take a slot; ones that run() has expired have already freed theirs.
    if (forwardings_.size() >= options_.maxForwardings) return Result::kAllBusy;
    relay::Impairments towardsTarget = options_.impairments;
    relay::Impairments towardsSource = options_.impairments;
    // With seed 1, serials 0, 1 and 2 get the seed pairs 1/2, 3/4 and 5/6 for the target and
    // source directions.
    towardsTarget.seed = options_.seed + 2 * serial_;
    towardsSource.seed = towardsTarget.seed + 1;
    auto forwarding = std::make_unique<Forwarding>(towardsTarget, towardsSource);
    forwarding->fd = openSocket(hostIp_, &forwarding->port);
    if (forwarding->fd < 0) return Result::kFailed;
    // serial_ advances only after the socket opens, so a failed attempt does not shift later
    // seeds.
    ++serial_;
    forwarding->source = source;
    forwarding->target = target;
    forwarding->timeoutMs = timeoutOnNoDataMs;
    // The idle time-out starts now on the layer's clock, so a new forwarding is not expired before
    // its first datagram.
    forwarding->lastData = RakNet::GetTime();
    const std::uint64_t now = nowMs();
    // A forwarding started during a cut is cut for the rest of it, in both directions.
    if (now < cutUntilMs_) {
        forwarding->toTarget.cut(now, cutUntilMs_ - now);
        forwarding->toSource.cut(now, cutUntilMs_ - now);
    }
    // forwardingPort may be null when the caller does not need the port.
    if (forwardingPort != nullptr) *forwardingPort = forwarding->port;
    forwardings_.push_back(std::move(forwarding));
    return Result::kOk;
}

std::size_t UdpForwarder::GetForwardingCount() const {
    std::lock_guard lock(mutex_);
    return forwardings_.size();
}

void UdpForwarder::Cut(std::uint64_t durationMs) {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = nowMs();
    // A cut "for ever" ends at the end of the clock rather than wrapping round.
    durationMs = std::min(durationMs, std::numeric_limits<std::uint64_t>::max() - now);
    cutUntilMs_ = now + durationMs;
    // Each queue gets the new cut with the same start and length.
    for (auto& forwarding : forwardings_) {
        forwarding->toTarget.cut(now, durationMs);
        forwarding->toSource.cut(now, durationMs);
    }
}

ForwarderCounts UdpForwarder::GetCounts() const {
    std::lock_guard lock(mutex_);
    // Starts from the totals of closed forwardings and adds both queues of each open one.
    ForwarderCounts counts = closed_;
    for (const auto& forwarding : forwardings_) {
        add(counts, forwarding->toTarget.counts());
        add(counts, forwarding->toSource.counts());
    }
    return counts;
}

void UdpForwarder::fold(const Forwarding& forwarding) {
    add(closed_, forwarding.toTarget.counts());
    add(closed_, forwarding.toSource.counts());
}

void UdpForwarder::receive(Forwarding& forwarding) {
    // 64 KiB holds any IPv4 UDP payload, so no datagram is truncated.
    unsigned char buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t received = ::recvfrom(forwarding.fd, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Any negative return, including would-block on this nonblocking socket, ends the read
        // loop.
        if (received < 0) return;
        RakNet::SystemAddress sender;
        sender.ip = from.sin_addr.s_addr;
        sender.port = ntohs(from.sin_port);
        relay::ImpairmentQueue* queue = nullptr;
        // Senders are matched on both IP and port.
        if (sender == forwarding.source) {
            queue = &forwarding.toTarget;
        } else if (sender == forwarding.target) {
            queue = &forwarding.toSource;
        } else {
            continue;  // not a party of this forwarding
        }
        // Counts as data even when the link is cut and the datagram is dropped.
        // The clock is read once the datagram is here, so that it is never
        // dated before its arrival (the layer's clock may be moved meanwhile).
        forwarding.lastData = RakNet::GetTime();
        // Arrival times round up and due times are compared with the time
        // rounded down, so no datagram passes sooner than the latency.
        queue->offer(buffer, static_cast<std::size_t>(received), nowMs(true));
    }
}

// Both directions leave through the forwarding's own socket, so each party sees the forwarding
// port as its peer's address.
void UdpForwarder::sendDue(Forwarding& forwarding, std::uint64_t nowMs) {
    for (const relay::Datagram& datagram : forwarding.toTarget.takeDue(nowMs))
        sendTo(forwarding.fd, forwarding.target, datagram.bytes);
    for (const relay::Datagram& datagram : forwarding.toSource.takeDue(nowMs))
        sendTo(forwarding.fd, forwarding.source, datagram.bytes);
}

void UdpForwarder::run() {
    std::uint64_t waitMs = kIdleWaitMs;
    while (!stop_.load()) {
        // The descriptor list is built under the lock, which is released for the wait so
        // StartForwarding and Cut are not blocked during it.
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex_);
            for (auto& forwarding : forwardings_) fds.push_back({forwarding->fd, POLLIN, 0});
        }
        // With no forwardings the thread just sleeps, so a new forwarding is picked up within
        // waitMs.
        if (fds.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        } else {
            ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
        }
        std::lock_guard lock(mutex_);
        const std::uint64_t steadyNow = nowMs();
        // The next wait is capped at kIdleWaitMs, so stop requests, new forwardings and time-outs
        // on a manual clock are noticed in time.
        std::uint64_t nextDue = steadyNow + kIdleWaitMs;
        for (auto& forwarding : forwardings_) {
            // Each socket is read dry after the wait, whatever poll reported, and then everything
            // due at steadyNow is sent.
            receive(*forwarding);
            sendDue(*forwarding, steadyNow);
            for (const relay::ImpairmentQueue* queue :
                 {&forwarding->toTarget, &forwarding->toSource}) {
                if (auto due = queue->nextDueMs()) nextDue = std::min(nextDue, *due);
            }
        }
        // Read after every receive: no forwarding's last data is later.
        const RakNet::Time now = RakNet::GetTime();
        std::erase_if(forwardings_, [&](const std::unique_ptr<Forwarding>& forwarding) {
            // An unsigned difference on the layer's clock. With a 7,000 ms time-out and last data
            // at 10,000, the forwarding closes from 17,000 on.
            if (now - forwarding->lastData < forwarding->timeoutMs) return false;
            // Counts are folded into closed_ before the forwarding is destroyed, so GetCounts
            // keeps them.
            fold(*forwarding);
            ::close(forwarding->fd);
            return true;
        });
        // Wakes no later than the next datagram falls due.
        waitMs = nextDue > steadyNow ? nextDue - steadyNow : 0;
    }
}

}  // namespace raknet_test
