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

namespace backendtest {

struct CapturedLine {
    vyx::LogLevel level;
    std::string context;
    std::string message;
};

class CapturingOutput : public vyx::ILoggerOutput {
public:
    vyx::LogLevel GetLevel() const override { return vyx::LOG_LEVEL_TRACE; }
    const vyx::ContextFilterSet& GetFilters() const override { return filters_; }
    bool Accepts(const vyx::IContextLogger*) const override { return true; }
    void Write(const vyx::LogEntryPtr& entry) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({entry->level, entry->context, entry->message});
    }
    void WriteRaw(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.push_back(text);
    }

    std::vector<CapturedLine> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Raw() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return raw_;
    }
    // Records whose message contains `text`, at `level` when it is not -1.
    size_t Count(const std::string& text, int level = -1) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const CapturedLine& line : lines_) {
            if (line.message.find(text) != std::string::npos &&
                (level < 0 || line.level == level)) {
                ++n;
            }
        }
        return n;
    }
    // Every record and raw text in one string, for failure messages and scans.
    std::string Dump() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const CapturedLine& line : lines_) {
            text += std::to_string(line.level) + " [" + line.context + "] " + line.message + "\n";
        }
        for (const std::string& raw : raw_) text += raw;
        return text;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        raw_.clear();
    }

private:
    mutable std::mutex mutex_;
    vyx::ContextFilterSet filters_;
    std::vector<CapturedLine> lines_;
    std::vector<std::string> raw_;
};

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
