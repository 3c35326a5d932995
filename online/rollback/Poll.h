// The poll loop that drives the datagram layer and the protocol endpoints.
// One pass calls the message sinks, the periodic sinks that are due and then
// the loop sinks in registration order; it never waits.
#pragma once

#include <array>
#include <cstdint>

#include "online/rollback/RollbackEnvironment.h"

namespace online {

class IPollSink {
public:
    virtual ~IPollSink() = default;
    virtual bool pollHandle(void* cookie) {
        (void)cookie;
        return true;
    }
    virtual bool pollMessages(void* cookie) {
        (void)cookie;
        return true;
    }
    virtual bool pollPeriodic(void* cookie, int32_t elapsedMs) {
        (void)cookie;
        (void)elapsedMs;
        return true;
    }
    virtual bool pollLoop(void* cookie) {
        (void)cookie;
        return true;
    }
};

class Poll {
public:
    static constexpr int kMaxSinks = 16;

    explicit Poll(RollbackClock& clock) : clock_(clock) {}

    // Each list holds at most 16 sinks; false when full.
    bool registerMessages(IPollSink* sink, void* cookie = nullptr);
    bool registerPeriodic(IPollSink* sink, int32_t intervalMs, void* cookie = nullptr);
    bool registerLoop(IPollSink* sink, void* cookie = nullptr);

    // One pass over every sink.
    void pump();

private:
    struct Entry {
        IPollSink* sink = nullptr;
        void* cookie = nullptr;
        int32_t intervalMs = 0;
        int32_t lastFiredMs = 0;
    };
    struct List {
        std::array<Entry, kMaxSinks> entries;
        int size = 0;
        bool add(const Entry& entry);
    };

    RollbackClock& clock_;
    uint32_t startMs_ = 0;
    bool started_ = false;
    List messages_;
    List periodic_;
    List loop_;
};

}  // namespace online
