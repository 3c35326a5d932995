#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"

#include "VyxUtils/Source/processing/CommonContext.h"

namespace zentra::peer {

FacadeScheduler::FacadeScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                 FacadeContext* context, vyx::Scheduler* scheduler)
    : m_logger("FacadeScheduler", loggerRoot), m_context(context), m_scheduler(scheduler) {}

void FacadeScheduler::Schedule(const std::shared_ptr<FacadeEvent>& event) {
    if (event->IsLogged()) {
        m_logger.Debug("Scheduling (0x%p) %s", static_cast<const void*>(event.get()),
                       event->ToString().c_str());
    }
    m_scheduler->Schedule(std::make_shared<Holder>(this, event));
}

void FacadeScheduler::Holder::Run() {
    if (m_event->IsLogged()) {
        m_scheduler->m_logger.Info("Running (0x%p) %s", static_cast<const void*>(m_event.get()),
                                   m_event->ToString().c_str());
    }
    vyx::ContextLogger logger(m_event->GetName(), m_scheduler->m_logger.GetLoggerRoot());
    m_event->Dispatch(logger, m_scheduler->m_context);
}

InternalScheduler::InternalScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     common::CommonContext* commonContext, PeerContext* peerContext)
    : m_logger("InternalScheduler", loggerRoot),
      m_context(commonContext),
      m_peerContext(peerContext) {}

void InternalScheduler::Schedule(const std::shared_ptr<InternalEvent>& event) {
    if (event->IsLogged()) {
        m_logger.Debug("Scheduling (0x%p) %s", static_cast<const void*>(event.get()),
                       event->ToString().c_str());
    }
    m_context->GetScheduler()->Schedule(std::make_shared<Holder>(this, event));
}

void InternalScheduler::Holder::Run() {
    if (m_event->IsLogged()) {
        m_scheduler->m_logger.Info("Running (0x%p) %s", static_cast<const void*>(m_event.get()),
                                   m_event->ToString().c_str());
    }
    vyx::ContextLogger logger(m_event->GetName(), m_scheduler->m_logger.GetLoggerRoot());
    m_event->Execute(logger, m_scheduler->m_peerContext);
}

}  // namespace zentra::peer
