// A simulated datagram link between two rollback sessions in one process, on
// a manual clock: each direction delays datagrams by a latency plus jitter and
// loses, duplicates and reorders them with seeded probabilities. Nothing
// sleeps; a datagram is handed over once the clock has reached its delivery
// time. Header-only, shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/Udp.h"

namespace online::test {

struct LinkConditions {
    uint32_t latencyMs = 0;  // one way
    uint32_t jitterMs = 0;   // extra delay, uniform 0..jitter
    double loss = 0.0;
    double duplicate = 0.0;
    double reorder = 0.0;  // chance of an extra delay of a few frames
};

struct LinkCounters {
    int sent = 0;
    int lost = 0;
    int duplicated = 0;
    int delivered = 0;
};

class SimulatedLink {
public:
    // Datagrams arrive at each side under this sender key (the host's peer key).
    static constexpr uint32_t kPeerKey = 2;

    SimulatedLink(ManualRollbackClock& clock, uint32_t seed, LinkConditions conditions = {})
        : clock_(clock),
          random_(seed),
          conditions_{conditions, conditions},
          ends_{End(*this, 0), End(*this, 1)} {}

    SimulatedLink(const SimulatedLink&) = delete;
    SimulatedLink& operator=(const SimulatedLink&) = delete;

    DatagramTransport& end(int side) { return ends_[side]; }
    const LinkCounters& counters() const { return counters_; }
    void setConditions(const LinkConditions& conditions) {
        conditions_[0] = conditions;
        conditions_[1] = conditions;
    }
    // Conditions of the datagrams travelling to one side only.
    void setConditionsTowards(int toSide, const LinkConditions& conditions) {
        conditions_[toSide] = conditions;
    }
    // While cut, everything sent is lost.
    void setCut(bool cut) { cut_ = cut; }
    // Puts a datagram in front of a side as if a sender with this key sent it.
    void inject(int toSide, uint32_t senderKey, std::vector<uint8_t> bytes) {
        flights_[toSide].push({clock_.nowMs(), sequence_++, senderKey, std::move(bytes)});
    }
    // Every datagram a side sent, in order (for tests that look at the wire).
    const std::vector<std::vector<uint8_t>>& sentBy(int side) const { return sentLog_[side]; }
    void keepSentLog(bool keep) { keepLog_ = keep; }

private:
    struct Flight {
        uint32_t deliverAt;
        uint64_t sequence;
        uint32_t senderKey;
        std::vector<uint8_t> bytes;
        bool operator>(const Flight& other) const {
            if (deliverAt != other.deliverAt) return deliverAt > other.deliverAt;
            return sequence > other.sequence;
        }
    };
    using FlightQueue = std::priority_queue<Flight, std::vector<Flight>, std::greater<Flight>>;

    class End : public DatagramTransport {
    public:
        End(SimulatedLink& link, int side) : link_(&link), side_(side) {}
        void sendDatagram(uint32_t, const uint8_t* message, int length) override {
            link_->send(side_, message, length);
        }
        void receiveDatagrams(DatagramSink& sink) override { link_->receive(side_, sink); }

    private:
        SimulatedLink* link_;
        int side_;
    };

    bool chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
    }

    uint32_t delay(const LinkConditions& conditions) {
        uint32_t d = conditions.latencyMs;
        if (conditions.jitterMs) {
            d += std::uniform_int_distribution<uint32_t>(0, conditions.jitterMs)(random_);
        }
        if (chance(conditions.reorder)) d += 20 + random_() % 40;
        return d;
    }

    void send(int from, const uint8_t* message, int length) {
        ++counters_.sent;
        std::vector<uint8_t> bytes(message, message + length);
        if (keepLog_) sentLog_[from].push_back(bytes);
        const int to = 1 - from;
        const LinkConditions& conditions = conditions_[to];
        if (cut_ || chance(conditions.loss)) {
            ++counters_.lost;
            return;
        }
        if (chance(conditions.duplicate)) {
            ++counters_.duplicated;
            flights_[to].push({clock_.nowMs() + delay(conditions), sequence_++, kPeerKey, bytes});
        }
        flights_[to].push(
            {clock_.nowMs() + delay(conditions), sequence_++, kPeerKey, std::move(bytes)});
    }

    void receive(int side, DatagramSink& sink) {
        FlightQueue& queue = flights_[side];
        const uint32_t now = clock_.nowMs();
        while (!queue.empty() && static_cast<int32_t>(queue.top().deliverAt - now) <= 0) {
            Flight flight = queue.top();
            queue.pop();
            ++counters_.delivered;
            sink.onDatagram(flight.senderKey, flight.bytes.data(),
                            static_cast<int>(flight.bytes.size()));
        }
    }

    ManualRollbackClock& clock_;
    std::mt19937 random_;
    LinkConditions conditions_[2];
    End ends_[2];
    FlightQueue flights_[2];
    uint64_t sequence_ = 0;
    LinkCounters counters_;
    bool cut_ = false;
    bool keepLog_ = false;
    std::vector<std::vector<uint8_t>> sentLog_[2];
};

}  // namespace online::test
