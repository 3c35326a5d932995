#include "VyxUtils/Source/processing/CommonContext.h"

#include <atomic>

namespace zentra::common {

namespace {
std::atomic<CommonContext::HttpClientFactory> g_httpClientFactory{nullptr};
}  // namespace

void CommonContext::SetHttpClientFactory(HttpClientFactory factory) {
    g_httpClientFactory.store(factory);
}

CommonContext::CommonContext(const std::string& clientId, const std::string& clientSecret)
    : m_clientId(clientId), m_clientSecret(clientSecret) {}

CommonContext::~CommonContext() = default;

void CommonContext::Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                               bool createHttpClient, uint32_t httpWorkerThreads) {
    m_loggerRoot = loggerRoot;
    m_dataProcessorManager = std::make_unique<vyx::DataProcessorManager>();
    m_scheduler = std::make_unique<vyx::Scheduler>(m_dataProcessorManager.get(),
                                                   vyx::TimeProvider::GetInstance());
    m_listenerRegistry = std::make_shared<InternalListenerRegistry>(m_loggerRoot);
    m_listenerRegistrar = std::make_shared<InternalListenerRegistrar>(m_listenerRegistry);
    if (createHttpClient) {
        if (HttpClientFactory factory = g_httpClientFactory.load()) {
            m_httpClient = factory(m_loggerRoot, m_dataProcessorManager.get(), httpWorkerThreads);
        }
    }
}

void CommonContext::SetEndpointProvider(const std::shared_ptr<IEndpointProvider>& provider) {
    m_endpointProvider = provider;
}

}  // namespace zentra::common
