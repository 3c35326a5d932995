/*
 * Wraps each cross-thread event in a Holder task and queues it on the receiving side's Scheduler:
 * the facade side uses the Scheduler passed in, the internal side uses the common context's
 * Scheduler. Each Holder keeps a raw pointer back to its scheduler for the logger and context, so
 * a scheduler must outlive the tasks it queued. Logged events produce a Debug line when queued and
 * an Info line when run.
 */
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"

#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/FacadeContext.h"

namespace zentra::peer {

FacadeScheduler::FacadeScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                 FacadeContext* context, vyx::Scheduler* scheduler)
    : logger_("FacadeScheduler", loggerRoot), context_(context), scheduler_(scheduler) {}

void FacadeScheduler::Schedule(const std::shared_ptr<FacadeEvent>& event) {
    if (event->IsLogged()) {
        logger_.Debug("Scheduling (0x%p) %s", static_cast<const void*>(event.get()),
                      event->ToString().c_str());
    }
    // The Holder shares ownership of the event, so the event lives until the task has run or been
    // discarded.
    scheduler_->Schedule(std::make_shared<Holder>(this, event));
}

void FacadeScheduler::Holder::Run() {
    // A facade event still queued when the facade context closes is dropped without logging or
    // dispatch; a null context still dispatches.
    if (scheduler_->context_ != nullptr && scheduler_->context_->IsClosed()) return;
    if (event_->IsLogged()) {
        scheduler_->logger_.Info("Running (0x%p) %s", static_cast<const void*>(event_.get()),
                                 event_->ToString().c_str());
    }
    // Each run gets a logger named after the event, on the scheduler's logger root.
    vyx::ContextLogger logger(event_->GetName(), scheduler_->logger_.GetLoggerRoot());
    event_->Dispatch(logger, scheduler_->context_);
}

InternalScheduler::InternalScheduler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     common::CommonContext* commonContext, PeerContext* peerContext)
    : logger_("InternalScheduler", loggerRoot),
      context_(commonContext),
      peerContext_(peerContext) {}

void InternalScheduler::Schedule(const std::shared_ptr<InternalEvent>& event) {
    if (event->IsLogged()) {
        logger_.Debug("Scheduling (0x%p) %s", static_cast<const void*>(event.get()),
                      event->ToString().c_str());
    }
    // Queued on the common context's Scheduler, which must exist, so the context has to be
    // initialized first.
    context_->GetScheduler()->Schedule(std::make_shared<Holder>(this, event));
}

void InternalScheduler::Holder::Run() {
    if (event_->IsLogged()) {
        scheduler_->logger_.Info("Running (0x%p) %s", static_cast<const void*>(event_.get()),
                                 event_->ToString().c_str());
    }
    vyx::ContextLogger logger(event_->GetName(), scheduler_->logger_.GetLoggerRoot());
    // Unlike the facade Holder, this one has no closed check: every queued internal event executes
    // against the peer context.
    event_->Execute(logger, scheduler_->peerContext_);
}

}  // namespace zentra::peer
