// A logger root that keeps every record in memory, so tests can assert what
// was logged, at which level and by which context logger.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/Logging/LogEntry.h"

namespace vyxtest {

struct LogRecord {
    vyx::LogLevel level;
    std::string context;
    std::string message;
};

class RecordingLoggerRoot;

// An output that hands every record to its root's store; lets loggers built
// on other roots over the same outputs (the internal thread's) be checked.
class RecordingOutput : public vyx::ILoggerOutput {
public:
    explicit RecordingOutput(RecordingLoggerRoot* owner) : owner_(owner) {}
    vyx::LogLevel GetLevel() const override { return vyx::LOG_LEVEL_TRACE; }
    const vyx::ContextFilterSet& GetFilters() const override { return filters_; }
    bool Accepts(const vyx::IContextLogger*) const override { return true; }
    void Write(const vyx::LogEntryPtr& entry) override;
    void WriteRaw(const std::string&) override {}

private:
    RecordingLoggerRoot* owner_;
    vyx::ContextFilterSet filters_;
};

class RecordingLoggerRoot : public vyx::ILoggerRoot {
public:
    RecordingLoggerRoot() { outputs_.insert(std::make_shared<RecordingOutput>(this)); }

    void Log(vyx::IContextLogger*, vyx::LogLevel level, const std::string& context,
             const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back({level, context, message});
    }
    void WriteRaw(vyx::IContextLogger*, const std::string&) override {}
    void Register(vyx::IContextLogger*) override {}
    void Unregister(vyx::IContextLogger*) override {}
    std::shared_ptr<vyx::IScopedLoggerRoot> CreateScopedRoot(const std::string&) override {
        return nullptr;
    }
    vyx::LoggerOutputSet GetOutputs() const override { return outputs_; }
    const std::string& GetName() const override { return name_; }
    const std::string& GetInstanceId() const override { return instanceId_; }
    bool IsLevelEnabled(vyx::LogLevel) const override { return true; }

    std::vector<LogRecord> Records() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // Number of records whose message contains `text` (and, when given, at
    // `level` from the context logger `context`).
    size_t Count(const std::string& text, int level = -1,
                 const std::string& context = std::string()) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(
            std::count_if(records_.begin(), records_.end(), [&](const LogRecord& r) {
                return r.message.find(text) != std::string::npos &&
                       (level < 0 || r.level == level) && (context.empty() || r.context == context);
            }));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

    std::string Dump() const {
        std::string text;
        for (const LogRecord& r : Records()) {
            text += std::to_string(r.level) + " [" + r.context + "] " + r.message + "\n";
        }
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    vyx::LoggerOutputSet outputs_;
    std::string name_ = "test_root";
    std::string instanceId_ = "00000000.test";
};

inline void RecordingOutput::Write(const vyx::LogEntryPtr& entry) {
    owner_->Log(nullptr, entry->level, entry->context, entry->message);
}

}  // namespace vyxtest
