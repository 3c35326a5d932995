// Periodic work without threads of its own: every object that needs a share
// of its thread's processing pass is an IDataProcessor registered with that
// thread's DataProcessorManager.
#pragma once

#include <cstddef>
#include <set>

namespace vyx {

class IDataProcessor {
public:
    virtual ~IDataProcessor() = default;
    virtual void ProcessData() = 0;
};

class IDataProcessorManager {
public:
    virtual ~IDataProcessorManager() = default;
    virtual void ProcessData() = 0;
    virtual void Register(IDataProcessor* processor) = 0;
    virtual void Unregister(IDataProcessor* processor) = 0;
};

// Calls every registered processor once per pass, in address order. Does not
// own the processors and has no lock: it belongs to one thread. Processors
// may register or unregister while a pass runs; one removed is not called
// again in that pass.
class DataProcessorManager : public IDataProcessorManager {
public:
    void ProcessData() override;
    void Register(IDataProcessor* processor) override;
    void Unregister(IDataProcessor* processor) override;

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
