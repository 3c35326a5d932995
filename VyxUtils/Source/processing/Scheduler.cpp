#include "VyxUtils/Source/processing/Scheduler.h"

#include <exception>
#include <utility>
#include <vector>

namespace vyx {

Scheduler::Scheduler(IDataProcessorManager* manager, ITimeProvider* timeProvider)
    : SelfRegisteringDataProcessor(manager), m_timeProvider(timeProvider) {}

Scheduler::~Scheduler() {
    // Queued tasks are released unrun; the base class unregisters.
    boost::mutex::scoped_lock lock(m_mutex);
    m_queue.clear();
}

void Scheduler::Schedule(const std::shared_ptr<IDeferredTask>& task) {
    const TimePoint now = m_timeProvider->GetTime();
    boost::mutex::scoped_lock lock(m_mutex);
    const TimePoint due = task->IsImmediate() ? now : now + task->GetInterval();
    // A multimap inserts after the entries with an equal key.
    m_queue.emplace(due, task);
}

void Scheduler::ProcessData() {
    const TimePoint now = m_timeProvider->GetTime();

    std::vector<std::pair<TimePoint, std::shared_ptr<IDeferredTask>>> due;
    {
        boost::mutex::scoped_lock lock(m_mutex);
        const auto end = m_queue.upper_bound(now);
        for (auto it = m_queue.begin(); it != end; ++it) {
            due.emplace_back(it->first, std::move(it->second));
        }
        m_queue.erase(m_queue.begin(), end);
    }

    // Every due task gets its run even when an earlier one throws: their
    // entries have left the queue already, so stopping here would lose them.
    std::exception_ptr firstError;
    for (auto& entry : due) {
        const std::shared_ptr<IDeferredTask>& task = entry.second;
        if (!task->IsActive()) {
            continue;
        }
        try {
            task->Run();
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
        if (task->IsPeriodic() && task->IsActive()) {
            const TimePoint next = entry.first + task->GetInterval();
            const TimePoint at = next <= now ? now + task->GetInterval() : next;
            boost::mutex::scoped_lock lock(m_mutex);
            m_queue.emplace(at, task);
        }
    }
    due.clear();

    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

size_t Scheduler::GetQueuedCount() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_queue.size();
}

ScopedTimeout::ScopedTimeout(Scheduler* scheduler, const TimeInterval& interval,
                             const boost::function<void()>& callback)
    : m_task(std::make_shared<UnsafeTimeoutTask<ScopedTimeout>>(this, interval)),
      m_callback(callback) {
    scheduler->Schedule(m_task);
}

ScopedTimeout::~ScopedTimeout() {
    m_task->Cancel();
    m_callback.clear();
    m_task.reset();
}

void ScopedTimeout::OnTimeout() {
    m_callback();
}

}  // namespace vyx
