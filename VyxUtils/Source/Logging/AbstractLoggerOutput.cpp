/*
 * Holds the threshold level and the filter set that every output shares; a source is accepted when
 * the set is empty or when any filter in it matches, and a null pointer in the set never matches.
 */
#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"

#include "VyxUtils/Source/Logging/ContextFilter.h"

namespace vyx {

AbstractLoggerOutput::AbstractLoggerOutput(LogLevel level, ContextFilterSet filters)
    : level_(level), filters_(std::move(filters)) {}

bool AbstractLoggerOutput::Accepts(const IContextLogger* source) const {
    if (filters_.empty()) return true;
    for (const ContextFilterPtr& filter : filters_) {
        if (filter && filter->Matches(source)) return true;
    }
    return false;
}

const char* AbstractLoggerOutput::GetLevelName(const LogEntry& entry) {
    return GetLogLevelName(entry.level);
}

}  // namespace vyx
