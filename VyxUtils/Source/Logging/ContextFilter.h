#pragma once

#include <mutex>
#include <set>
#include <string>

namespace vyx {

class IContextLogger;

// Selects context loggers by name. The filter keeps the set of registered
// loggers whose name is in its name set; the logging cores keep that set up to
// date as loggers come and go. A filter may be shared by the outputs of two
// cores that register on different threads, so its matching set is guarded.
class ContextFilter {
public:
    explicit ContextFilter(std::set<std::string> names);

    bool Matches(const IContextLogger* logger) const;
    void OnRegistered(IContextLogger* logger);
    void OnUnregistered(IContextLogger* logger);
    // Empties the matching set, then registers each logger of `registered`.
    void Rebuild(const std::set<IContextLogger*>& registered);

    const std::set<std::string>& GetNames() const { return names_; }

private:
    const std::set<std::string> names_;
    mutable std::mutex mutex_;
    std::set<const IContextLogger*> matching_;
};

}  // namespace vyx
