#include "VyxUtils/Source/Logging/LoggingCore.h"

#include <algorithm>

#include "VyxUtils/Source/Logging/ContextFilter.h"
#include "VyxUtils/Source/Logging/IContextLogger.h"
#include "VyxUtils/Source/base/Time.h"

namespace vyx {

LoggingCore::LoggingCore() : outputs_(std::make_shared<const LoggerOutputSet>()) {}

LoggingCore::OutputSnapshot LoggingCore::Snapshot() const {
    std::lock_guard<std::mutex> lock(outputsMutex_);
    return outputs_;
}

void LoggingCore::Replace(LoggerOutputSet outputs) {
    std::int64_t minLevel = kNoOutputs;
    for (const LoggerOutputPtr& output : outputs) {
        minLevel = std::min<std::int64_t>(minLevel, output->GetLevel());
    }
    auto snapshot = std::make_shared<const LoggerOutputSet>(std::move(outputs));
    // The set decides; the level is only the early check. A log call racing
    // with the change may see the old level with the new set (or the reverse)
    // and then logs as under one of the two sets.
    {
        std::lock_guard<std::mutex> lock(outputsMutex_);
        snapshot.swap(outputs_);
    }
    minLevel_.store(minLevel, std::memory_order_relaxed);
    // `snapshot` now holds the old set; it is released here, or by the last
    // log call still dispatching through it.
}

void LoggingCore::Log(IContextLogger* source, const std::string& instanceId,
                      const std::string& rootName, LogLevel level, const std::string& context,
                      const std::string& message) {
    // Below every output's threshold (or without outputs): no clock read, no
    // record.
    if (!IsLevelEnabled(level)) return;
    const OutputSnapshot outputs = Snapshot();
    if (outputs->empty()) return;
    std::string time = TimeProvider::GetInstance()->GetTime().ToIsoStringWithFraction();
    DispatchTo(*outputs, source,
               std::make_shared<const LogEntry>(std::move(time), instanceId, rootName, level,
                                                context, message));
}

void LoggingCore::Dispatch(IContextLogger* source, const LogEntryPtr& entry) {
    DispatchTo(*Snapshot(), source, entry);
}

void LoggingCore::DispatchTo(const LoggerOutputSet& outputs, IContextLogger* source,
                             const LogEntryPtr& entry) {
    for (const LoggerOutputPtr& output : outputs) {
        if (entry->level >= output->GetLevel() && output->Accepts(source)) output->Write(entry);
    }
}

void LoggingCore::WriteRaw(IContextLogger* source, const std::string& text) {
    if (!IsLevelEnabled(LOG_LEVEL_DEBUG)) return;
    const OutputSnapshot outputs = Snapshot();
    for (const LoggerOutputPtr& output : *outputs) {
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
    if (!output) return;
    std::lock_guard<std::mutex> change(changeMutex_);
    LoggerOutputSet outputs = *Snapshot();
    outputs.insert(output);
    Replace(std::move(outputs));
}

void LoggingCore::SetOutputs(const LoggerOutputSet& outputs) {
    std::lock_guard<std::mutex> change(changeMutex_);
    // The given set is copied first: it may be a copy of this core's own set.
    LoggerOutputSet copy;
    for (const LoggerOutputPtr& output : outputs) {
        if (output) copy.insert(output);
    }
    ContextFilterSet filters;
    for (const LoggerOutputPtr& output : copy) {
        for (const ContextFilterPtr& filter : output->GetFilters()) {
            if (filter) filters.insert(filter);
        }
    }
    {
        std::lock_guard<std::mutex> lock(registrationMutex_);
        filters_ = std::move(filters);
        for (const ContextFilterPtr& filter : filters_) filter->Rebuild(registered_);
    }
    Replace(std::move(copy));
}

void LoggingCore::RemoveOutput(const LoggerOutputPtr& output) {
    std::lock_guard<std::mutex> change(changeMutex_);
    LoggerOutputSet outputs = *Snapshot();
    if (outputs.erase(output) != 0) Replace(std::move(outputs));
}

void LoggingCore::RemoveAllOutputs() {
    std::lock_guard<std::mutex> change(changeMutex_);
    Replace(LoggerOutputSet());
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
