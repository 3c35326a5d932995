// Two ends of the peer library's networking interface in one process, on a
// manual clock: what one end sends to the other end's member id arrives there
// after a latency plus jitter. Send type 0 is lossy and sequenced (lost with
// the given chance, sometimes held back a few frames, and a packet older than
// one already delivered on its channel is dropped); send type 1 is reliable
// and ordered (a "lost" packet only arrives later, never before an earlier
// one). Nothing sleeps: a packet becomes readable once the clock reached its
// time. Header-only, shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "Zentra/IZentra.h"
#include "online/rollback/RollbackEnvironment.h"

namespace online::test {

struct NetConditions {
    uint32_t latencyMs = 0;  // one way
    uint32_t jitterMs = 0;
    double loss = 0.0;     // send type 0: lost; send type 1: resent later
    double reorder = 0.0;  // chance of an extra delay of a few frames
};

struct SentPacket {
    uint64_t recipient;
    std::vector<uint8_t> bytes;
    uint32_t sendType;
    uint8_t channel;
};

class FakeNetworkingPair {
public:
    FakeNetworkingPair(ManualRollbackClock& clock, uint32_t seed, uint64_t id0, uint64_t id1,
                       NetConditions conditions = {})
        : clock_(clock),
          random_(seed),
          conditions_(conditions),
          ends_{End(*this, 0), End(*this, 1)} {
        ids_[0] = id0;
        ids_[1] = id1;
    }
    FakeNetworkingPair(const FakeNetworkingPair&) = delete;
    FakeNetworkingPair& operator=(const FakeNetworkingPair&) = delete;

    zentra::api::INetworking& end(int side) { return ends_[side]; }
    uint64_t id(int side) const { return ids_[side]; }
    void setConditions(const NetConditions& conditions) { conditions_ = conditions; }
    // Every packet a side sent, in order.
    const std::vector<SentPacket>& sentBy(int side) const { return sent_[side]; }
    void clearSent() {
        sent_[0].clear();
        sent_[1].clear();
    }
    // Puts a packet in front of a side at once, as if the sender sent it.
    void inject(int toSide, uint64_t sender, std::vector<uint8_t> bytes, uint8_t channel = 0) {
        queues_[toSide][channel & 63].push_back({sender, std::move(bytes)});
    }
    int lost() const { return lost_; }

private:
    struct Packet {
        uint64_t sender;
        std::vector<uint8_t> bytes;
    };
    struct Flight {
        uint32_t deliverAt;
        uint64_t sequence;
        uint32_t sendType;
        uint8_t channel;
        Packet packet;
    };

    class End final : public zentra::api::INetworking {
    public:
        End(FakeNetworkingPair& pair, int side) : pair_(&pair), side_(side) {}
        bool SendP2PPacket(zentra::api::ZentraID target, const void* data, uint32_t size,
                           zentra::api::P2PSendType type, uint8_t channel) override {
            return pair_->send(side_, target.ToUint64(), data, size, type, channel);
        }
        bool PeekP2PPacket(void* dest, uint32_t destSize, uint32_t* outSize,
                           zentra::api::ZentraID& sender, uint8_t channel) override {
            auto& queue = pair_->queue(side_, channel);
            if (queue.empty()) return false;
            const Packet& p = queue.front();
            *outSize = static_cast<uint32_t>(p.bytes.size());
            const std::size_t n = std::min<std::size_t>(destSize, p.bytes.size());
            if (n > 0) std::memcpy(dest, p.bytes.data(), n);
            sender = zentra::api::ZentraID(p.sender);
            return true;
        }
        bool IsP2PPacketAvailable(uint32_t* outSize, uint8_t channel) override {
            auto& queue = pair_->queue(side_, channel);
            if (queue.empty()) return false;
            *outSize = static_cast<uint32_t>(queue.front().bytes.size());
            return true;
        }
        bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outSize,
                           zentra::api::ZentraID& sender, uint8_t channel) override {
            if (!PeekP2PPacket(dest, destSize, outSize, sender, channel)) return false;
            PopP2PPacket(channel);
            return true;
        }
        void PopP2PPacket(uint8_t channel) override {
            auto& queue = pair_->queue(side_, channel);
            if (!queue.empty()) queue.pop_front();
        }
        int32_t GetPingWith(zentra::api::ZentraID) override {
            return static_cast<int32_t>(2 * pair_->conditions_.latencyMs);
        }

    private:
        FakeNetworkingPair* pair_;
        int side_;
    };

    bool chance(double p) {
        return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
    }

    uint32_t delay() {
        uint32_t d = conditions_.latencyMs;
        if (conditions_.jitterMs)
            d += std::uniform_int_distribution<uint32_t>(0, conditions_.jitterMs)(random_);
        if (chance(conditions_.reorder)) d += 20 + random_() % 40;
        return d;
    }

    bool send(int from, uint64_t recipient, const void* data, uint32_t size, uint32_t type,
              uint8_t channel) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sent_[from].push_back(
            {recipient, std::vector<uint8_t>(bytes, bytes + size), type, channel});
        const int to = 1 - from;
        if (recipient != ids_[to]) return true;  // no such member: nothing arrives
        uint32_t at = clock_.nowMs() + delay();
        if (type == zentra::api::P2P_SEND_RELIABLE) {
            // A lost packet is sent again after a round trip; order is kept.
            if (chance(conditions_.loss)) at += 2 * conditions_.latencyMs + 10;
            if (static_cast<int32_t>(at - lastReliable_[to]) < 0) at = lastReliable_[to];
            lastReliable_[to] = at;
        } else if (chance(conditions_.loss)) {
            ++lost_;
            return true;
        }
        flights_[to].push_back({at,
                                sequence_++,
                                type,
                                static_cast<uint8_t>(channel & 63),
                                {ids_[from], std::vector<uint8_t>(bytes, bytes + size)}});
        return true;
    }

    // Moves every packet whose time has come into the side's queues, in
    // time order (ties in send order).
    void deliver(int side) {
        auto& flights = flights_[side];
        const uint32_t now = clock_.nowMs();
        while (true) {
            auto best = flights.end();
            for (auto it = flights.begin(); it != flights.end(); ++it) {
                if (static_cast<int32_t>(it->deliverAt - now) > 0) continue;
                if (best == flights.end() ||
                    static_cast<int32_t>(it->deliverAt - best->deliverAt) < 0 ||
                    (it->deliverAt == best->deliverAt && it->sequence < best->sequence))
                    best = it;
            }
            if (best == flights.end()) return;
            Flight flight = std::move(*best);
            flights.erase(best);
            if (flight.sendType != zentra::api::P2P_SEND_RELIABLE) {
                uint64_t& newest = newestUnreliable_[side][flight.channel];
                if (flight.sequence < newest) {
                    ++lost_;  // sequenced: older than one already delivered
                    continue;
                }
                newest = flight.sequence;
            }
            queues_[side][flight.channel].push_back(std::move(flight.packet));
        }
    }

    std::deque<Packet>& queue(int side, uint8_t channel) {
        deliver(side);
        return queues_[side][channel & 63];
    }

    ManualRollbackClock& clock_;
    std::mt19937 random_;
    NetConditions conditions_;
    End ends_[2];
    uint64_t ids_[2] = {};
    std::vector<Flight> flights_[2];
    std::map<uint8_t, std::deque<Packet>> queues_[2];
    std::map<uint8_t, uint64_t> newestUnreliable_[2];
    uint32_t lastReliable_[2] = {0, 0};
    uint64_t sequence_ = 0;
    std::vector<SentPacket> sent_[2];
    int lost_ = 0;
};

}  // namespace online::test
