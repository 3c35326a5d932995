// Helpers of the backend tests: a logger root over the real logging core whose
// output keeps every record (all levels) and every piece of raw traffic, a
// listener that counts what an HTTP client delivers, and a pump that runs a
// data processor until a condition holds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "tests/support/CapturingLogOutput.h"

namespace backendtest {

using CapturedLine = logtest::CapturedLine;
using CapturingOutput = logtest::CapturingOutput;

struct CapturingLog {
    CapturingLog() : output(std::make_shared<CapturingOutput>()) {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
    }
    std::shared_ptr<CapturingOutput> output;
    std::shared_ptr<vyx::ILoggerRoot> root;
};

class RecordingListener : public vyx::IHttpClient::IResponseListener {
public:
    void OnResponse(const vyx::HttpRequest& request, const vyx::HttpResponse& response) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++responses;
        lastRequest = request;
        lastResponse = response;
    }
    void OnFailure(const vyx::HttpRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++failures;
        lastRequest = request;
    }
    int Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses + failures;
    }

    mutable std::mutex mutex_;
    int responses = 0;
    int failures = 0;
    vyx::HttpRequest lastRequest;
    vyx::HttpResponse lastResponse;
};

// Calls `step` (normally a ProcessData) every millisecond until `done`
// holds or the time runs out.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace backendtest
