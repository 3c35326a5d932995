// Operations of the internal thread: a request of the caller becomes one
// InternalOperation, a chain of steps (InternalSubOperation) each with its own
// time-out. The InternalOperationRunner runs them one at a time in arrival
// order. Everything here lives on the internal thread; nothing is locked.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"

namespace zentra::common {
class CommonContext;
}

namespace zentra::peer {

class PeerContext;

class InternalOperation {
public:
    enum State : int32_t { kNotStarted = 0, kRunning = 1, kFinished = 2, kFailed = 3 };

    class InternalSubOperation {
    public:
        // Starts the step's time-out on the operation's peer-context scheduler.
        InternalSubOperation(const std::string& loggerName,
                             const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             InternalOperation* operation, const vyx::TimeInterval& timeout);
        // Cancels the time-out: a step that is gone never times out.
        virtual ~InternalSubOperation();

        InternalSubOperation(const InternalSubOperation&) = delete;
        InternalSubOperation& operator=(const InternalSubOperation&) = delete;

        // Called once per runner pass while this step is current.
        virtual void Process() {}

        void Finish();
        void Fail();
        void OnTimeout();

        bool IsFinished() const { return finished_; }
        const vyx::TimeInterval& GetTimeout() const { return timeoutInterval_; }

    protected:
        vyx::ContextLogger& GetLogger() { return logger_; }
        InternalOperation* GetOperation() const { return operation_; }

    private:
        vyx::ContextLogger logger_;
        InternalOperation* operation_;
        bool finished_ = false;
        vyx::TimeInterval timeoutInterval_;
        std::shared_ptr<vyx::ScopedTimeout> timeout_;
    };

    // `peerContext` is the context the operation works on; its scheduler
    // carries the steps' time-outs.
    template <class Context>
    InternalOperation(const std::string& loggerName,
                      const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, Context* peerContext)
        : InternalOperation(loggerName, loggerRoot,
                            static_cast<common::CommonContext*>(peerContext),
                            static_cast<PeerContext*>(peerContext)) {}
    InternalOperation(const std::string& loggerName,
                      const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      common::CommonContext* commonContext, PeerContext* peerContext);
    virtual ~InternalOperation();

    InternalOperation(const InternalOperation&) = delete;
    InternalOperation& operator=(const InternalOperation&) = delete;

    // Starts the operation on its first call, then advances through every
    // finished step until one is still waiting, the last one finished, or a
    // step failed.
    virtual void Run();
    virtual bool IsRunning() const { return state_ == kRunning; }
    // Finished: NotifyFinished; failed: NotifyError; otherwise nothing.
    virtual void Notify();
    // The next step, or an empty pointer when there is none.
    virtual std::shared_ptr<InternalSubOperation> CreateNextSubOperation() = 0;
    virtual void NotifyFinished() = 0;
    virtual void NotifyError() = 0;

    PeerContext* GetPeerContext() const { return peerContext_; }
    common::CommonContext* GetCommonContext() const { return commonContext_; }
    int32_t GetState() const { return state_; }

protected:
    vyx::ContextLogger& GetLogger() { return logger_; }
    const std::shared_ptr<InternalSubOperation>& GetCurrentSubOperation() const { return current_; }

private:
    friend class InternalSubOperation;

    vyx::ContextLogger logger_;
    std::shared_ptr<InternalSubOperation> current_;
    common::CommonContext* commonContext_;
    PeerContext* peerContext_;
    int32_t state_ = kNotStarted;
};

using InternalSubOperation = InternalOperation::InternalSubOperation;

// Runs the queued operations strictly one at a time, in queue order; an
// operation that ends is notified and the next one starts in the same pass.
class InternalOperationRunner : public vyx::SelfRegisteringDataProcessor {
public:
    explicit InternalOperationRunner(vyx::IDataProcessorManager* manager);
    ~InternalOperationRunner() override;

    // Appends the operation, or puts it in front when `atFront` is set.
    void AddOperation(const std::shared_ptr<InternalOperation>& operation, bool atFront = false);

    void ProcessData() override;
    // An operation in flight may wait on anything: it gets every pass.
    vyx::TimeInterval GetQuietTime(vyx::TimePoint) const override {
        return queue_.empty() ? vyx::NothingPending() : vyx::TimeInterval();
    }

    size_t GetQueuedCount() const { return queue_.size(); }

private:
    std::list<std::shared_ptr<InternalOperation>> queue_;
};

}  // namespace zentra::peer
