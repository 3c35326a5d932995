// An operation that owns a data context (what its steps produce and consume)
// and a control context (one done-flag per step, and a result where the
// operation reports one), and steps that reach their operation with its own
// type. Steps of these operations ignore every answer once their operation
// has stopped running (failed or timed out): an answer that comes after a
// time-out changes nothing.
#pragma once

#include <memory>
#include <string>

#include "VyxUtils/Source/processing/InternalOperation.h"
#include "ZentraPeer/Source/Context/PeerContext.h"

namespace zentra::peer {

template <class Data, class Control, class Base = InternalOperation>
class TypedInternalOperation : public Base {
public:
    using DataContext = Data;
    using ControlContext = Control;

    TypedInternalOperation(const std::string& loggerName,
                           const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           PeerContext* peerContext)
        : Base(loggerName, loggerRoot, peerContext) {}

    Data& GetDataContext() { return data_; }
    const Data& GetDataContext() const { return data_; }
    Control& GetControlContext() { return control_; }
    const Control& GetControlContext() const { return control_; }

private:
    Data data_;
    Control control_;
};

// A step of operation type Op.
template <class Op>
class TypedInternalSubOperation : public InternalSubOperation {
public:
    TypedInternalSubOperation(const std::string& loggerName,
                              const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, Op* operation,
                              const vyx::TimeInterval& timeout)
        : InternalSubOperation(loggerName, loggerRoot, operation, timeout),
          typedOperation_(operation) {
        GetLogger().Debug("%s", loggerName.c_str());
    }

protected:
    Op* GetTypedOperation() const { return typedOperation_; }
    PeerContext* GetPeerContext() const { return typedOperation_->GetPeerContext(); }
    // False once the step has finished or its operation has failed: a late
    // answer then reaches nothing.
    bool IsWaiting() const {
        return !IsFinished() && typedOperation_->GetState() == InternalOperation::kRunning;
    }

private:
    Op* typedOperation_;
};

// The time-out of every step of the sign-in and user-data operations.
inline vyx::TimeInterval StepTimeout() {
    return vyx::TimeInterval::FromSeconds(10);
}

}  // namespace zentra::peer
