/*
 * Gives each named root an instance id and forwards its logging and registration calls to a shared
 * LoggingCore, adding the root's instance id and name to each record. ScopedLoggerRoot copies a
 * parent's core, name and id, and prefixes messages with its current scope. SetScope may change
 * that scope while other threads log, so the scope is read under its mutex into a local copy
 * before formatting.
 */
#include "VyxUtils/Source/Logging/LoggerRoot.h"

#include <cstdio>

#include "VyxUtils/Source/base/StringFormat.h"
#include "VyxUtils/Source/base/System.h"

namespace vyx {

std::string MakeInstanceId(std::uint32_t randomValue, const std::string& hostName) {
    char prefix[16];
    // Sixteen bytes hold the eight hex digits, the dot and the terminator; for example, 255 gives
    // "000000ff.".
    std::snprintf(prefix, sizeof prefix, "%08x.", randomValue);
    return prefix + hostName;
}

LoggerRoot::LoggerRoot(LoggingCorePtr core, std::string name, std::string instanceId)
    : core_(std::move(core)), name_(std::move(name)), instanceId_(std::move(instanceId)) {
    if (instanceId_.empty()) {
        instanceId_ =
            MakeInstanceId(SharedRandomEngine::DrawUniform(0, 0xFFFFFFFEu), GetHostName());
    }
}

void LoggerRoot::Log(IContextLogger* source, LogLevel level, const std::string& context,
                     const std::string& message) {
    core_->Log(source, instanceId_, name_, level, context, message);
}

void LoggerRoot::WriteRaw(IContextLogger* source, const std::string& text) {
    core_->WriteRaw(source, text);
}

void LoggerRoot::Register(IContextLogger* logger) {
    core_->Register(logger);
}

void LoggerRoot::Unregister(IContextLogger* logger) {
    core_->Unregister(logger);
}

std::shared_ptr<IScopedLoggerRoot> LoggerRoot::CreateScopedRoot(const std::string& scope) {
    return std::make_shared<ScopedLoggerRoot>(scope, *this);
}

LoggerOutputSet LoggerRoot::GetOutputs() const {
    return core_->GetOutputs();
}

ScopedLoggerRoot::ScopedLoggerRoot(const std::string& scope, const LoggerRoot& parent)
    : LoggerRoot(parent.GetCore(), parent.GetName(), parent.GetInstanceId()), scope_(scope) {}

void ScopedLoggerRoot::Log(IContextLogger* source, LogLevel level, const std::string& context,
                           const std::string& message) {
    // This is checked before the scope is locked and the prefix formatted, so a disabled level
    // costs no lock or string; the core checks the level again.
    if (!core_->IsLevelEnabled(level)) return;
    const std::string scope = GetScope();
    // The prefixed text goes through the bounded formatter, so a scope plus message longer than
    // its limit is cut.
    core_->Log(source, instanceId_, name_, level, context,
               FormatString("[%s] %s", scope.c_str(), message.c_str()));
}

std::shared_ptr<IScopedLoggerRoot> ScopedLoggerRoot::CreateScopedRoot(const std::string& scope) {
    // Built from the plain root part: the new root carries only its own scope.
    return std::make_shared<ScopedLoggerRoot>(scope, static_cast<const LoggerRoot&>(*this));
}

void ScopedLoggerRoot::SetScope(const std::string& scope) {
    std::lock_guard<std::mutex> lock(scopeMutex_);
    scope_ = scope;
}

std::string ScopedLoggerRoot::GetScope() const {
    std::lock_guard<std::mutex> lock(scopeMutex_);
    return scope_;
}

}  // namespace vyx
