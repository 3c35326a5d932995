// The hub of the internal side: client credentials and the services every
// internal component shares (data-processor manager, scheduler, internal
// listener registry and registrar, HTTP client, endpoint provider).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/processing/Scheduler.h"

namespace vyx {
class IHttpClient;
}  // namespace vyx

namespace zentra::common {

class IEndpointProvider;
using vyx::IHttpClient;

class CommonContext {
public:
    // Builds the threaded HTTP client asked for by Initialize. The backend
    // installs it; until then no HTTP client is created.
    using HttpClientFactory = std::shared_ptr<IHttpClient> (*)(
        const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
        uint32_t workerThreads);
    static void SetHttpClientFactory(HttpClientFactory factory);

    CommonContext(const std::string& clientId, const std::string& clientSecret);
    virtual ~CommonContext();

    CommonContext(const CommonContext&) = delete;
    CommonContext& operator=(const CommonContext&) = delete;

    virtual void Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                            bool createHttpClient, uint32_t httpWorkerThreads);
    virtual void SetEndpointProvider(const std::shared_ptr<IEndpointProvider>& provider);

    const std::string& GetClientId() const { return m_clientId; }
    const std::string& GetClientSecret() const { return m_clientSecret; }
    vyx::DataProcessorManager* GetDataProcessorManager() const {
        return m_dataProcessorManager.get();
    }
    vyx::Scheduler* GetScheduler() const { return m_scheduler.get(); }
    const std::shared_ptr<vyx::ILoggerRoot>& GetLoggerRoot() const { return m_loggerRoot; }
    std::shared_ptr<IEndpointProvider> GetEndpointProvider() const { return m_endpointProvider; }
    std::shared_ptr<IHttpClient> GetHttpClient() const { return m_httpClient; }
    std::shared_ptr<InternalListenerRegistry> GetListenerRegistry() const {
        return m_listenerRegistry;
    }
    std::shared_ptr<InternalListenerRegistrar> GetListenerRegistrar() const {
        return m_listenerRegistrar;
    }

private:
    // Declaration order gives the teardown order: HTTP client, registrar,
    // registry, endpoint provider and logger root are released first, then
    // the scheduler (discarding queued tasks) and last the manager, so every
    // processor built on the context has unregistered before it goes.
    std::string m_clientId;
    std::string m_clientSecret;
    std::unique_ptr<vyx::DataProcessorManager> m_dataProcessorManager;
    std::unique_ptr<vyx::Scheduler> m_scheduler;
    std::shared_ptr<vyx::ILoggerRoot> m_loggerRoot;
    std::shared_ptr<IEndpointProvider> m_endpointProvider;
    std::shared_ptr<InternalListenerRegistry> m_listenerRegistry;
    std::shared_ptr<InternalListenerRegistrar> m_listenerRegistrar;
    std::shared_ptr<IHttpClient> m_httpClient;
};

// Builds a context of type T on the internal thread: T(client id, secret),
// then Initialize(root, create HTTP client, HttpWorkers worker threads).
template <class T, uint32_t HttpWorkers>
class ContextFactory {
public:
    virtual ~ContextFactory() = default;

    virtual void Create(std::shared_ptr<T>& out,
                        const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                        const std::string& clientId, const std::string& clientSecret) {
        std::shared_ptr<T> context = std::make_shared<T>(clientId, clientSecret);
        context->Initialize(loggerRoot, true, HttpWorkers);
        out = context;
    }
};

}  // namespace zentra::common
