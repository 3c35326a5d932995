#include "VyxUtils/Source/processing/FacadeContext.h"

namespace zentra::peer {

FacadeContext::FacadeContext(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot)
    : m_loggerRoot(loggerRoot) {
    m_dataProcessorManager = std::make_unique<vyx::DataProcessorManager>();
    m_scheduler = std::make_unique<vyx::Scheduler>(m_dataProcessorManager.get(),
                                                   vyx::TimeProvider::GetInstance());
    m_facadeScheduler = std::make_unique<FacadeScheduler>(m_loggerRoot, this, m_scheduler.get());
    m_listenerRegistry = std::make_shared<PublicListenerRegistry>(m_loggerRoot);
    m_listenerRegistrar = std::make_shared<FacadeListenerRegistrar>(m_listenerRegistry);
    m_lobbyCache = std::make_shared<LobbyCache>();
    m_pingTable = std::make_shared<PingTable>();
}

FacadeContext::~FacadeContext() {
    m_facadeScheduler.reset();
    m_scheduler.reset();
    m_dataProcessorManager.reset();
}

}  // namespace zentra::peer
