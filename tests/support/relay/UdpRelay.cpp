/*
 * Runs the relay over one nonblocking loopback UDP socket. readAll sorts each received datagram by
 * sender: replies from the target go to the toClient queue, and anything else goes to toTarget,
 * with its sender remembered as the client. sendDue writes whatever each queue releases. pump ties
 * the steps together by waiting in poll no longer than the next due time, then reading, then
 * sending. Both queues use the relay's millisecond clock, counted from construction.
 */
#include "UdpRelay.h"

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace relay {
namespace {

bool isLoopback(const sockaddr_in& address) {
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

UdpRelay::UdpRelay(std::uint16_t listenPort, const std::string& targetHost,
                   std::uint16_t targetPort, const Impairments& impairments)
    : toTarget_(impairments),
      toClient_([&] {
          // The answers draw from a stream of their own.
          Impairments back = impairments;
          // Unsigned arithmetic wraps modulo 2^32, and the same --seed always gives the same pair
          // of streams.
          back.seed = impairments.seed * 2654435761u + 1u;
          return back;
      }()),
      start_(std::chrono::steady_clock::now()) {
    target_.sin_family = AF_INET;
    target_.sin_port = htons(targetPort);
    if (targetPort == 0 || inet_pton(AF_INET, targetHost.c_str(), &target_.sin_addr) != 1 ||
        !isLoopback(target_)) {
        throw std::runtime_error("relay target must be a loopback address and port: " + targetHost);
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("relay: cannot open a UDP socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(listenPort);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    // getsockname reads back the port the kernel picked when listenPort is 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the socket is closed by hand
        // before throwing.
        throw std::runtime_error("relay: cannot bind 127.0.0.1:" + std::to_string(listenPort));
    }
    port_ = ntohs(local.sin_port);
}

UdpRelay::~UdpRelay() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t UdpRelay::nowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

void UdpRelay::cut(std::uint64_t durationMs) {
    const std::uint64_t now = nowMs();
    toTarget_.cut(now, durationMs);
    toClient_.cut(now, durationMs);
}

void UdpRelay::pump(int maxWaitMs) {
    int wait = std::max(maxWaitMs, 0);
    const std::uint64_t now = nowMs();
    for (const auto& due : {toTarget_.nextDueMs(), toClient_.nextDueMs()}) {
        // For example, with maxWaitMs 10 and a datagram due in 3 ms, poll waits 3 ms. An overdue
        // datagram makes the wait 0.
        if (due) wait = std::min<int>(wait, *due > now ? static_cast<int>(*due - now) : 0);
    }
    pollfd entry{fd_, POLLIN, 0};
    // sendDue runs even when poll times out, which is how delayed datagrams leave without new
    // traffic.
    if (::poll(&entry, 1, wait) > 0 && (entry.revents & POLLIN) != 0) readAll();
    sendDue();
}

void UdpRelay::readAll() {
    unsigned char buffer[65536];
    // A bounded number per call so a flood cannot starve the sending side.
    for (int i = 0; i < 256; ++i) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t got =
            ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // On the nonblocking socket, an empty receive queue returns below 0 and ends the batch.
        if (got < 0) return;
        if (length != sizeof(from) || from.sin_family != AF_INET || !isLoopback(from)) continue;
        const std::uint64_t now = nowMs();
        if (sameAddress(from, target_)) {
            // Replies that arrive before any client has sent are dropped without being offered, so
            // they are not counted.
            if (haveClient_) toClient_.offer(buffer, static_cast<std::size_t>(got), now);
        } else {
            // Any other loopback sender becomes the client, replacing the previous one.
            client_ = from;
            haveClient_ = true;
            toTarget_.offer(buffer, static_cast<std::size_t>(got), now);
        }
    }
}

void UdpRelay::sendDue() {
    const std::uint64_t now = nowMs();
    // Datagrams towards the target are sent in queue order, which is due-time order.
    for (const Datagram& d : toTarget_.takeDue(now)) {
        ::sendto(fd_, d.bytes.data(), d.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target_), sizeof(target_));
    }
    for (const Datagram& d : toClient_.takeDue(now)) {
        if (!haveClient_) break;
        ::sendto(fd_, d.bytes.data(), d.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
    }
}

}  // namespace relay
