// Round trips of one authorised GET on a kept-alive loopback HTTPS
// connection: through the token client and the threaded libcurl client (the
// caller runs the processing passes back to back), and the same request with
// plain libcurl easy calls on one reused handle. Reports requests per second
// and p50/p99 latency.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by both benchmarks: the "token" route hands it out as access_token, and the "users/123"
// route answers 200 only when Authorization carries it.
const char* kAccessToken = "bench-access-token";
const char* kBody = R"({"user_id":"123","username":"ann"})";

// One server and its CA for the whole run.
struct LoopbackService {
    // Members are initialised in declaration order, so the certificates exist before the CA file
    // and the server are built from them.
    LoopbackService()
        : certificates(tdtest::TestCertificates::Create()),
          caFile("td_bench_ca_", certificates.caCertificatePem),
          server(certificates) {
        // Every GET on "token" gets the same sign-in JSON: this token, refresh_token "r",
        // expires_in 86400 and user_id "123".
        server.Route("GET", "token", [](const tdtest::RecordedRequest&) {
            return tdtest::ScriptedResponse::Json(
                200, std::string("{\"access_token\":\"") + kAccessToken +
                         "\",\"refresh_token\":\"r\",\"expires_in\":86400,\"user_id\":\"123\"}");
        });
        // Any other Authorization value gets 401 with "{}", so a benchmark that loses
        // authorisation fails its status check instead of measuring silently.
        server.Route("GET", "users/123", [](const tdtest::RecordedRequest& r) {
            if (r.Header("Authorization") != std::string("Bearer ") + kAccessToken) {
                return tdtest::ScriptedResponse::Json(401, "{}");
            }
            return tdtest::ScriptedResponse::Json(200, kBody);
        });
    }
    // A function-local static: both benchmarks share one server and CA file, built on the first
    // call and kept until the process exits.
    static LoopbackService& Get() {
        static LoopbackService service;
        return service;
    }

    tdtest::TestCertificates certificates;
    tdtest::TemporaryFile caFile;
    tdtest::HttpsTestServer server;
};

// Each completion raises calls by one whatever the outcome; status holds the HTTP code, or 0 on
// failure.
class CountingListener : public vyx::IHttpClient::IResponseListener {
public:
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        ++calls;
        status = response.GetStatusCode();
    }
    void OnFailure(const vyx::HttpRequest&) override {
        ++calls;
        status = 0;
    }
    int calls = 0;
    int status = 0;
};

// done turns true on any sign-in outcome, while ok turns true only on success.
class SignInListener : public vyx::IAuthInternalListener {
public:
    void OnAuthSuccess() override { done = ok = true; }
    void OnAuthFailureConnectionFailure() override { done = true; }
    void OnAuthFailureInvalidCredentials() override { done = true; }
    void OnAuthFailureSteamAccountNotRegistered(const std::string&) override { done = true; }
    void OnAuthFailureUnspecifiedReason() override { done = true; }
    bool done = false;
    bool ok = false;
};

// Sorts in place and takes nearest-rank values: with 1000 samples p50 is micros[500] and p99 is
// micros[min(999, 990)], that is micros[990]. The min keeps one sample in range, giving micros[0]
// for both.
void ReportLatencies(benchmark::State& state, std::vector<double>& micros) {
    // With no samples, for example after a skip before the first iteration, no counters or items
    // are set.
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}

void BM_LibraryAuthorisedGet(benchmark::State& state) {
    LoopbackService& service = LoopbackService::Get();
    auto root =
        std::make_shared<vyx::LoggerRoot>(vyx::CreateEmptyLoggingCore(), "bench", "00000000.bench");
    // This thread pumps the manager, so every callback of the clients below arrives inside a
    // ProcessData call.
    vyx::DataProcessorManager manager;
    vyx::HttpClientSettings settings;
    // Lets the HTTP client verify the loopback server's certificate against the test CA.
    settings.extraCaFile = service.caFile.GetPath();
    auto http = std::make_shared<zentra::common::ThreadedHttpClient>(root, &manager, 1, settings);
    auto registry = std::make_shared<zentra::common::InternalListenerRegistry>(root);
    SignInListener signIn;
    // Must be registered before SignIn so the outcome reaches signIn; each exit path below
    // unregisters it.
    registry->Register(vyx::IAuthInternalListener::GetTypeId(), &signIn);
    const vyx::ServiceEndpoint endpoint{true, "127.0.0.1", service.server.GetPort()};
    auto client = zentra::common::CreateZentraAuthenticatedHttpClient(
        root, &manager, "bench-client", "bench-secret", http, endpoint, registry);
    client->SignIn("ann", "bench-password");
    while (!signIn.done) manager.ProcessData();
    if (!signIn.ok) {
        state.SkipWithError("sign-in failed");
        registry->Unregister(vyx::IAuthInternalListener::GetTypeId(), &signIn);
        return;
    }

    // One listener for all iterations; comparing calls with its value before the send detects
    // completion without resetting it.
    auto listener = std::make_shared<CountingListener>();
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        // Built before the clock starts, so building the request is not timed. It has no
        // Authorization header, so a 200 shows the client added the token itself.
        vyx::HttpRequest request;
        request.SetVersion(vyx::HttpMessage::HTTP_1_1);
        request.SetMethod(vyx::HttpRequest::GET);
        request.SetEndpoint(endpoint);
        request.SetPath("users/123");
        request.GetHeaders().emplace("Accept", "application/json");
        request.GetHeaders().emplace("Content-Type", "application/json");
        const int before = listener->calls;
        const auto start = Clock::now();
        // The sample covers the send, the threaded transfer and the callback delivered through
        // ProcessData.
        client->SendRequest(request, listener);
        while (listener->calls == before) {
            manager.ProcessData();
            // Polls like the internal thread, but without its 1 ms rest, so
            // that the figures are the client's own.
            std::this_thread::yield();
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The sample of a failed request is already recorded when the loop stops.
        if (listener->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    ReportLatencies(state, micros);
    // The clients are destroyed while signIn is still registered, and it is only unregistered
    // afterwards.
    client.reset();
    http.reset();
    registry->Unregister(vyx::IAuthInternalListener::GetTypeId(), &signIn);
}
BENCHMARK(BM_LibraryAuthorisedGet)->UseRealTime()->MinTime(2.0);

// Appends spaces instead of the received bytes, so the body tracks the response length without
// keeping its content. Returning size*count tells libcurl the whole chunk was taken; any other
// value aborts the transfer.
size_t DiscardBody(char*, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(size * count, ' ');
    return size * count;
}

void BM_PlainCurlEasyGet(benchmark::State& state) {
    LoopbackService& service = LoopbackService::Get();
    // The handle is reused across iterations, which lets libcurl keep the TLS connection alive
    // between requests.
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* handle = curl_easy_init();
    const std::string url =
        "https://127.0.0.1:" + std::to_string(service.server.GetPort()) + "/users/123";
    // curl_slist_append returns the new head of the list, so the result is reassigned on every
    // call.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers =
        curl_slist_append(headers, (std::string("Authorization: Bearer ") + kAccessToken).c_str());
    std::string body;
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        body.clear();
        const auto start = Clock::now();
        // The setopt calls sit inside the timed region, so each sample includes configuring the
        // handle for the request.
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_CAINFO, service.caFile.GetPath().c_str());
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        const CURLcode result = curl_easy_perform(handle);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        long status = 0;
        // The code stays 0 when no response arrived, which also counts as a failure.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    ReportLatencies(state, micros);
    // The header list must outlive every perform that used it, so it is freed only after the loop.
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    curl_global_cleanup();
}
BENCHMARK(BM_PlainCurlEasyGet)->UseRealTime()->MinTime(2.0);

}  // namespace
