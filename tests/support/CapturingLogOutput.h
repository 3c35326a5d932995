// A logger output for tests that keeps every record and raw text, with
// counts by message text and one dump for failure messages and scans.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/ILoggerOutput.h"

namespace logtest {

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
    // Records of the logger `context` whose message contains `text`.
    size_t CountIn(const std::string& context, const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const CapturedLine& line : lines_) {
            if (line.context == context && line.message.find(text) != std::string::npos) ++n;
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

}  // namespace logtest
