// Deferred tasks and the scheduler that runs them during its thread's
// processing pass. Tasks may be scheduled from any thread; they run on the
// thread that processes the scheduler's data-processor manager.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <boost/function/function0.hpp>  // boost::function<void()> only

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/WorkSignal.h"

namespace vyx {

class IDeferredTask {
public:
    virtual ~IDeferredTask() = default;
    virtual const TimeInterval& GetInterval() const = 0;
    virtual bool IsPeriodic() const = 0;
    virtual bool IsImmediate() const = 0;
    virtual bool IsActive() const = 0;
    // Makes IsActive false: a queued run is skipped and a periodic task stops.
    virtual void Cancel() = 0;
    virtual void Run() = 0;
};

class DeferredTaskBase : public IDeferredTask {
public:
    // Interval 0, not periodic, immediate.
    DeferredTaskBase() : DeferredTaskBase(TimeInterval(), false, true) {}
    DeferredTaskBase(const TimeInterval& interval, bool periodic, bool immediate)
        : interval_(interval), periodic_(periodic), immediate_(immediate) {}

    const TimeInterval& GetInterval() const override { return interval_; }
    bool IsPeriodic() const override { return periodic_; }
    bool IsImmediate() const override { return immediate_; }
    bool IsActive() const override { return active_.load(std::memory_order_acquire); }
    void Cancel() override { active_.store(false, std::memory_order_release); }

private:
    TimeInterval interval_;
    bool periodic_;
    bool immediate_;
    std::atomic<bool> active_{true};
};

// One-shot task calling OnTimeout of an owner held by raw pointer; the owner
// cancels the task before it dies.
template <class T>
class UnsafeTimeoutTask : public DeferredTaskBase {
public:
    UnsafeTimeoutTask(T* owner, const TimeInterval& interval)
        : DeferredTaskBase(interval, false, false), owner_(owner) {}
    void Run() override { owner_->OnTimeout(); }

private:
    T* owner_;
};

// One-shot task calling OnTimeout of an owner held by weak reference; does
// nothing when the owner is gone.
template <class T>
class WeakTimeoutTask : public DeferredTaskBase {
public:
    WeakTimeoutTask(const std::weak_ptr<T>& owner, const TimeInterval& interval)
        : DeferredTaskBase(interval, false, false), owner_(owner) {}
    void Run() override {
        if (std::shared_ptr<T> owner = owner_.lock()) {
            owner->OnTimeout();
        }
    }

private:
    std::weak_ptr<T> owner_;
};

// One-shot task calling a callable after its interval (at once with the
// default zero interval); an empty callable raises boost::bad_function_call
// when the task runs. It keeps nothing of the callable's target alive beyond
// what the callable itself holds.
class UnsafeCallbackTask : public DeferredTaskBase {
public:
    explicit UnsafeCallbackTask(const boost::function<void()>& callback,
                                const TimeInterval& interval = TimeInterval())
        : DeferredTaskBase(interval, false, false), callback_(callback) {}
    void Run() override { callback_(); }

private:
    boost::function<void()> callback_;
};

// Holds deferred tasks ordered by due time (equal due times in scheduling
// order) and runs the due ones in its processing pass. The mutex guards only
// the queue and is never held while a task runs.
class Scheduler : public SelfRegisteringDataProcessor {
public:
    Scheduler(IDataProcessorManager* manager, ITimeProvider* timeProvider);
    ~Scheduler() override;

    // Any thread. Queues the task at now (immediate) or now + its interval,
    // then wakes the work signal, when there is one.
    void Schedule(const std::shared_ptr<IDeferredTask>& task);

    // The signal that Schedule wakes (null: none); it must outlive its use
    // here. The thread that processes this scheduler waits on it between its
    // passes.
    void SetWorkSignal(WorkSignal* signal) { signal_.store(signal, std::memory_order_release); }
    WorkSignal* GetWorkSignal() const { return signal_.load(std::memory_order_acquire); }

    // Owning thread only. Runs every active task due at the pass's time, in
    // due order; tasks scheduled during the pass wait for the next one. When
    // tasks throw, the rest of the pass still runs and the first exception is
    // rethrown at its end.
    void ProcessData() override;
    // Until the first queued task that is still active is due; Schedule
    // wakes the thread for anything queued later. Cancelled tasks leave the
    // queue in the pass that finds them at its head.
    TimeInterval GetQuietTime(TimePoint now) const override;

    size_t GetQueuedCount() const;

private:
    ITimeProvider* timeProvider_;
    std::multimap<TimePoint, std::shared_ptr<IDeferredTask>> queue_;
    mutable std::mutex mutex_;
    std::atomic<WorkSignal*> signal_{nullptr};
};

// A one-shot time-out on a scheduler that dies with its owner: the callback
// runs at the first pass at least `interval` after construction unless the
// ScopedTimeout was destroyed before. Create and destroy it on the thread that
// processes the scheduler.
class ScopedTimeout {
public:
    ScopedTimeout(Scheduler* scheduler, const TimeInterval& interval,
                  const boost::function<void()>& callback);
    virtual ~ScopedTimeout();

    ScopedTimeout(const ScopedTimeout&) = delete;
    ScopedTimeout& operator=(const ScopedTimeout&) = delete;

    // Called by the task when the time-out fires.
    void OnTimeout();

private:
    std::shared_ptr<UnsafeTimeoutTask<ScopedTimeout>> task_;
    boost::function<void()> callback_;
};

}  // namespace vyx
