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

    const std::string& GetClientId() const { return clientId_; }
    const std::string& GetClientSecret() const { return clientSecret_; }
    vyx::DataProcessorManager* GetDataProcessorManager() const {
        return dataProcessorManager_.get();
    }
    vyx::Scheduler* GetScheduler() const { return scheduler_.get(); }
    const std::shared_ptr<vyx::ILoggerRoot>& GetLoggerRoot() const { return loggerRoot_; }
    std::shared_ptr<IEndpointProvider> GetEndpointProvider() const { return endpointProvider_; }
    std::shared_ptr<IHttpClient> GetHttpClient() const { return httpClient_; }
    std::shared_ptr<InternalListenerRegistry> GetListenerRegistry() const {
        return listenerRegistry_;
    }
    std::shared_ptr<InternalListenerRegistrar> GetListenerRegistrar() const {
        return listenerRegistrar_;
    }

private:
    // Declaration order gives the teardown order: HTTP client, registrar,
    // registry, endpoint provider and logger root are released first, then
    // the scheduler (discarding queued tasks) and last the manager, so every
    // processor built on the context has unregistered before it goes.
    std::string clientId_;
    std::string clientSecret_;
    std::unique_ptr<vyx::DataProcessorManager> dataProcessorManager_;
    std::unique_ptr<vyx::Scheduler> scheduler_;
    std::shared_ptr<vyx::ILoggerRoot> loggerRoot_;
    std::shared_ptr<IEndpointProvider> endpointProvider_;
    std::shared_ptr<InternalListenerRegistry> listenerRegistry_;
    std::shared_ptr<InternalListenerRegistrar> listenerRegistrar_;
    std::shared_ptr<IHttpClient> httpClient_;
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
