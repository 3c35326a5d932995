// Round-trip latency (p50, p99) and throughput of the reliable-UDP layer
// between two peers on loopback, beside raw ENet doing the same work in the
// same run. An echo thread answers every message on the far side; the
// benchmark thread sends and polls for the answer.
//
// Counters: p50_us and p99_us (round trip), msgs_per_s (throughput runs).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"

namespace {

using namespace RakNet;
using Clock = std::chrono::steady_clock;

// Message ids start at the layer's first user id. The far side sends kEcho messages back and only
// counts kCount messages.
constexpr unsigned char kEcho = ID_USER_PACKET_ENUM;
constexpr unsigned char kCount = ID_USER_PACKET_ENUM + 1;
// Whole message size, including the id byte and the reliability byte.
constexpr int kPayload = 64;
constexpr int kBatch = 1000;

// Sorts the caller's vector in place. With 20000 samples, p50 is index 10000 and p99 index 19800.
void reportLatency(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Two started peers, the second echoing kEcho messages and counting kCount ones.
struct PeerPair {
    // Both come from the layer's factory; the destructor returns them after the echo thread has
    // stopped.
    RakPeerInterface* client = RakPeerInterface::GetInstance();
    RakPeerInterface* server = RakPeerInterface::GetInstance();
    std::atomic<bool> stop{false};
    // The echo thread raises this once per kCount message; the throughput loop reads it.
    std::atomic<long> counted{0};
    std::thread echo;

    PeerPair() {
        SocketDescriptor a(0, "127.0.0.1"), b(0, "127.0.0.1");
        // GUIDs 1 and 2; every layer send in this file addresses the server as RakNetGUID(2).
        if (client->Startup(4, &a, 1, RakNetGUID(1)) != RAKNET_STARTED ||
            server->Startup(4, &b, 1, RakNetGUID(2)) != RAKNET_STARTED) {
            throw std::runtime_error("cannot start peers");
        }
        server->SetMaximumIncomingConnections(4);
        client->Connect("127.0.0.1", server->GetMyBoundAddress().GetPort(), nullptr, 0);
        // Busy-polls the server. A kEcho message goes back whole to its sender, reliable ordered
        // when byte 1 is 1 and unreliable sequenced otherwise, matching the request's type. The
        // length check keeps byte 1 from being read on a 1-byte message.
        echo = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) {
                Packet* packet = server->Receive();
                if (packet == nullptr) continue;
                if (packet->data[0] == kEcho) {
                    server->Send(reinterpret_cast<const char*>(packet->data),
                                 static_cast<int>(packet->length), HIGH_PRIORITY,
                                 packet->length > 1 && packet->data[1] == 1 ? RELIABLE_ORDERED
                                                                            : UNRELIABLE_SEQUENCED,
                                 0, packet->guid, false);
                } else if (packet->data[0] == kCount) {
                    counted.fetch_add(1, std::memory_order_relaxed);
                }
                server->DeallocatePacket(packet);
            }
        });
        // This thread polls the client, discarding other notices, until it sees the accept or 5 s
        // pass; unlike P2PBench, no settling wait follows.
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            Packet* packet = client->Receive();
            if (packet != nullptr) {
                bool accepted = packet->data[0] == ID_CONNECTION_REQUEST_ACCEPTED;
                client->DeallocatePacket(packet);
                if (accepted) return;
            }
        }
        throw std::runtime_error("no connection");
    }
    // The echo thread uses server, so it is joined before the peers are destroyed.
    ~PeerPair() {
        stop.store(true);
        echo.join();
        RakPeerInterface::DestroyInstance(client);
        RakPeerInterface::DestroyInstance(server);
    }
};

void BM_RakNetRoundTrip(benchmark::State& state) {
    bool reliable = state.range(0) == 1;
    PeerPair pair;
    char message[kPayload] = {};
    message[0] = static_cast<char>(kEcho);
    // Byte 1 tells the echo thread which send type to answer with.
    message[1] = reliable ? 1 : 0;
    std::vector<double> samples;
    for (auto _ : state) {
        auto start = Clock::now();
        pair.client->Send(message, kPayload, HIGH_PRIORITY,
                          reliable ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED, 0, RakNetGUID(2),
                          false);
        // An unreliable message lost on loopback is sent again after 50 ms.
        for (;;) {
            Packet* packet = pair.client->Receive();
            if (packet != nullptr) {
                bool echo = packet->data[0] == kEcho;
                pair.client->DeallocatePacket(packet);
                if (echo) break;
            } else if (!reliable && Clock::now() - start > std::chrono::milliseconds(50)) {
                pair.client->Send(message, kPayload, HIGH_PRIORITY, UNRELIABLE_SEQUENCED, 0,
                                  RakNetGUID(2), false);
                // Because of the restart, the sample covers only the last attempt, not the 50 ms
                // lost to a dropped message.
                start = Clock::now();
            }
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, samples);
}
// The reliable case runs first, with 20000 fixed iterations.
BENCHMARK(BM_RakNetRoundTrip)->Arg(1)->Arg(0)->ArgNames({"reliable"})->Iterations(20000);

void BM_RakNetThroughput(benchmark::State& state) {
    bool reliable = state.range(0) == 1;
    PeerPair pair;
    char message[kPayload] = {};
    message[0] = static_cast<char>(kCount);
    long delivered = 0;
    for (auto _ : state) {
        long before = pair.counted.load();
        for (int i = 0; i < kBatch; ++i) {
            pair.client->Send(message, kPayload, HIGH_PRIORITY,
                              reliable ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED, 0, RakNetGUID(2),
                              false);
            // Drains the client every 64 sends, at i = 0, 64, ..., 960, so its incoming queue does
            // not build up during a batch.
            if ((i & 63) == 0) {
                while (Packet* packet = pair.client->Receive())
                    pair.client->DeallocatePacket(packet);
            }
        }
        // Reliable: wait for all; unreliable: until nothing more arrives.
        auto lastChange = Clock::now();
        long seen = pair.counted.load();
        // Reliable runs wait with no time limit until the whole batch is counted. Unreliable runs
        // also stop after 20 ms without a new count, and the rate uses only what was counted.
        while (pair.counted.load() - before < kBatch) {
            while (Packet* packet = pair.client->Receive()) pair.client->DeallocatePacket(packet);
            long now = pair.counted.load();
            if (now != seen) {
                seen = now;
                lastChange = Clock::now();
            } else if (!reliable && Clock::now() - lastChange > std::chrono::milliseconds(20)) {
                break;
            }
        }
        delivered += pair.counted.load() - before;
    }
    // kIsRate divides the delivered total by the run's wall time.
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RakNetThroughput)->Arg(1)->Arg(0)->ArgNames({"reliable"})->UseRealTime()->MinTime(1.0);

// The same with ENet alone: one host each, the far one serviced by its echo thread.
struct EnetPair {
    ENetHost* client = nullptr;
    ENetHost* server = nullptr;
    // The client's peer for the server connection; every ENet send in this file goes through it.
    ENetPeer* toServer = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<long> counted{0};
    std::thread echo;

    // The server binds a system-picked loopback port; the client host has no address. Both allow 4
    // peers and 2 channels, and 0 for both bandwidth limits means unlimited in ENet.
    EnetPair() {
        enet_initialize();
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        server = enet_host_create(&address, 4, 2, 0, 0);
        client = enet_host_create(nullptr, 4, 2, 0, 0);
        ENetAddress bound{};
        enet_socket_get_address(server->socket, &bound);
        // Only the port is taken from the socket; the host is set back to loopback for the
        // connect.
        bound.host = address.host;
        toServer = enet_host_connect(client, &bound, 2, 0);
        // The echo thread sets this on its connect event; the constructor waits for both this and
        // the client's own connect event.
        std::atomic<bool> serverUp{false};
        echo = std::thread([this, &serverUp] {
            ENetEvent event;
            while (!stop.load(std::memory_order_relaxed)) {
                while (enet_host_service(server, &event, 0) > 0) {
                    if (event.type == ENET_EVENT_TYPE_CONNECT) {
                        serverUp.store(true);
                    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                        if (event.packet->data[0] == kEcho) {
                            bool reliable = event.packet->data[1] == 1;
                            ENetPacket* answer =
                                enet_packet_create(event.packet->data, event.packet->dataLength,
                                                   reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
                            // Reliable answers go on channel 0 and unreliable ones on channel 1,
                            // as the requests do. The flush sends the answer at once rather than
                            // at the next service call.
                            enet_peer_send(event.peer, reliable ? 0 : 1, answer);
                            enet_host_flush(server);
                        } else {
                            // Any received message other than kEcho is counted.
                            counted.fetch_add(1, std::memory_order_relaxed);
                        }
                        enet_packet_destroy(event.packet);
                    }
                }
            }
        });
        ENetEvent event;
        auto until = Clock::now() + std::chrono::seconds(5);
        bool up = false;
        while (Clock::now() < until && !(up && serverUp.load())) {
            // Services the client with a 1 ms timeout until both ends report the connection, for
            // up to 5 s.
            if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
                up = true;
            }
        }
        if (!up) throw std::runtime_error("no ENet connection");
    }
    // The thread services server, so it is joined before the hosts are destroyed; ENet is shut
    // down last.
    ~EnetPair() {
        stop.store(true);
        echo.join();
        enet_host_destroy(client);
        enet_host_destroy(server);
        enet_deinitialize();
    }
};

void BM_EnetRoundTrip(benchmark::State& state) {
    bool reliable = state.range(0) == 1;
    EnetPair pair;
    unsigned char message[kPayload] = {};
    message[0] = kEcho;
    message[1] = reliable ? 1 : 0;
    std::vector<double> samples;
    // Each send creates, queues and flushes one packet: reliable on channel 0, unreliable on
    // channel 1.
    auto send = [&] {
        ENetPacket* packet =
            enet_packet_create(message, kPayload, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        enet_peer_send(pair.toServer, reliable ? 0 : 1, packet);
        enet_host_flush(pair.client);
    };
    for (auto _ : state) {
        auto start = Clock::now();
        send();
        ENetEvent event;
        for (;;) {
            // Polls with no timeout; only a receive event ends the wait, and other events are
            // skipped.
            if (enet_host_service(pair.client, &event, 0) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                break;
            }
            if (!reliable && Clock::now() - start > std::chrono::milliseconds(50)) {
                send();
                start = Clock::now();
            }
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, samples);
}
BENCHMARK(BM_EnetRoundTrip)->Arg(1)->Arg(0)->ArgNames({"reliable"})->Iterations(20000);

void BM_EnetThroughput(benchmark::State& state) {
    bool reliable = state.range(0) == 1;
    EnetPair pair;
    unsigned char message[kPayload] = {};
    message[0] = kCount;
    long delivered = 0;
    ENetEvent event;
    auto drain = [&] {
        while (enet_host_service(pair.client, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    };
    for (auto _ : state) {
        long before = pair.counted.load();
        for (int i = 0; i < kBatch; ++i) {
            ENetPacket* packet =
                enet_packet_create(message, kPayload, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            enet_peer_send(pair.toServer, reliable ? 0 : 1, packet);
            // Each packet is flushed as soon as it is sent.
            enet_host_flush(pair.client);
            if ((i & 63) == 0) drain();
        }
        auto lastChange = Clock::now();
        long seen = pair.counted.load();
        while (pair.counted.load() - before < kBatch) {
            drain();
            long now = pair.counted.load();
            if (now != seen) {
                seen = now;
                lastChange = Clock::now();
            } else if (!reliable && Clock::now() - lastChange > std::chrono::milliseconds(20)) {
                break;
            }
        }
        delivered += pair.counted.load() - before;
    }
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnetThroughput)->Arg(1)->Arg(0)->ArgNames({"reliable"})->UseRealTime()->MinTime(1.0);

// Both layers in one loop, one round trip of each per iteration, so that the
// machine's load at any moment weighs on both alike. Counters: the two
// latencies and the ratios of ours to ENet's (target: p99 ratio <= 1.5).
void BM_RoundTripSideBySide(benchmark::State& state) {
    bool reliable = state.range(0) == 1;
    // Both pairs and their echo threads run together for the whole case.
    PeerPair ours;
    EnetPair enet;
    char message[kPayload] = {};
    message[0] = static_cast<char>(kEcho);
    message[1] = reliable ? 1 : 0;
    std::vector<double> oursSamples, enetSamples;
    for (auto _ : state) {
        auto start = Clock::now();
        ours.client->Send(message, kPayload, HIGH_PRIORITY,
                          reliable ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED, 0, RakNetGUID(2),
                          false);
        for (bool done = false; !done;) {
            Packet* packet = ours.client->Receive();
            if (packet != nullptr) {
                done = packet->data[0] == kEcho;
                ours.client->DeallocatePacket(packet);
            } else if (!reliable && Clock::now() - start > std::chrono::milliseconds(50)) {
                ours.client->Send(message, kPayload, HIGH_PRIORITY, UNRELIABLE_SEQUENCED, 0,
                                  RakNetGUID(2), false);
                start = Clock::now();
            }
        }
        oursSamples.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());

        // ENet timing starts after our round trip ends, so each sample holds only its own layer's
        // time.
        start = Clock::now();
        auto send = [&] {
            ENetPacket* packet =
                enet_packet_create(message, kPayload, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
            enet_peer_send(enet.toServer, reliable ? 0 : 1, packet);
            enet_host_flush(enet.client);
        };
        send();
        ENetEvent event;
        for (;;) {
            if (enet_host_service(enet.client, &event, 0) > 0 &&
                event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                break;
            }
            if (!reliable && Clock::now() - start > std::chrono::milliseconds(50)) {
                send();
                start = Clock::now();
            }
        }
        enetSamples.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(oursSamples.begin(), oursSamples.end());
    std::sort(enetSamples.begin(), enetSamples.end());
    // Percentile index as in reportLatency: 20000 sorted samples put p50 at index 10000 and p99 at
    // index 19800.
    auto at = [](const std::vector<double>& v, std::size_t percent) {
        return v[std::min(v.size() - 1, v.size() * percent / 100)];
    };
    state.counters["p50_us"] = at(oursSamples, 50);
    state.counters["p99_us"] = at(oursSamples, 99);
    state.counters["enet_p50_us"] = at(enetSamples, 50);
    state.counters["enet_p99_us"] = at(enetSamples, 99);
    // A value above 1 means our p99 is slower; 150 us against 100 us gives 1.5, the target's
    // limit.
    state.counters["p99_ratio"] = at(oursSamples, 99) / at(enetSamples, 99);
}
BENCHMARK(BM_RoundTripSideBySide)->Arg(1)->Arg(0)->ArgNames({"reliable"})->Iterations(20000);

}  // namespace
