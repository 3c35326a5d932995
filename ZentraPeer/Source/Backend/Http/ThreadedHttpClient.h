// The library's one HTTP client: the libcurl client together with the worker
// threads that run its WorkerLoop. Listener callbacks still run only on the
// thread that calls ProcessData. Destruction shuts the client down (aborting
// the transfers in flight), joins every worker and drops whatever is left
// without calling a listener; it must not run on a worker.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ZentraPeer/Source/Backend/Http/HttpClient.h"

namespace zentra::common {

class ThreadedHttpClient : public vyx::HttpClient {
public:
    ThreadedHttpClient(
        const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
        uint32_t threadCount,
        const vyx::HttpClientSettings& settings = vyx::HttpClientSettings::FromEnvironment());
    ~ThreadedHttpClient() override;

private:
    void StopAndJoin();

    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
};

// Matches CommonContext::HttpClientFactory: the client a context asks for.
std::shared_ptr<vyx::IHttpClient> CreateThreadedHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    uint32_t workerThreads);

}  // namespace zentra::common
