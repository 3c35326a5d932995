#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"

namespace zentra::common {

ThreadedHttpClient::ThreadedHttpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                       vyx::IDataProcessorManager* manager, uint32_t threadCount,
                                       const vyx::HttpClientSettings& settings)
    : vyx::HttpClient(loggerRoot, manager, settings) {
    try {
        std::lock_guard<std::mutex> lock(threadsMutex_);
        threads_.reserve(threadCount);
        for (uint32_t i = 0; i < threadCount; ++i) {
            threads_.emplace_back([this] { WorkerLoop(); });
        }
    } catch (...) {
        // Threads already started must be stopped and joined before the
        // client part goes.
        StopAndJoin();
        throw;
    }
}

ThreadedHttpClient::~ThreadedHttpClient() {
    StopAndJoin();
}

void ThreadedHttpClient::StopAndJoin() {
    // Transfers in flight are aborted, so the joins below do not wait for
    // a slow or silent server.
    Shutdown();
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

std::shared_ptr<vyx::IHttpClient> CreateThreadedHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, vyx::IDataProcessorManager* manager,
    uint32_t workerThreads) {
    return std::make_shared<ThreadedHttpClient>(loggerRoot, manager, workerThreads);
}

}  // namespace zentra::common
