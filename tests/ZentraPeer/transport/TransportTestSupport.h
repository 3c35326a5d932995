// Shared pieces of the transport tests: a processing loop on a manual clock
// with a recording logger root, and an in-memory transport.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/Transport.h"
#include "tests/VyxUtils/core/RecordingLoggerRoot.h"

namespace transporttest {

// The internal thread's pass, driven by the test: data processors and a
// scheduler on a manual clock.
struct Loop {
    Loop() : scheduler(&processors, &clock) {}

    // Runs passes until `done` holds or `limit` of real time has passed.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            processors.ProcessData();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Moves the manual clock on, then runs one pass.
    void Advance(vyx::TimeInterval interval) {
        clock.Advance(interval);
        processors.ProcessData();
    }

    std::shared_ptr<vyxtest::RecordingLoggerRoot> root =
        std::make_shared<vyxtest::RecordingLoggerRoot>();
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed{&clock};
    vyx::DataProcessorManager processors;
    vyx::Scheduler scheduler;
};

// A transport whose input the test fills and whose sends it records.
class MemoryTransport : public vyx::AbstractTransport {
public:
    explicit MemoryTransport(const std::shared_ptr<vyx::ILoggerRoot>& root)
        : AbstractTransport("MemoryTransport", root) {}

    using AbstractTransport::Send;
    void Send(const void* data, std::size_t size) override {
        sends.emplace_back(static_cast<const char*>(data), size);
    }
    void Close() override {
        ++closeCount;
        if (auto listener = GetListener()) listener->OnClosed();
    }

    // Appends bytes as the socket would and tells the listener.
    void Deliver(const std::string& bytes) {
        auto space = GetInputBuffer().prepare(bytes.size());
        boost::asio::buffer_copy(space, boost::asio::buffer(bytes));
        GetInputBuffer().commit(bytes.size());
        if (auto listener = GetListener()) listener->OnDataReceived();
    }
    std::string AllSent() const {
        std::string all;
        for (const auto& s : sends) all += s;
        return all;
    }

    std::vector<std::string> sends;
    int closeCount = 0;
};

}  // namespace transporttest
