#pragma once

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
// whose threshold and filters let it through. The output set is fixed before
// logging starts and only read while logging, so Log and WriteRaw take no lock
// and may run on several threads. Registration of context loggers (and the
// filter matching it drives) is serialised by a small mutex of its own.
class LoggingCore {
public:
    LoggingCore() = default;
    virtual ~LoggingCore() = default;

    LoggingCore(const LoggingCore&) = delete;
    LoggingCore& operator=(const LoggingCore&) = delete;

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
    const LoggerOutputSet& GetOutputs() const { return outputs_; }
    void RemoveOutput(const LoggerOutputPtr& output);
    // Empties the output set; the filter set stays.
    void RemoveAllOutputs();

    // Inspection, for tests and diagnostics.
    bool IsRegistered(const IContextLogger* logger) const;
    std::size_t GetRegisteredCount() const;

private:
    LoggerOutputSet outputs_;
    mutable std::mutex registrationMutex_;
    std::set<IContextLogger*> registered_;
    ContextFilterSet filters_;
};

using LoggingCorePtr = std::shared_ptr<LoggingCore>;

}  // namespace vyx
