// One-way latency of a game packet from host to guest through the whole
// library stack: the client networking facade's send and flush, the internal
// event and the send operation on the host's internal thread, the lobby's
// packet client and the reliable-UDP layer, then the guest's internal thread,
// networking manager and facade event until the guest's caller side can read
// it. Each internal side runs on its own thread with the library's 1 ms pass;
// the caller sides run on the benchmark thread, which polls the guest.
//
// Two cases: a quiet lobby, and one whose owner has a lobby-data set in
// flight (the web service holds the answer), which must not hold packets.
//
// Counters: p50_us, p90_us and p99_us (one way). Target: p99 at most 3 ms in both.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/support/lobbysession/LobbySession.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void BM_LobbyStackOneWay(benchmark::State& state) {
    const bool dataSetInFlight = state.range(0) != 0;
    auto core = std::make_shared<vyx::LoggingCore>();
    core->SetOutputs({});
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.bench");
    lobbysession::Session session(root);
    lobbysession::Node& host = session.Add(1001);
    lobbysession::Node& guest = session.Add(1002);
    if (!session.Enter()) throw std::runtime_error("the lobby could not be entered");
    const zentra::api::ZentraID lobbyId =
        lobbysession::Public(lobbysession::LobbyOf(lobbysession::Session::kLobby));
    const zentra::api::ZentraID to = lobbysession::Public(guest.User());
    if (dataSetInFlight) {
        session.Web().Script("POST", lobbysession::Session::LobbyDataPath(),
                             {tdtest::ScriptedResponse::Silent()});
    }
    host.StartInternalThread();
    guest.StartInternalThread();

    // Keeps a data set waiting on the host's runner (a new one once the
    // 10 s step time-out has ended the previous one).
    auto keepSetInFlight = [&] {
        if (!dataSetInFlight) return;
        if (host.Peer().GetOperationRunner()->GetQueuedCount() == 0) {
            host.Matchmaking().SetLobbyData(lobbyId, "round", std::to_string(NowNs()).c_str());
            host.Flush();
        }
    };
    keepSetInFlight();

    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    unsigned char buffer[64] = {};
    for (auto _ : state) {
        keepSetInFlight();
        const std::int64_t sent = NowNs();
        std::memcpy(buffer, &sent, sizeof sent);
        host.Networking().SendP2PPacket(to, buffer, sizeof buffer, zentra::api::P2P_SEND_RELIABLE,
                                        0);
        host.Flush();
        uint32_t size = 0;
        zentra::api::ZentraID sender;
        unsigned char received[64];
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            guest.Facade().GetDataProcessorManager()->ProcessData();
            if (guest.Networking().ReadP2PPacket(received, sizeof received, &size, sender, 0))
                break;
            if (Clock::now() > deadline) throw std::runtime_error("a packet was lost");
            std::this_thread::yield();
        }
        std::int64_t stamp = 0;
        std::memcpy(&stamp, received, sizeof stamp);
        samples.push_back(static_cast<double>(NowNs() - stamp) / 1000.0);
        // Drain the host's caller side as the game's frame would.
        host.Facade().GetDataProcessorManager()->ProcessData();
    }
    host.StopInternalThread();
    guest.StopInternalThread();
    if (dataSetInFlight) {
        state.counters["set_in_flight_at_end"] =
            static_cast<double>(host.Peer().GetOperationRunner()->GetQueuedCount());
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p90_us"] = samples[samples.size() * 90 / 100];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

BENCHMARK(BM_LobbyStackOneWay)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"dataSetInFlight"})
    ->Iterations(2000)
    ->UseRealTime();

}  // namespace
