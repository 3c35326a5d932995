#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"

namespace vyx {

class LoggerRoot : public virtual ILoggerRoot {
public:
    // An empty instance id is replaced by "%08x.%s": a random 32-bit value drawn
    // from the shared random engine and the host name.
    LoggerRoot(LoggingCorePtr core, std::string name, std::string instanceId);

    void Log(IContextLogger* source, LogLevel level, const std::string& context,
             const std::string& message) override;
    void WriteRaw(IContextLogger* source, const std::string& text) override;
    void Register(IContextLogger* logger) override;
    void Unregister(IContextLogger* logger) override;
    std::shared_ptr<IScopedLoggerRoot> CreateScopedRoot(const std::string& scope) override;
    LoggerOutputSet GetOutputs() const override;
    const std::string& GetName() const override { return name_; }
    const std::string& GetInstanceId() const override { return instanceId_; }
    bool IsLevelEnabled(LogLevel level) const override { return core_->IsLevelEnabled(level); }

    const LoggingCorePtr& GetCore() const { return core_; }

protected:
    LoggingCorePtr core_;
    std::string name_;
    std::string instanceId_;
};

// A copy of a root (same core, name and instance id) that prefixes every
// message with "[scope] ". A scoped root made from a scoped root carries only
// its own scope.
class ScopedLoggerRoot : public LoggerRoot, public IScopedLoggerRoot {
public:
    ScopedLoggerRoot(const std::string& scope, const LoggerRoot& parent);

    void Log(IContextLogger* source, LogLevel level, const std::string& context,
             const std::string& message) override;
    std::shared_ptr<IScopedLoggerRoot> CreateScopedRoot(const std::string& scope) override;
    void SetScope(const std::string& scope) override;

private:
    std::string GetScope() const;

    mutable std::mutex scopeMutex_;
    std::string scope_;
};

// "%08x.%s" of the value and the host name, e.g. "0000001c.HOST".
std::string MakeInstanceId(std::uint32_t randomValue, const std::string& hostName);

}  // namespace vyx
