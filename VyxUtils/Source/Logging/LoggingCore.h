#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/Logging/LogEntry.h"
#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

class IContextLogger;

// Builds one shared record per logged message and hands it to every output
// whose threshold and filters let it through. Log and WriteRaw may run on
// several threads, also while another thread changes the output set: the set
// is an immutable snapshot that changes replace as a whole, and a log call
// holds a lock only while it copies the pointer to the current snapshot. The
// most verbose threshold of the set is kept in an atomic, so a call below every
// output's level returns before it formats, reads the clock or allocates.
// Registration of context loggers (and the filter matching it drives) is
// serialised by a small mutex of its own.
class LoggingCore {
public:
    LoggingCore();
    virtual ~LoggingCore() = default;

    LoggingCore(const LoggingCore&) = delete;
    LoggingCore& operator=(const LoggingCore&) = delete;

    // Whether a record at `level` can reach any output (its threshold only:
    // filters are not consulted). False when there are no outputs.
    bool IsLevelEnabled(LogLevel level) const {
        return level >= minLevel_.load(std::memory_order_relaxed);
    }

    void Log(IContextLogger* source, const std::string& instanceId, const std::string& rootName,
             LogLevel level, const std::string& context, const std::string& message);
    void Dispatch(IContextLogger* source, const LogEntryPtr& entry);
    // Raw text goes only to outputs at DEBUG or below.
    void WriteRaw(IContextLogger* source, const std::string& text);

    void Register(IContextLogger* logger);
    void Unregister(IContextLogger* logger);

    // Inserts one output; its filters are not collected (see SetOutputs).
    void AddOutput(const LoggerOutputPtr& output);
    // Replaces the output set and collects the outputs' filters.
    void SetOutputs(const LoggerOutputSet& outputs);
    // A copy of the current output set.
    LoggerOutputSet GetOutputs() const { return *Snapshot(); }
    void RemoveOutput(const LoggerOutputPtr& output);
    // Empties the output set; the filter set stays.
    void RemoveAllOutputs();

    // Inspection, for tests and diagnostics.
    bool IsRegistered(const IContextLogger* logger) const;
    std::size_t GetRegisteredCount() const;

private:
    using OutputSnapshot = std::shared_ptr<const LoggerOutputSet>;

    OutputSnapshot Snapshot() const;
    static void DispatchTo(const LoggerOutputSet& outputs, IContextLogger* source,
                           const LogEntryPtr& entry);
    // Installs a new set; `outputsMutex_` must not be held.
    void Replace(LoggerOutputSet outputs);

    // Serialises the changes of the set (read, copy, change, install).
    std::mutex changeMutex_;
    // Guards only the copying of `outputs_` (never held while writing).
    mutable std::mutex outputsMutex_;
    OutputSnapshot outputs_;
    // The lowest threshold among the outputs, wider than a level so that an
    // empty set (kNoOutputs) lets no level through.
    static constexpr std::int64_t kNoOutputs = std::numeric_limits<std::int64_t>::max();
    std::atomic<std::int64_t> minLevel_{kNoOutputs};
    mutable std::mutex registrationMutex_;
    std::set<IContextLogger*> registered_;
    ContextFilterSet filters_;
};

using LoggingCorePtr = std::shared_ptr<LoggingCore>;

}  // namespace vyx
