/*
 * Simulates an impaired link for one direction of traffic. offer decides, using a seeded
 * generator, whether a datagram is cut, too big, lost, duplicated or held back, and computes when
 * it is due. It then inserts copies into a deque sorted by due time. takeDue later pops the
 * datagrams whose time has come and drops any that fall inside the cut window. The caller supplies
 * every time value, so the same seed and the same times replay the same run.
 */
#include "ImpairmentQueue.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace relay {

// The end pointer must reach the terminator, so "0.1x" is refused. "nan" parses but fails
// isfinite.
bool parseRate(const char* text, double* rate) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) return false;
    if (value < 0.0 || value > 1.0) return false;
    *rate = value;
    return true;
}

ImpairmentQueue::ImpairmentQueue(const Impairments& impairments)
    : impairments_(impairments), random_(impairments.seed) {}

bool ImpairmentQueue::chance(double rate) {
    // Rates of 0 and 1 take no draw from the generator, so they leave the random stream of the
    // other decisions unchanged.
    if (rate <= 0.0) return false;
    if (rate >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

void ImpairmentQueue::offer(const unsigned char* data, std::size_t length, std::uint64_t nowMs) {
    ++counts_.offered;
    if (isCut(nowMs)) {
        ++counts_.cut;
        return;
    }
    if (length > impairments_.maxDatagram) {
        ++counts_.overflowed;
        return;
    }
    if (chance(impairments_.lossRate)) {
        ++counts_.lost;
        return;
    }
    // Both draws happen for each datagram that survives loss, in this order; swapping them changes
    // every seeded run.
    const bool duplicate = chance(impairments_.duplicateRate);
    const bool reorder = chance(impairments_.reorderRate);
    std::uint64_t due = nowMs + impairments_.latencyMs;
    if (impairments_.jitterMs > 0) {
        due += std::uniform_int_distribution<std::uint32_t>(0, impairments_.jitterMs)(random_);
    }
    if (reorder) {
        // Held back: later datagrams overtake it.
        due += std::max<std::uint32_t>(impairments_.reorderHoldMs, 1);
        ++counts_.reordered;
    } else {
        // Jitter alone never reorders: a datagram waits for the one before it.
        due = std::max(due, lastInOrderDueMs_);
        // Held-back datagrams do not update this value, so the datagrams after them are not
        // delayed by the hold.
        lastInOrderDueMs_ = due;
    }
    enqueue(data, length, due);
    if (duplicate) {
        ++counts_.duplicated;
        enqueue(data, length, due);
    }
}

void ImpairmentQueue::enqueue(const unsigned char* data, std::size_t length, std::uint64_t dueMs) {
    if (queue_.size() >= impairments_.maxQueued) {
        ++counts_.overflowed;
        return;
    }
    Datagram datagram;
    datagram.bytes.assign(data, data + length);
    datagram.dueMs = dueMs;
    // After every datagram due at or before this one: equal times keep arrival order.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), dueMs,
                               [](std::uint64_t due, const Datagram& d) { return due < d.dueMs; });
    // Insertion keeps the deque sorted, so takeDue and nextDueMs only ever need to look at the
    // front.
    queue_.insert(at, std::move(datagram));
}

std::vector<Datagram> ImpairmentQueue::takeDue(std::uint64_t nowMs) {
    std::vector<Datagram> due;
    while (!queue_.empty() && queue_.front().dueMs <= nowMs) {
        Datagram datagram = std::move(queue_.front());
        queue_.pop_front();
        // A datagram is dropped if its due time or the drain time falls in the cut, so a queued
        // datagram that falls due during a cut is lost even though it was offered earlier.
        if (isCut(datagram.dueMs) || isCut(nowMs)) {
            ++counts_.cut;
            continue;
        }
        ++counts_.delivered;
        due.push_back(std::move(datagram));
    }
    return due;
}

std::optional<std::uint64_t> ImpairmentQueue::nextDueMs() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().dueMs;
}

void ImpairmentQueue::cut(std::uint64_t nowMs, std::uint64_t durationMs) {
    cutFromMs_ = nowMs;
    cutUntilMs_ = nowMs + durationMs;
}

}  // namespace relay
