#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

// One log record. Built once by the logging core, never changed, and shared by
// every output that receives it (an output may queue it).
struct LogEntry {
    LogEntry(std::string time_, std::string instanceId_, std::string rootName_, LogLevel level_,
             std::string context_, std::string message_)
        : time(std::move(time_)),
          instanceId(std::move(instanceId_)),
          rootName(std::move(rootName_)),
          level(level_),
          context(std::move(context_)),
          message(std::move(message_)) {}

    const std::string time;
    const std::string instanceId;
    const std::string rootName;
    const LogLevel level;
    const std::string context;
    const std::string message;
};

using LogEntryPtr = std::shared_ptr<const LogEntry>;

}  // namespace vyx
