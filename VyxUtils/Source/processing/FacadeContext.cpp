/*
 * Builds the caller-side chain in dependency order (manager, a scheduler running on it with the
 * global time provider, then the facade scheduler bound to this context and that scheduler), plus
 * the listener registry, its registrar and the caches.
 */
#include "VyxUtils/Source/processing/FacadeContext.h"

namespace zentra::peer {

FacadeContext::FacadeContext(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot)
    : loggerRoot_(loggerRoot) {
    dataProcessorManager_ = std::make_unique<vyx::DataProcessorManager>();
    scheduler_ = std::make_unique<vyx::Scheduler>(dataProcessorManager_.get(),
                                                  vyx::TimeProvider::GetInstance());
    facadeScheduler_ = std::make_unique<FacadeScheduler>(loggerRoot_, this, scheduler_.get());
    listenerRegistry_ = std::make_shared<PublicListenerRegistry>(loggerRoot_);
    listenerRegistrar_ = std::make_shared<FacadeListenerRegistrar>(listenerRegistry_);
    lobbyCache_ = std::make_shared<LobbyCache>();
    pingTable_ = std::make_shared<PingTable>();
}

// Dependents go first, each before what it points to, and all before any other member is
// destroyed.
FacadeContext::~FacadeContext() {
    facadeScheduler_.reset();
    scheduler_.reset();
    dataProcessorManager_.reset();
}

}  // namespace zentra::peer
