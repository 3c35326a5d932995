#include <atomic>
#include <memory>

#include <benchmark/benchmark.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/processing/InternalThread.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "tests/support/FakePeerContext.h"

namespace {

std::shared_ptr<vyx::ILoggerRoot> QuietRoot() {
    return std::make_shared<vyx::LoggerRoot>(vyx::CreateEmptyLoggingCore(), "bench",
                                             "00000000.bench");
}

class CountingTask : public vyx::DeferredTaskBase {
public:
    explicit CountingTask(int* counter) : counter_(counter) {}
    void Run() override { ++*counter_; }

private:
    int* counter_;
};

// One pass of a thread's manager: a scheduler running `range(0)` due tasks
// (scheduled just before), next to the time source read and queue hand-over.
void BM_ProcessingPass(benchmark::State& state) {
    vyx::DataProcessorManager manager;
    vyx::Scheduler scheduler(&manager, vyx::TimeProvider::GetInstance());
    int counter = 0;
    const int tasks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < tasks; ++i) {
            scheduler.Schedule(std::make_shared<CountingTask>(&counter));
        }
        manager.ProcessData();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_ProcessingPass)->Arg(0)->Arg(1)->Arg(16)->Arg(256);

// An idle turn's pass over the internal side's processors (scheduler and
// operation runner, nothing queued): the cost the internal thread pays every
// millisecond when there is no work.
void BM_IdleInternalPass(benchmark::State& state) {
    auto context = std::make_shared<zentra::peer::PeerContext>("id", "secret");
    context->Initialize(QuietRoot(), false, 1);
    for (auto _ : state) {
        context->GetDataProcessorManager()->ProcessData();
    }
}
BENCHMARK(BM_IdleInternalPass);

struct Reply : zentra::peer::FacadeEvent {
    explicit Reply(std::atomic<int>* done) : FacadeEvent("Reply", false), done(done) {}
    void Dispatch(vyx::ContextLogger&, zentra::peer::FacadeContext*) override {
        done->fetch_add(1);
    }
    std::string ToString() const override { return "Reply"; }
    std::atomic<int>* done;
};

struct Request : zentra::peer::InternalEvent {
    explicit Request(std::atomic<int>* done) : InternalEvent("Request", false), done(done) {}
    void Execute(vyx::ContextLogger&, zentra::peer::PeerContext* context) override {
        context->GetFacadeScheduler()->Schedule(std::make_shared<Reply>(done));
    }
    std::string ToString() const override { return "Request"; }
    std::atomic<int>* done;
};

// The caller posts an internal event; the internal thread runs it and posts a
// facade event back; the caller's processing call delivers it. Dominated by
// the internal loop's 1 ms sleep between turns.
void BM_RoundTrip(benchmark::State& state) {
    auto root = QuietRoot();
    auto facade = std::make_shared<zentra::peer::FacadeContext>(root);
    auto factory = std::make_shared<zentra::common::ContextFactory<zentra::peer::PeerContext, 1>>();
    zentra::peer::InternalThread thread(root, factory, facade, "id", "secret");
    std::atomic<int> done{0};
    int expected = 0;
    for (auto _ : state) {
        ++expected;
        facade->GetInternalScheduler()->Schedule(std::make_shared<Request>(&done));
        while (done.load() != expected) {
            facade->GetDataProcessorManager()->ProcessData();
        }
    }
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
