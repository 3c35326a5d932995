/*
 * Builds the shared internal services in a fixed order in Initialize and keeps the HTTP client
 * factory in a process-wide atomic. The getters return null until Initialize runs. The manager is
 * built first because the scheduler and HTTP client take its raw pointer; the registry is then
 * handed to the registrar.
 */
#include "VyxUtils/Source/processing/CommonContext.h"

#include <atomic>

namespace zentra::common {

namespace {
// An atomic function pointer, so the backend can install it while another thread's Initialize
// reads it.
std::atomic<CommonContext::HttpClientFactory> g_httpClientFactory{nullptr};
}  // namespace

void CommonContext::SetHttpClientFactory(HttpClientFactory factory) {
    g_httpClientFactory.store(factory);
}

CommonContext::CommonContext(const std::string& clientId, const std::string& clientSecret)
    : clientId_(clientId), clientSecret_(clientSecret) {}

CommonContext::~CommonContext() = default;

void CommonContext::Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                               bool createHttpClient, uint32_t httpWorkerThreads) {
    loggerRoot_ = loggerRoot;
    dataProcessorManager_ = std::make_unique<vyx::DataProcessorManager>();
    scheduler_ = std::make_unique<vyx::Scheduler>(dataProcessorManager_.get(),
                                                  vyx::TimeProvider::GetInstance());
    listenerRegistry_ = std::make_shared<InternalListenerRegistry>(loggerRoot_);
    listenerRegistrar_ = std::make_shared<InternalListenerRegistrar>(listenerRegistry_);
    if (createHttpClient) {
        // Without a factory, or with createHttpClient false, httpClient_ stays empty and
        // GetHttpClient returns null.
        if (HttpClientFactory factory = g_httpClientFactory.load()) {
            httpClient_ = factory(loggerRoot_, dataProcessorManager_.get(), httpWorkerThreads);
        }
    }
}

void CommonContext::SetEndpointProvider(const std::shared_ptr<IEndpointProvider>& provider) {
    endpointProvider_ = provider;
}

}  // namespace zentra::common
