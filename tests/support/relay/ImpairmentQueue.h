// The impairments of a UDP link, on a clock the caller supplies: seeded
// latency, jitter, loss, duplication and reordering of datagrams, and cuts of
// the link. No sockets here, so the behaviour can be checked on a virtual
// clock; the loopback services' forwarder feeds it from its sockets with the
// steady clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <vector>

namespace relay {

struct Impairments {
    std::uint32_t latencyMs = 0;       // one-way delay added to every datagram
    std::uint32_t jitterMs = 0;        // extra delay, uniform in [0, jitterMs]
    double lossRate = 0.0;             // share of datagrams dropped
    double duplicateRate = 0.0;        // share of datagrams sent twice
    double reorderRate = 0.0;          // share of datagrams held back behind later ones
    std::uint32_t reorderHoldMs = 20;  // how long a held-back datagram waits extra
    std::uint32_t seed = 1;
    std::size_t maxQueued = 4096;  // datagrams waiting; beyond this new ones are dropped
    std::size_t maxDatagram = 65507;
};

// Reads a rate in [0, 1]; false on anything else.
bool parseRate(const char* text, double* rate);

struct Datagram {
    std::vector<unsigned char> bytes;
    std::uint64_t dueMs = 0;
};

struct ImpairmentCounts {
    std::uint64_t offered = 0;
    std::uint64_t delivered = 0;
    std::uint64_t lost = 0;  // dropped by the loss rate
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    std::uint64_t cut = 0;         // dropped while the link was cut
    std::uint64_t overflowed = 0;  // dropped because the queue was full or the datagram too big
};

// One direction of the link.
class ImpairmentQueue {
public:
    explicit ImpairmentQueue(const Impairments& impairments);

    // Takes a datagram arriving at nowMs; it is lost, queued, or queued twice.
    void offer(const unsigned char* data, std::size_t length, std::uint64_t nowMs);
    // Removes and returns the datagrams due at nowMs, in delivery order.
    // Datagrams that fall due while the link is cut are dropped.
    std::vector<Datagram> takeDue(std::uint64_t nowMs);
    // The earliest due time of a waiting datagram, if any.
    std::optional<std::uint64_t> nextDueMs() const;

    // Cuts the link from nowMs for durationMs: nothing passes in that time.
    void cut(std::uint64_t nowMs, std::uint64_t durationMs);
    bool isCut(std::uint64_t nowMs) const { return nowMs < cutUntilMs_ && nowMs >= cutFromMs_; }

    std::size_t queued() const { return queue_.size(); }
    const ImpairmentCounts& counts() const { return counts_; }

private:
    void enqueue(const unsigned char* data, std::size_t length, std::uint64_t dueMs);
    bool chance(double rate);

    Impairments impairments_;
    std::mt19937 random_;
    // Kept sorted by due time; equal due times keep arrival order.
    std::deque<Datagram> queue_;
    // Without reordering, no datagram is due before the one offered before it.
    std::uint64_t lastInOrderDueMs_ = 0;
    std::uint64_t cutFromMs_ = 0;
    std::uint64_t cutUntilMs_ = 0;
    ImpairmentCounts counts_;
};

}  // namespace relay
