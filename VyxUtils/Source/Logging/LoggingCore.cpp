#include "VyxUtils/Source/Logging/LoggingCore.h"

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/IContextLogger.h"
#include "VyxUtils/Source/base/Time.h"

namespace vyx {

void LoggingCore::Log(IContextLogger* source, const std::string& instanceId,
                      const std::string& rootName, LogLevel level, const std::string& context,
                      const std::string& message) {
    // Without outputs: no clock read, no record.
    if (outputs_.empty()) return;
    const std::string time = TimeProvider::GetInstance()->GetTime().ToIsoStringWithFraction();
    Dispatch(source,
             std::make_shared<const LogEntry>(time, instanceId, rootName, level, context, message));
}

void LoggingCore::Dispatch(IContextLogger* source, const LogEntryPtr& entry) {
    for (const LoggerOutputPtr& output : outputs_) {
        if (entry->level >= output->GetLevel() && output->Accepts(source)) output->Write(entry);
    }
}

void LoggingCore::WriteRaw(IContextLogger* source, const std::string& text) {
    for (const LoggerOutputPtr& output : outputs_) {
        if (output->GetLevel() <= LOG_LEVEL_DEBUG && output->Accepts(source))
            output->WriteRaw(text);
    }
}

void LoggingCore::Register(IContextLogger* logger) {
    std::lock_guard<std::mutex> lock(registrationMutex_);
    registered_.insert(logger);
    for (const ContextFilterPtr& filter : filters_) filter->OnRegistered(logger);
}

void LoggingCore::Unregister(IContextLogger* logger) {
    std::lock_guard<std::mutex> lock(registrationMutex_);
    registered_.erase(logger);
    for (const ContextFilterPtr& filter : filters_) filter->OnUnregistered(logger);
}

void LoggingCore::AddOutput(const LoggerOutputPtr& output) {
    if (output) outputs_.insert(output);
}

void LoggingCore::SetOutputs(const LoggerOutputSet& outputs) {
    if (&outputs != &outputs_) outputs_ = outputs;
    std::lock_guard<std::mutex> lock(registrationMutex_);
    filters_.clear();
    for (const LoggerOutputPtr& output : outputs_) {
        for (const ContextFilterPtr& filter : output->GetFilters()) {
            if (filter) filters_.insert(filter);
        }
    }
    for (const ContextFilterPtr& filter : filters_) filter->Rebuild(registered_);
}

void LoggingCore::RemoveOutput(const LoggerOutputPtr& output) {
    outputs_.erase(output);
}

void LoggingCore::RemoveAllOutputs() {
    outputs_.clear();
}

bool LoggingCore::IsRegistered(const IContextLogger* logger) const {
    std::lock_guard<std::mutex> lock(registrationMutex_);
    return registered_.count(const_cast<IContextLogger*>(logger)) != 0;
}

std::size_t LoggingCore::GetRegisteredCount() const {
    std::lock_guard<std::mutex> lock(registrationMutex_);
    return registered_.size();
}

}  // namespace vyx
