/*
 * Keeps a filter's matching set in step with logger registration. A logger joins only when its
 * name is in the fixed name set, and any logger is removed when it unregisters.
 */
#include "VyxUtils/Source/Logging/ContextFilter.h"

#include "VyxUtils/Source/Logging/IContextLogger.h"

namespace vyx {

ContextFilter::ContextFilter(std::set<std::string> names) : names_(std::move(names)) {}

bool ContextFilter::Matches(const IContextLogger* logger) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return matching_.count(logger) != 0;
}

void ContextFilter::OnRegistered(IContextLogger* logger) {
    // The name test reads only the immutable name set, so it runs before the lock is taken.
    if (names_.count(logger->GetName()) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    matching_.insert(logger);
}

void ContextFilter::OnUnregistered(IContextLogger* logger) {
    std::lock_guard<std::mutex> lock(mutex_);
    matching_.erase(logger);
}

void ContextFilter::Rebuild(const std::set<IContextLogger*>& registered) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        matching_.clear();
    }
    // The clear and each insert take the lock separately, so a concurrent Matches can see a partly
    // rebuilt set.
    for (IContextLogger* logger : registered) OnRegistered(logger);
}

}  // namespace vyx
