#include "VyxUtils/Source/processing/InternalOperation.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include "VyxUtils/Source/processing/CommonContext.h"

namespace zentra::peer {

InternalOperation::InternalSubOperation::InternalSubOperation(
    const std::string& loggerName, const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    InternalOperation* operation, const vyx::TimeInterval& timeout)
    : m_logger(loggerName, loggerRoot), m_operation(operation), m_timeoutInterval(timeout) {
    m_timeout =
        std::make_shared<vyx::ScopedTimeout>(operation->m_commonContext->GetScheduler(), timeout,
                                             boost::bind(&InternalSubOperation::OnTimeout, this));
    m_logger.Debug("<constructor: timeout = %llu us>",
                   static_cast<unsigned long long>(timeout.ToMicroseconds()));
}

InternalOperation::InternalSubOperation::~InternalSubOperation() {
    m_logger.Debug("<destructor>");
    m_timeout.reset();
}

void InternalOperation::InternalSubOperation::Finish() {
    m_logger.Debug("Finished");
    m_finished = true;
}

void InternalOperation::InternalSubOperation::Fail() {
    m_logger.Error("Error occured");
    m_operation->m_state = kFailed;
}

void InternalOperation::InternalSubOperation::OnTimeout() {
    m_logger.Error("Timeout was reached after %llu us",
                   static_cast<unsigned long long>(m_timeoutInterval.ToMicroseconds()));
    m_operation->m_state = kFailed;
}

InternalOperation::InternalOperation(const std::string& loggerName,
                                     const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     common::CommonContext* commonContext, PeerContext* peerContext)
    : m_logger(loggerName, loggerRoot),
      m_commonContext(commonContext),
      m_peerContext(peerContext) {}

InternalOperation::~InternalOperation() {
    m_current.reset();
}

void InternalOperation::Run() {
    if (m_state == kNotStarted) {
        m_state = kRunning;
        m_current = CreateNextSubOperation();
        if (!m_current) {
            m_state = kFinished;
            return;
        }
    }
    while (m_state == kRunning) {
        m_current->Process();
        if (!m_current->IsFinished()) {
            return;
        }
        m_current = CreateNextSubOperation();
        if (!m_current) {
            m_state = kFinished;
        }
    }
}

void InternalOperation::Notify() {
    if (m_state == kFinished) {
        NotifyFinished();
    } else if (m_state == kFailed) {
        NotifyError();
    }
}

InternalOperationRunner::InternalOperationRunner(vyx::IDataProcessorManager* manager)
    : SelfRegisteringDataProcessor(manager) {}

InternalOperationRunner::~InternalOperationRunner() = default;

void InternalOperationRunner::AddOperation(const std::shared_ptr<InternalOperation>& operation,
                                           bool atFront) {
    if (atFront) {
        m_queue.push_front(operation);
    } else {
        m_queue.push_back(operation);
    }
}

void InternalOperationRunner::ProcessData() {
    while (!m_queue.empty()) {
        std::shared_ptr<InternalOperation> operation = m_queue.front();
        operation->Run();
        if (operation->IsRunning()) {
            return;
        }
        // Leave the queue before reporting: an operation whose report throws
        // must not stay at the front and block every later one.
        // (Run may have put other operations in front of it.)
        const auto position = std::find(m_queue.begin(), m_queue.end(), operation);
        if (position != m_queue.end()) {
            m_queue.erase(position);
        }
        operation->Notify();
    }
}

}  // namespace zentra::peer
