/*
 * Drives internal operations as step chains. Run pulls steps from CreateNextSubOperation and
 * processes the current one until it waits, the chain ends, or the operation is marked failed.
 * Each step arms a time-out on the common context's scheduler that fails the whole operation. The
 * runner runs the queue front each pass, then removes a stopped operation and reports it through
 * Notify.
 */
#include "VyxUtils/Source/processing/InternalOperation.h"

#include <algorithm>

#include "VyxUtils/Source/processing/CommonContext.h"

namespace zentra::peer {

InternalOperation::InternalSubOperation::InternalSubOperation(
    const std::string& loggerName, const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    InternalOperation* operation, const vyx::TimeInterval& timeout)
    : logger_(loggerName, loggerRoot), operation_(operation), timeoutInterval_(timeout) {
    // The callback captures the raw step pointer; it relies on the destructor dropping this
    // time-out before the step is gone.
    timeout_ = std::make_shared<vyx::ScopedTimeout>(operation->commonContext_->GetScheduler(),
                                                    timeout, [this] { OnTimeout(); });
    logger_.Debug("<constructor: timeout = %llu us>",
                  static_cast<unsigned long long>(timeout.ToMicroseconds()));
}

InternalOperation::InternalSubOperation::~InternalSubOperation() {
    logger_.Debug("<destructor>");
    timeout_.reset();
}

void InternalOperation::InternalSubOperation::Finish() {
    logger_.Debug("Finished");
    finished_ = true;
}

// Only the operation's state changes: Run's loop stops, IsRunning turns false and the runner
// reports NotifyError.
void InternalOperation::InternalSubOperation::Fail() {
    logger_.Error("Error occured");
    operation_->state_ = kFailed;
}

// Fires from the scheduler outside Run; on the next runner pass Run skips its loop, so the
// operation leaves the queue with an error report.
void InternalOperation::InternalSubOperation::OnTimeout() {
    logger_.Error("Timeout was reached after %llu us",
                  static_cast<unsigned long long>(timeoutInterval_.ToMicroseconds()));
    operation_->state_ = kFailed;
}

InternalOperation::InternalOperation(const std::string& loggerName,
                                     const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     common::CommonContext* commonContext, PeerContext* peerContext)
    : logger_(loggerName, loggerRoot), commonContext_(commonContext), peerContext_(peerContext) {}

InternalOperation::~InternalOperation() {
    current_.reset();
}

void InternalOperation::Run() {
    if (state_ == kNotStarted) {
        state_ = kRunning;
        // A chain with no first step finishes at once without any Process call.
        current_ = CreateNextSubOperation();
        if (!current_) {
            state_ = kFinished;
            return;
        }
    }
    while (state_ == kRunning) {
        current_->Process();
        if (!current_->IsFinished()) {
            return;
        }
        // A step finished inside Process is replaced and the new one processed in the same call,
        // so immediate steps all end in one pass.
        current_ = CreateNextSubOperation();
        if (!current_) {
            state_ = kFinished;
        }
    }
}

void InternalOperation::Notify() {
    if (state_ == kFinished) {
        NotifyFinished();
    } else if (state_ == kFailed) {
        NotifyError();
    }
}

InternalOperationRunner::InternalOperationRunner(vyx::IDataProcessorManager* manager)
    : SelfRegisteringDataProcessor(manager) {}

InternalOperationRunner::~InternalOperationRunner() = default;

void InternalOperationRunner::AddOperation(const std::shared_ptr<InternalOperation>& operation,
                                           bool atFront) {
    if (atFront) {
        queue_.push_front(operation);
    } else {
        queue_.push_back(operation);
    }
}

void InternalOperationRunner::ProcessData() {
    while (!queue_.empty()) {
        // The local copy keeps the operation alive while it is erased from the queue and notified.
        std::shared_ptr<InternalOperation> operation = queue_.front();
        operation->Run();
        if (operation->IsRunning()) {
            // A waiting front operation holds back every one behind it.
            return;
        }
        // Leave the queue before reporting: an operation whose report throws
        // must not stay at the front and block every later one.
        // (Run may have put other operations in front of it.)
        const auto position = std::find(queue_.begin(), queue_.end(), operation);
        if (position != queue_.end()) {
            queue_.erase(position);
        }
        operation->Notify();
    }
}

}  // namespace zentra::peer
