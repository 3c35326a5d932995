// The library's HTTP engine over libcurl's easy interface. SendRequest queues
// a copy of the request from any thread; worker threads (see
// ThreadedHttpClient) perform one transfer each at a time, reusing one pooled
// curl handle per endpoint so that kept-alive connections are reused; the
// thread that runs ProcessData (the internal thread) logs each attempt,
// resends transport failures and server errors with a doubled time-out while
// retries are left, and delivers the outcome to the request's listener.
//
// HTTPS is verified: peer and host name are checked, TLS 1.2 or later, with
// the system's CAs plus those of an optional extra CA file (a setting).
// Redirects are followed (at most 10), but never from HTTPS to plain HTTP.
// Secrets never reach the logs: logged addresses and the raw traffic have
// their tokens, passwords, secrets, tickets and Authorization values
// redacted.
//
// Nothing a server sends can make the client grow without bound: a response
// body longer than the limit (HttpClientSettings::maxBodyBytes), or declared
// longer, ends the transfer, and the request fails at once without resends.
// The raw traffic kept for the log is cut at kMaxTrafficBytesPerAttempt per
// attempt. Each attempt's time-out is measured on the process-wide time
// provider. Shutdown aborts the transfers in flight, so destroying the
// threaded client never waits for a slow server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

typedef void CURL;
typedef void CURLM;
typedef struct x509_st X509;

namespace vyx {

class IHttpClient {
public:
    class IResponseListener {
    public:
        virtual ~IResponseListener() = default;
        // A transfer completed with any HTTP status (a server error too,
        // after the last resend).
        virtual void OnResponse(const HttpRequest& request, const HttpResponse& response) = 0;
        // The last attempt failed at the transport level.
        virtual void OnFailure(const HttpRequest& request) = 0;
    };

    virtual ~IHttpClient() = default;
    virtual void SendRequest(HttpRequest& request,
                             const std::shared_ptr<IResponseListener>& listener) = 0;
};

// Settings of the HTTP client, read once from the environment:
//   ZENTRA_EXTRA_CA_FILE        a PEM file of CA certificates trusted besides
//                               the system's (the tests' own CA).
//   ZENTRA_HTTP_MAX_BODY_BYTES  the largest response body accepted, in bytes
//                               (decimal, 1024 to 1073741824; default 16 MiB,
//                               far above any answer of the web services). A
//                               value that cannot be read leaves the default.
struct HttpClientSettings {
    static constexpr uint64_t kDefaultMaxBodyBytes = 16u * 1024u * 1024u;
    static constexpr uint64_t kMinMaxBodyBytes = 1024u;
    static constexpr uint64_t kMaxMaxBodyBytes = 1024u * 1024u * 1024u;

    std::string extraCaFile;
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
    // Milliseconds that one unit of a request's time-out stands for. The
    // library uses seconds; tests scale it down so that time-outs do not
    // make them sleep.
    uint32_t timeoutUnitMilliseconds = 1000;

    static const HttpClientSettings& FromEnvironment();
    // Reads the same names through `lookup` (empty optional: not set).
    static HttpClientSettings FromLookup(
        const std::function<std::optional<std::string>(const std::string&)>& lookup);
};

class HttpClient : public SelfRegisteringDataProcessor, public IHttpClient {
public:
    // Raw traffic kept for the log of one attempt; the rest is counted and
    // left out, with a note saying how much.
    static constexpr size_t kMaxTrafficBytesPerAttempt = 64 * 1024;

    HttpClient(const std::shared_ptr<ILoggerRoot>& loggerRoot, IDataProcessorManager* manager,
               const HttpClientSettings& settings = HttpClientSettings::FromEnvironment());
    ~HttpClient() override;

    void SendRequest(HttpRequest& request,
                     const std::shared_ptr<IResponseListener>& listener) override;
    void ProcessData() override;
    // While a request waits for its answer the workers do not wake the
    // processing thread: it keeps its shortest pace.
    TimeInterval GetQuietTime(TimePoint now) const override;
    // Body of a worker thread; returns once the client is stopped.
    void WorkerLoop();
    // Clears the running flag and wakes every worker; idempotent. A worker
    // in a transfer finishes it and files it as completed first.
    void Stop();
    // Stop, and abort the transfers in flight: their requests are filed as
    // completed but never delivered (what is left at destruction is dropped
    // anyway). For the owner of the workers, before it joins them.
    void Shutdown();

    // The URL of one attempt; replaces the request's "_vyx_request_id" with a
    // fresh random value.
    static std::string BuildUrl(HttpRequest& request);
    // Percent-encodes every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~".
    static std::string Escape(const std::string& text);
    // The URL with the values of secret query parameters replaced.
    static std::string RedactUrl(const std::string& url);
    // Raw traffic with Authorization values, secret query parameters and
    // token members of JSON bodies replaced.
    static std::string RedactTraffic(const std::string& traffic);
    // Splits one received header line; false for lines without ":".
    static bool ParseHeaderLine(const std::string& line, std::string& name, std::string& value);

private:
    struct EndpointContext {
        ~EndpointContext();
        std::list<CURL*> handles;
    };

    struct RequestContext {
        HttpRequest request;
        std::shared_ptr<IResponseListener> listener;
        HttpResponse response;
        // Raw traffic of the current attempt, at most
        // kMaxTrafficBytesPerAttempt, and the count of bytes left out.
        std::string traffic;
        uint64_t trafficDropped = 0;
        // The redacted traffic of every attempt so far, logged again with
        // each later attempt.
        std::string loggedTraffic;
        bool receiveTimeWritten = false;
        // The body limit of the current attempt, and whether the response
        // body reached it or was declared longer.
        uint64_t bodyLimit = 0;
        bool bodyLimitReached = false;
        // The transfer was cut short by Shutdown.
        bool aborted = false;
        int result = 0;
        double total = 0, nameLookup = 0, tcpConnect = 0, sslHandshake = 0, requestProcessing = 0;
        std::string address;

        void ResetForResend();
    };
    using RequestList = std::list<std::unique_ptr<RequestContext>>;

    void Perform(RequestContext& context, CURL* handle, CURLM* multi);
    // Runs the transfer on the worker's multi handle until it ends, its
    // time-out passes on the time provider, or Shutdown aborts it.
    int Run(RequestContext& context, CURL* handle, CURLM* multi);
    void Deliver(RequestList& contexts, RequestList& resends);
    void QueueResends(RequestList& resends);
    std::string StatsText(const RequestContext& context) const;
    void LoadExtraCas();

    // libcurl's callbacks, with the signatures it expects.
    friend struct HttpClientCallbacks;

    ContextLogger logger_;
    ContextLogger trafficLogger_;
    HttpClientSettings settings_;
    std::vector<X509*> extraCas_;
    bool collectTraffic_ = false;
    // How long a worker stays awake for a next request after a transfer.
    static constexpr std::chrono::microseconds kIdleSpin{200};
    // Longest wait between looks at a clock other than the system's.
    static constexpr uint64_t kOtherClockWaitMilliseconds = 5;

    bool running_ = true;  // guarded by mutex_
    // Set once by Shutdown; read by the workers between waits.
    std::atomic<bool> aborting_{false};
    // The multi handle of every worker in its loop, woken by Shutdown.
    std::vector<CURLM*> workerMultis_;  // guarded by mutex_
    // Requests queued so far; lets an idle worker notice new work without
    // the lock.
    std::atomic<uint64_t> enqueued_{0};
    // Length of completedRequests_, readable without the lock.
    std::atomic<size_t> completedCount_{0};
    // Requests sent and not yet delivered to their listener (resends
    // included).
    std::atomic<size_t> inFlight_{0};
    std::map<ServiceEndpoint, EndpointContext> endpointContexts_;
    RequestList pendingRequests_;
    RequestList completedRequests_;
    std::mutex mutex_;
    std::condition_variable condition_;
};

}  // namespace vyx
