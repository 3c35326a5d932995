#pragma once

#include "VyxUtils/Source/Logging/ILoggerOutput.h"

namespace vyx {

// Common base of the outputs: threshold level, context filters, level names.
class AbstractLoggerOutput : public ILoggerOutput {
public:
    AbstractLoggerOutput(LogLevel level, ContextFilterSet filters);

    LogLevel GetLevel() const override { return level_; }
    const ContextFilterSet& GetFilters() const override { return filters_; }
    // True when there are no filters or when any filter matches the source.
    bool Accepts(const IContextLogger* source) const override;

    static const char* GetLevelName(const LogEntry& entry);

private:
    const LogLevel level_;
    const ContextFilterSet filters_;
};

}  // namespace vyx
