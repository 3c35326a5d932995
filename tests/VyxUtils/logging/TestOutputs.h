/*
 * Test output that keeps every entry passed to Write and every text passed to WriteRaw in two
 * separate lists, in the order they arrive. One mutex guards both lists, so log calls from any
 * thread can land while a test reads them. Entries, Raws and Messages each return a copy taken
 * under that lock. The level and filters go to AbstractLoggerOutput unchanged, and this class adds
 * no filtering of its own.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"
#include "VyxUtils/Source/Logging/LogFormat.h"

namespace vyx::test {

// Keeps every record and raw text it receives.
class RecordingOutput : public AbstractLoggerOutput {
public:
    explicit RecordingOutput(LogLevel level, ContextFilterSet filters = {})
        : AbstractLoggerOutput(level, std::move(filters)) {}

    // Every entry is appended under the lock, whatever its level, since filtering belongs to the
    // base class.
    void Write(const LogEntryPtr& entry) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    void WriteRaw(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        raws_.push_back(text);
    }

    // Returns a copy, so the caller can iterate it while writers keep appending to the original.
    std::vector<LogEntryPtr> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<std::string> Raws() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return raws_;
    }
    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        // Only the message text of each entry is kept, in the same order as Entries().
        for (const auto& e : entries_) out.push_back(e->message);
        return out;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<LogEntryPtr> entries_;
    std::vector<std::string> raws_;
};

}  // namespace vyx::test
