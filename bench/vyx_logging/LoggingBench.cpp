/*
 * Times one ContextLogger call under four setups: a core with no outputs, a Trace call against an
 * output set to the debug level, a direct output, and a caching output wrapping one. Each
 * benchmark builds its core, root and logger before the timed loop, so only the log calls are
 * measured. NullOutput formats each record but writes nothing, so its cost is formatting without
 * I/O.
 */
#include <atomic>
#include <memory>

#include <benchmark/benchmark.h>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"
#include "VyxUtils/Source/Logging/CachingLoggerOutput.h"
#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/LogFormat.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"

namespace {

// Formats each record as the file output would and discards the line.
class NullOutput : public vyx::AbstractLoggerOutput {
public:
    NullOutput() : vyx::AbstractLoggerOutput(vyx::LOG_LEVEL_DEBUG, {}) {}
    void Write(const vyx::LogEntryPtr& entry) override {
        // DoNotOptimize keeps the formatted line alive, so the formatting cost stays in the
        // measurement.
        benchmark::DoNotOptimize(vyx::FormatLogLine(*entry));
        // Relaxed order suffices because the count orders no other data.
        written.fetch_add(1, std::memory_order_relaxed);
    }
    void WriteRaw(const std::string&) override {}
    std::atomic<long> written{0};
};

void BM_LogWithoutOutputs(benchmark::State& state) {
    auto root =
        std::make_shared<vyx::LoggerRoot>(vyx::CreateEmptyLoggingCore(), "zentra_peer", "id");
    vyx::ContextLogger logger("Bench", root);
    // No output is added to this core, so this times the call when nothing can receive the record.
    for (auto _ : state) logger.Info("value %d", 42);
}
BENCHMARK(BM_LogWithoutOutputs);

void BM_LogBelowThreshold(benchmark::State& state) {
    auto core = vyx::CreateEmptyLoggingCore();
    core->AddOutput(std::make_shared<NullOutput>());
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "id");
    vyx::ContextLogger logger("Bench", root);
    for (auto _ : state) logger.Trace("value %d", 42);
}
BENCHMARK(BM_LogBelowThreshold);

void BM_LogToDirectOutput(benchmark::State& state) {
    auto core = vyx::CreateEmptyLoggingCore();
    core->AddOutput(std::make_shared<NullOutput>());
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "id");
    vyx::ContextLogger logger("Bench", root);
    for (auto _ : state) logger.Info("value %d", 42);
}
BENCHMARK(BM_LogToDirectOutput);

void BM_LogThroughCachingOutput(benchmark::State& state) {
    auto inner = std::make_shared<NullOutput>();
    auto core = vyx::CreateEmptyLoggingCore();
    core->AddOutput(std::make_shared<vyx::CachingLoggerOutput>(inner, 0, 64));
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "id");
    vyx::ContextLogger logger("Bench", root);
    for (auto _ : state) logger.Info("value %d", 42);
    // This runs after the timed loop, so draining is not counted in the timing.
    core->RemoveAllOutputs();  // drains the queue
}
BENCHMARK(BM_LogThroughCachingOutput);

}  // namespace
