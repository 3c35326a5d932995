#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerOutput.h"
#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

class IContextLogger;
class IScopedLoggerRoot;

// Gives every record of one library instance the same root name and instance
// id and passes it to a logging core.
class ILoggerRoot {
public:
    virtual ~ILoggerRoot() = default;
    virtual void Log(IContextLogger* source, LogLevel level, const std::string& context,
                     const std::string& message) = 0;
    virtual void WriteRaw(IContextLogger* source, const std::string& text) = 0;
    virtual void Register(IContextLogger* logger) = 0;
    virtual void Unregister(IContextLogger* logger) = 0;
    virtual std::shared_ptr<IScopedLoggerRoot> CreateScopedRoot(const std::string& scope) = 0;
    // A copy of the core's current output set.
    virtual LoggerOutputSet GetOutputs() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetInstanceId() const = 0;
    // Whether a record at `level` can reach any output: a context logger asks
    // before it formats a message.
    virtual bool IsLevelEnabled(LogLevel level) const = 0;
};

// A root whose messages carry a scope: "[scope] message".
class IScopedLoggerRoot : public virtual ILoggerRoot {
public:
    virtual void SetScope(const std::string& scope) = 0;
};

using LoggerRootPtr = std::shared_ptr<ILoggerRoot>;
using ScopedLoggerRootPtr = std::shared_ptr<IScopedLoggerRoot>;

}  // namespace vyx
