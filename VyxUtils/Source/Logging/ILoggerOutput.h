#pragma once

#include <memory>
#include <set>
#include <string>

#include "VyxUtils/Source/Logging/LogEntry.h"
#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

class ContextFilter;
class IContextLogger;

using ContextFilterPtr = std::shared_ptr<ContextFilter>;
using ContextFilterSet = std::set<ContextFilterPtr>;

// A destination of log records.
class ILoggerOutput {
public:
    virtual ~ILoggerOutput() = default;
    // Threshold: records below it are not written.
    virtual LogLevel GetLevel() const = 0;
    virtual const ContextFilterSet& GetFilters() const = 0;
    // Whether records logged by `source` are for this output.
    virtual bool Accepts(const IContextLogger* source) const = 0;
    virtual void Write(const LogEntryPtr& entry) = 0;
    // A piece of text that is not a record (no time, no level).
    virtual void WriteRaw(const std::string& text) = 0;
};

using LoggerOutputPtr = std::shared_ptr<ILoggerOutput>;
using LoggerOutputSet = std::set<LoggerOutputPtr>;

}  // namespace vyx
