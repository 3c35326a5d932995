// Framed request/response round trips over loopback TCP: the self-managing
// connection on this thread, the fake desktop service answering on its own.
// Reports messages per second and the median and 99th percentile of one
// round trip in microseconds.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/SelfManagingVyxPbConnection.h"
#include "tests/support/desktop/FakeDesktopService.h"

namespace {

// done is cleared before each send, while failed, once set, stays set and ends the loop.
struct Answered : vyx::IVyxPbResponseListener {
    void OnResponse(const std::shared_ptr<vyx::VyxPbRequest>&,
                    const std::shared_ptr<vyx::VyxPbResponse>&) override {
        done = true;
    }
    void OnFailure(const std::shared_ptr<vyx::VyxPbRequest>&) override {
        done = true;
        failed = true;
    }
    bool done = false;
    bool failed = false;
};

void BM_FramedRoundTrip(benchmark::State& state) {
    // Local to the benchmark, so each run of it gets a new fake service and a new connection.
    tdtest::FakeDesktopService service;
    auto root =
        std::make_shared<vyx::LoggerRoot>(vyx::CreateEmptyLoggingCore(), "bench", "00000000.bench");
    vyx::DataProcessorManager processors;
    // The scheduler runs on the same processors, so the connection only advances while this thread
    // calls ProcessData.
    vyx::Scheduler scheduler(&processors, vyx::TimeProvider::GetInstance());
    auto connection = vyx::SelfManagingVyxPbConnection::Create(
        root, &processors, &scheduler, vyx::SocketAddress("127.0.0.1", service.GetPort()));
    while (!connection->IsConnected()) processors.ProcessData();

    auto listener = std::make_shared<Answered>();
    std::vector<double> roundTrips;
    roundTrips.reserve(1 << 16);
    for (auto _ : state) {
        auto request = std::make_shared<vyx::VyxPbRequest>();
        request->SetSort(1);
        request->SetType(3);
        // Cleared before the clock starts, so the previous reply cannot end this wait at once.
        listener->done = false;
        const auto start = std::chrono::steady_clock::now();
        connection->SendRequest(request, listener);
        while (!listener->done) processors.ProcessData();
        roundTrips.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (listener->failed) {
            state.SkipWithError("request failed");
            break;
        }
    }
    // Set even when no round trip was recorded, in which case it is zero.
    state.SetItemsProcessed(static_cast<int64_t>(roundTrips.size()));
    if (!roundTrips.empty()) {
        std::sort(roundTrips.begin(), roundTrips.end());
        // Nearest rank: with 500 samples p50 is index 250 and p99 is index min(499, 495), that is
        // 495.
        state.counters["p50_us"] = roundTrips[roundTrips.size() / 2];
        state.counters["p99_us"] =
            roundTrips[std::min(roundTrips.size() - 1, roundTrips.size() * 99 / 100)];
    }
}
// Reported in microseconds; MinTime(2.0) keeps iterating for at least two seconds.
BENCHMARK(BM_FramedRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
