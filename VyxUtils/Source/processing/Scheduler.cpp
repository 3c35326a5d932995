#include "VyxUtils/Source/processing/Scheduler.h"

#include <exception>
#include <utility>
#include <vector>

namespace vyx {

Scheduler::Scheduler(IDataProcessorManager* manager, ITimeProvider* timeProvider)
    : SelfRegisteringDataProcessor(manager), timeProvider_(timeProvider) {}

Scheduler::~Scheduler() {
    // Queued tasks are released unrun; the base class unregisters.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

void Scheduler::Schedule(const std::shared_ptr<IDeferredTask>& task) {
    const TimePoint now = timeProvider_->GetTime();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const TimePoint due = task->IsImmediate() ? now : now + task->GetInterval();
        // A multimap inserts after the entries with an equal key.
        queue_.emplace(due, task);
    }
    if (WorkSignal* signal = signal_.load(std::memory_order_acquire)) signal->Notify();
}

void Scheduler::ProcessData() {
    const TimePoint now = timeProvider_->GetTime();

    std::vector<std::pair<TimePoint, std::shared_ptr<IDeferredTask>>> due;
    // Released after the lock: a task's destructor may schedule.
    std::vector<std::shared_ptr<IDeferredTask>> cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto end = queue_.upper_bound(now);
        for (auto it = queue_.begin(); it != end; ++it) {
            due.emplace_back(it->first, std::move(it->second));
        }
        queue_.erase(queue_.begin(), end);
        // Cancelled tasks at the head will never run (a finished operation's
        // time-out): they leave now rather than at their due time.
        while (!queue_.empty() && !queue_.begin()->second->IsActive()) {
            cancelled.push_back(std::move(queue_.begin()->second));
            queue_.erase(queue_.begin());
        }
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
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace(at, task);
        }
    }
    due.clear();

    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

TimeInterval Scheduler::GetQuietTime(TimePoint now) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first task that will still run; cancelled ones ahead of it (a
    // finished operation's time-out) are no reason to wake.
    for (const auto& [due, task] : queue_) {
        if (task->IsActive()) return due <= now ? TimeInterval() : due - now;
    }
    return NothingPending();
}

size_t Scheduler::GetQueuedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

ScopedTimeout::ScopedTimeout(Scheduler* scheduler, const TimeInterval& interval,
                             const boost::function<void()>& callback)
    : task_(std::make_shared<UnsafeTimeoutTask<ScopedTimeout>>(this, interval)),
      callback_(callback) {
    scheduler->Schedule(task_);
}

ScopedTimeout::~ScopedTimeout() {
    task_->Cancel();
    callback_.clear();
    task_.reset();
}

void ScopedTimeout::OnTimeout() {
    callback_();
}

}  // namespace vyx
