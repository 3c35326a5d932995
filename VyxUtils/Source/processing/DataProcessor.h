// Periodic work without threads of its own: every object that needs a share
// of its thread's processing pass is an IDataProcessor registered with that
// thread's DataProcessorManager.
#pragma once

#include <cstddef>
#include <set>

#include "VyxUtils/Source/base/Time.h"

namespace vyx {

class IDataProcessor {
public:
    virtual ~IDataProcessor() = default;
    virtual void ProcessData() = 0;
    // How long after `now` this processor has nothing to do unless its
    // thread is woken (work queued for it, or data its sources signal). Zero,
    // the default, asks for a pass at the thread's shortest interval: a
    // processor that polls something nobody signals keeps that pace.
    virtual TimeInterval GetQuietTime(TimePoint now) const {
        (void)now;
        return TimeInterval();
    }
};

class IDataProcessorManager {
public:
    virtual ~IDataProcessorManager() = default;
    virtual void ProcessData() = 0;
    virtual void Register(IDataProcessor* processor) = 0;
    virtual void Unregister(IDataProcessor* processor) = 0;
    // The shortest quiet time of the registered processors (zero: a pass is
    // wanted at once or at the shortest interval).
    virtual TimeInterval GetQuietTime(TimePoint now) const {
        (void)now;
        return TimeInterval();
    }
};

// The quiet time of a processor with nothing pending at all; a waiting
// thread still caps its sleep at its own longest interval.
inline TimeInterval NothingPending() {
    return TimeInterval::FromSeconds(3600);
}

// Calls every registered processor once per pass, in address order. Does not
// own the processors and has no lock: it belongs to one thread. Processors
// may register or unregister while a pass runs; one removed is not called
// again in that pass.
class DataProcessorManager : public IDataProcessorManager {
public:
    void ProcessData() override;
    void Register(IDataProcessor* processor) override;
    void Unregister(IDataProcessor* processor) override;
    TimeInterval GetQuietTime(TimePoint now) const override;

    size_t GetCount() const { return processors_.size(); }

private:
    std::set<IDataProcessor*> processors_;
};

// Registers itself with the manager given at construction and unregisters
// when destroyed.
class SelfRegisteringDataProcessor : public IDataProcessor {
public:
    explicit SelfRegisteringDataProcessor(IDataProcessorManager* manager) : manager_(manager) {
        manager_->Register(this);
    }
    ~SelfRegisteringDataProcessor() override { manager_->Unregister(this); }

    SelfRegisteringDataProcessor(const SelfRegisteringDataProcessor&) = delete;
    SelfRegisteringDataProcessor& operator=(const SelfRegisteringDataProcessor&) = delete;

protected:
    IDataProcessorManager* GetDataProcessorManager() const { return manager_; }

private:
    IDataProcessorManager* manager_;
};

}  // namespace vyx
