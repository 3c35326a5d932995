// One-way latency (p50, p99) and throughput of a 64-byte packet through the
// library's packet client (RaknetNetworkingClient) between two library peers
// on loopback, send type 0 (unreliable sequenced) and 1 (reliable ordered),
// beside the reliable-UDP layer alone doing the same work in the same run.
// The receiving side runs on its own thread, as the internal thread would;
// each packet carries its send time on the steady clock, so the receiver
// measures the one-way time directly.
//
// Counters: p50_us and p99_us (one way), pkts_per_s (throughput runs).
// Target: the library's p99 at most 20 us above the layer's, and at least
// 0.8x the layer's packets per second.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"
#include "platform/raknet/MessageIdentifiers.h"

namespace {

using Clock = std::chrono::steady_clock;
// Bytes per packet in both pairs. The library side puts the 8-byte send stamp at offset 0 and the
// layer side at offset 1, after its message id, so each receiver finds the stamp first once the id
// byte is stripped.
constexpr int kPayload = 64;
constexpr int kBatch = 1000;
// These ids serve as the layer GUIDs, the lobby member ids and, through Side::UserOf, the user
// ids, so the connect and every send name the same peer.
constexpr std::uint64_t kSender = 1001;
constexpr std::uint64_t kReceiver = 1002;

// Steady-clock nanoseconds. Sender and receiver threads share this process's clock, so a receive
// time minus a stamp is a direct one-way time.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// What the receiving side saw: a count and the one-way times.
struct Arrivals {
    // Raised for every packet, including one too short to carry a stamp, and only after its sample
    // is stored. OneWay reads it with acquire.
    std::atomic<long> count{0};
    // Guards samples between the receiving thread, which appends, and the benchmark thread, which
    // copies them while that thread may still be running.
    std::mutex mutex;
    std::vector<double> samples;
    // Stores now minus the stamp in microseconds: a packet stamped at 1,000,000 ns and read at
    // 1,012,500 ns gives 12.5.
    void Add(const unsigned char* data, std::size_t size) {
        if (size >= 8) {
            std::int64_t sent = 0;
            std::memcpy(&sent, data, sizeof sent);
            std::lock_guard<std::mutex> lock(mutex);
            samples.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
        }
        count.fetch_add(1, std::memory_order_release);
    }
};

// Takes the samples by value and sorts its own copy. With 5000 samples, p50 is index 2500 and p99
// index 4950; the min keeps the p99 index inside the vector.
void ReportLatency(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// With empty plug-in hooks, the only plug-in on this layer peer is the packet client that Side
// attaches itself.
class Peer : public zentra::peer::ZentraRakPeer {
public:
    using ZentraRakPeer::ZentraRakPeer;
    void AttachPlugins() override {}
    void DetachPlugins() override {}
};

// One library side: its data processors, scheduler, registry, peer, lobby
// (both members, the sender owning it) and packet client.
struct Side : zentra::peer::ILobbyClientContext {
    // Members are built in declaration order, so the manager exists before the scheduler takes its
    // address, and the peer, built in the body, receives both already built.
    explicit Side(std::uint64_t id)
        : root(std::make_shared<vyx::LoggerRoot>(std::make_shared<vyx::LoggingCore>(), "bench",
                                                 "00000001.bench")),
          scheduler(&manager, vyx::TimeProvider::GetInstance()),
          registry(std::make_shared<zentra::common::InternalListenerRegistry>(root)),
          lobby(std::make_shared<vyx::Lobby>()),
          own(id) {
        // The config sets a loopback host, room for 4 connections and the side's id as the peer's
        // GUID, which is how LibraryPair reaches the receiver by RakNetGUID(kReceiver).
        zentra::peer::RakPeerConfiguration configuration;
        configuration.host = "127.0.0.1";
        configuration.connectionMaxCount = 4;
        configuration.timeout = 5000;
        configuration.guid = id;
        configuration.threadPriority = zentra::peer::RakPeerConfiguration::kHigh;
        peer = std::make_unique<Peer>("BenchPeer", root, &manager, &scheduler, configuration);
        lobby->SetLobbyID(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 9)));
        // Both sides hold the same two-member lobby with the sender as owner; they differ only in
        // their own member id.
        for (std::uint64_t member : {kSender, kReceiver}) {
            vyx::LobbyMember entry;
            entry.SetInfo(
                vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(member), UserOf(member), 5));
            lobby->GetMembers().push_back(entry);
        }
        lobby->SetOwner(vyx::LobbyMemberID(kSender));
        client = std::make_unique<zentra::peer::RaknetNetworkingClient>(root, this);
        peer->GetRakPeer()->AttachPlugin(client.get());
    }
    // Detaches the client before any member is destroyed, so the peer keeps no plug-in pointer
    // into a freed client.
    ~Side() override { peer->GetRakPeer()->DetachPlugin(client.get()); }

    static vyx::UserID UserOf(std::uint64_t id) {
        return vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, id));
    }
    std::shared_ptr<vyx::Lobby> GetLobby() const override { return lobby; }
    vyx::LobbyMemberID GetLobbyMemberID() const override { return own; }
    std::shared_ptr<vyx::ILoggerRoot> GetLoggerRoot() const override { return root; }
    std::shared_ptr<zentra::common::InternalListenerRegistry> GetListenerRegistry() const override {
        return registry;
    }

    std::shared_ptr<vyx::ILoggerRoot> root;
    // This manager's ProcessData pass drives the side. The benchmark thread runs the sender's pass
    // through Pump, and LibraryPair's thread runs the receiver's.
    vyx::DataProcessorManager manager;
    vyx::Scheduler scheduler;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry;
    std::shared_ptr<vyx::Lobby> lobby;
    vyx::LobbyMemberID own;
    std::unique_ptr<Peer> peer;
    std::unique_ptr<zentra::peer::RaknetNetworkingClient> client;
};

class PacketListener : public zentra::common::INetworkingClientListener {
public:
    explicit PacketListener(Arrivals& arrivals) : arrivals_(arrivals) {}
    void OnP2PPacketReceived(const std::shared_ptr<zentra::peer::INetworkPacket>& packet) override {
        arrivals_.Add(packet->GetData(), packet->GetSize());
    }

private:
    // Bound to LibraryPair::arrivals, which is declared before the listener, so it is built first
    // and destroyed last.
    Arrivals& arrivals_;
};

// Two library peers, connected; the receiver's passes run on their own thread.
struct LibraryPair {
    Side sender{kSender};
    Side receiver{kReceiver};
    Arrivals arrivals;
    PacketListener listener{arrivals};
    std::atomic<bool> stop{false};
    std::thread internal;

    // The listener is registered before connecting. The receiver's thread starts before the wait,
    // so during the handshake it runs the receiver's passes while this thread runs the sender's,
    // for up to 5 s.
    LibraryPair() {
        receiver.registry->Register(19, &listener);
        const RakNet::SystemAddress target(
            "127.0.0.1", receiver.peer->GetRakPeer()->GetMyBoundAddress().GetPort());
        sender.peer->GetConnectionManager()->Connect(target, nullptr,
                                                     RakNet::RakNetGUID(kReceiver));
        internal = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) receiver.manager.ProcessData();
        });
        auto until = Clock::now() + std::chrono::seconds(5);
        while (!sender.peer->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(kReceiver))) {
            if (Clock::now() > until) throw std::runtime_error("no connection");
            sender.manager.ProcessData();
        }
        // Let the receiver's side track the connection too.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Stops and joins the receiving thread before unregistering, so no receiver pass runs while
    // the listener is removed.
    ~LibraryPair() {
        stop.store(true);
        internal.join();
        receiver.registry->Unregister(19, &listener);
    }
    // Stamps a zeroed 64-byte payload with the send time; reliable true is send type 1 and false
    // is type 0. Callers ignore the result.
    bool Send(bool reliable) {
        unsigned char payload[kPayload] = {};
        const std::int64_t now = NowNs();
        std::memcpy(payload, &now, sizeof now);
        return sender.client->SendP2PPacket(Side::UserOf(kReceiver), payload, kPayload, reliable,
                                            false, 0);
    }
};

// The layer alone: two peers, the receiver's Receive loop on its own thread.
struct LayerPair {
    RakNet::RakPeerInterface* sender = RakNet::RakPeerInterface::GetInstance();
    RakNet::RakPeerInterface* receiver = RakNet::RakPeerInterface::GetInstance();
    Arrivals arrivals;
    std::atomic<bool> stop{false};
    std::thread internal;

    LayerPair() {
        RakNet::SocketDescriptor a(0, "127.0.0.1"), b(0, "127.0.0.1");
        if (sender->Startup(4, &a, 1, RakNet::RakNetGUID(kSender)) != RakNet::RAKNET_STARTED ||
            receiver->Startup(4, &b, 1, RakNet::RakNetGUID(kReceiver)) != RakNet::RAKNET_STARTED) {
            throw std::runtime_error("cannot start peers");
        }
        receiver->SetMaximumIncomingConnections(4);
        sender->Connect("127.0.0.1", receiver->GetMyBoundAddress().GetPort(), nullptr, 0);
        // Busy-polls the receiver. Only user messages longer than their id byte are counted,
        // passed on without that byte so the stamp sits at offset 0; every packet is freed.
        internal = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) {
                RakNet::Packet* packet = receiver->Receive();
                if (packet == nullptr) continue;
                if (packet->data[0] == RakNet::ID_USER_PACKET_ENUM && packet->length > 1) {
                    arrivals.Add(packet->data + 1, packet->length - 1);
                }
                receiver->DeallocatePacket(packet);
            }
        });
        // Polls the sender, discarding other notices, until the layer reports the connection
        // accepted or 5 s pass; then waits 50 ms, as LibraryPair does.
        auto until = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (Clock::now() > until) throw std::runtime_error("no connection");
            RakNet::Packet* packet = sender->Receive();
            if (packet == nullptr) continue;
            const bool accepted = packet->data[0] == RakNet::ID_CONNECTION_REQUEST_ACCEPTED;
            sender->DeallocatePacket(packet);
            if (accepted) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LayerPair() {
        stop.store(true);
        internal.join();
        RakNet::RakPeerInterface::DestroyInstance(sender);
        RakNet::RakPeerInterface::DestroyInstance(receiver);
    }
    // Byte 0 is the user id, bytes 1 to 8 the stamp and the rest zero. Reliable picks
    // RELIABLE_ORDERED, otherwise UNRELIABLE_SEQUENCED, on channel 0; a zero return from the layer
    // becomes false.
    bool Send(bool reliable) {
        char message[kPayload] = {};
        message[0] = static_cast<char>(RakNet::ID_USER_PACKET_ENUM);
        const std::int64_t now = NowNs();
        std::memcpy(message + 1, &now, sizeof now);
        return sender->Send(message, kPayload, RakNet::MEDIUM_PRIORITY,
                            reliable ? RakNet::RELIABLE_ORDERED : RakNet::UNRELIABLE_SEQUENCED, 0,
                            RakNet::RakNetGUID(kReceiver), false) != 0;
    }
    void Drain() {
        while (RakNet::Packet* packet = sender->Receive()) sender->DeallocatePacket(packet);
    }
};

// These overloads let OneWay and Throughput wait on either pair: one sender pass for the library,
// a drain of the sender's queue for the layer.
void Pump(LibraryPair& pair) {
    pair.sender.manager.ProcessData();
}
void Pump(LayerPair& pair) {
    pair.Drain();
}

// Sends one packet and waits for it; a lost unreliable one is sent again.
template <class Pair>
void OneWay(benchmark::State& state) {
    const bool reliable = state.range(0) == 1;
    Pair pair;
    for (auto _ : state) {
        // The latency counters come from the receiver's samples; this loop only waits until the
        // count moves past its value from before the send.
        const long before = pair.arrivals.count.load(std::memory_order_acquire);
        pair.Send(reliable);
        auto start = Clock::now();
        while (pair.arrivals.count.load(std::memory_order_acquire) == before) {
            Pump(pair);
            // An unreliable packet not seen within 50 ms is sent again with a fresh stamp and the
            // timer restarts. Reliable packets are waited on without limit.
            if (!reliable && Clock::now() - start > std::chrono::milliseconds(50)) {
                pair.Send(reliable);
                start = Clock::now();
            }
        }
    }
    // The receiving thread runs until pair is destroyed, so the samples are copied under the lock.
    std::lock_guard<std::mutex> lock(pair.arrivals.mutex);
    ReportLatency(state, pair.arrivals.samples);
}

template <class Pair>
void Throughput(benchmark::State& state) {
    const bool reliable = state.range(0) == 1;
    Pair pair;
    long delivered = 0;
    for (auto _ : state) {
        const long before = pair.arrivals.count.load();
        for (int i = 0; i < kBatch; ++i) {
            pair.Send(reliable);
            if ((i & 63) == 0) Pump(pair);
        }
        auto lastChange = Clock::now();
        long seen = pair.arrivals.count.load();
        // Waits for the whole batch, but gives up once no new arrival has come for 2000 ms
        // (reliable) or 20 ms (unreliable); only counted arrivals feed the rate.
        while (pair.arrivals.count.load() - before < kBatch) {
            Pump(pair);
            const long now = pair.arrivals.count.load();
            if (now != seen) {
                seen = now;
                lastChange = Clock::now();
            } else if (Clock::now() - lastChange >
                       std::chrono::milliseconds(reliable ? 2000 : 20)) {
                break;
            }
        }
        delivered += pair.arrivals.count.load() - before;
    }
    // kIsRate divides the delivered total by the run's time, which UseRealTime makes wall time.
    state.counters["pkts_per_s"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

void BM_LibraryOneWay(benchmark::State& state) {
    OneWay<LibraryPair>(state);
}
void BM_LayerOneWay(benchmark::State& state) {
    OneWay<LayerPair>(state);
}
void BM_LibraryThroughput(benchmark::State& state) {
    Throughput<LibraryPair>(state);
}
void BM_LayerThroughput(benchmark::State& state) {
    Throughput<LayerPair>(state);
}

BENCHMARK(BM_LayerOneWay)->Arg(0)->Arg(1)->ArgNames({"sendType"})->Iterations(5000);
BENCHMARK(BM_LibraryOneWay)->Arg(0)->Arg(1)->ArgNames({"sendType"})->Iterations(5000);
// Throughput runs use wall time and at least 1 s, since the work spans the receiving thread.
BENCHMARK(BM_LayerThroughput)->Arg(0)->Arg(1)->ArgNames({"sendType"})->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LibraryThroughput)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"sendType"})
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
