// Shared pieces of the transport tests: a processing loop on a manual clock
// with a recording logger root, and an in-memory transport.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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
    // Like PumpUntil, with the manual clock following the real time.
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto last = std::chrono::steady_clock::now();
        return PumpUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                clock.Advance(vyx::TimeInterval::FromMicroseconds(static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(now - last).count())));
                last = now;
                return done();
            },
            limit);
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

// A loopback listener that never accepts. Connections still complete in the
// kernel while its queue has room and their data waits unread (in a small
// buffer); once `full`, the kernel drops every further attempt without an
// answer, so a client waits for its own time-out (or the kernel's retries,
// minutes).
class IdleListener {
public:
    explicit IdleListener(bool full) : listener_(io_), filler_(io_) {
        const boost::asio::ip::tcp::endpoint any(boost::asio::ip::make_address("127.0.0.1"), 0);
        listener_.open(any.protocol());
        listener_.set_option(boost::asio::socket_base::receive_buffer_size(4096));
        listener_.bind(any);
        // A backlog of 0 leaves room for one connection waiting to be accepted.
        listener_.listen(full ? 0 : 4);
        if (full) filler_.connect(listener_.local_endpoint());
        port_ = listener_.local_endpoint().port();
    }
    std::uint16_t GetPort() const { return port_; }
    // Connections waiting are reset, and attempts still waiting are refused
    // at the kernel's next retry.
    void Close() { listener_.close(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor listener_;
    boost::asio::ip::tcp::socket filler_;
    std::uint16_t port_ = 0;
};

// Runs `call` on a thread of its own and waits at most `limit` for it.
// Returns how long it took, or nothing when it was still running; `release`
// is then called and has to make it end before the join.
inline std::optional<std::chrono::steady_clock::duration> RunWithin(
    const std::function<void()>& call, std::chrono::milliseconds limit,
    const std::function<void()>& release) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    const auto begin = std::chrono::steady_clock::now();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    const bool ready = finished.wait_for(limit) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - begin;
    if (!ready) release();
    worker.join();
    if (!ready) return std::nullopt;
    return took;
}

}  // namespace transporttest
