/*
 * One pass of the poll loop, which never waits: message sinks first, then the periodic sinks that
 * are due, then loop sinks, each list in registration order. Periodic time is counted from the
 * first pump.
 */
#include "online/rollback/Poll.h"

namespace online {

bool Poll::List::add(const Entry& entry) {
    // A full list refuses the entry, so that sink is never polled.
    if (size >= kMaxSinks) return false;
    entries[static_cast<size_t>(size++)] = entry;
    return true;
}

bool Poll::registerMessages(IPollSink* sink, void* cookie) {
    return messages_.add({sink, cookie, 0, 0});
}

bool Poll::registerPeriodic(IPollSink* sink, int32_t intervalMs, void* cookie) {
    return periodic_.add({sink, cookie, intervalMs, 0});
}

bool Poll::registerLoop(IPollSink* sink, void* cookie) {
    return loop_.add({sink, cookie, 0, 0});
}

void Poll::pump() {
    const uint32_t now = clock_.nowMs();
    if (!started_) {
        started_ = true;
        startMs_ = now;
    }
    const auto elapsed = static_cast<int32_t>(now - startMs_);
    for (int i = 0; i < messages_.size; ++i) {
        Entry& entry = messages_.entries[static_cast<size_t>(i)];
        entry.sink->pollMessages(entry.cookie);
    }
    for (int i = 0; i < periodic_.size; ++i) {
        Entry& entry = periodic_.entries[static_cast<size_t>(i)];
        // An interval of 0 or less never fires.
        if (entry.intervalMs > 0 && entry.intervalMs + entry.lastFiredMs <= elapsed) {
            // Rounds down to a multiple of the interval so late pumps do not drift and missed
            // periods fire once. For example, with an interval of 100 and an elapsed 250, it fires
            // and records 200, and fires next at 300.
            entry.lastFiredMs = (elapsed / entry.intervalMs) * entry.intervalMs;
            entry.sink->pollPeriodic(entry.cookie, elapsed);
        }
    }
    for (int i = 0; i < loop_.size; ++i) {
        Entry& entry = loop_.entries[static_cast<size_t>(i)];
        entry.sink->pollLoop(entry.cookie);
    }
}

}  // namespace online
