// The threaded libcurl client against the loopback HTTPS server: URL, query
// order and escaping, headers per attempt, resends on server errors and
// silence (time-outs scaled down to milliseconds), connection reuse, TLS
// verification, queue order and destruction.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "tests/ZentraPeer/backend/BackendTestSupport.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

using backendtest::CapturingLog;
using backendtest::PumpUntil;
using backendtest::RecordingListener;
using tdtest::HttpsTestServer;
using tdtest::ScriptedResponse;
using vyx::HttpRequest;
using zentra::common::ThreadedHttpClient;
using namespace std::chrono_literals;

class HttpClientNetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates_ = new tdtest::TestCertificates(tdtest::TestCertificates::Create());
        caFile_ = new tdtest::TemporaryFile("td_http_ca_", certificates_->caCertificatePem);
    }
    static void TearDownTestSuite() {
        delete caFile_;
        delete certificates_;
    }

    void SetUp() override { server_ = std::make_unique<HttpsTestServer>(*certificates_); }
    void TearDown() override { server_->Stop(); }

    std::unique_ptr<ThreadedHttpClient> MakeClient(uint32_t threads = 1,
                                                   uint32_t unitMilliseconds = 1000,
                                                   bool trustTestCa = true) {
        vyx::HttpClientSettings settings;
        if (trustTestCa) settings.extraCaFile = caFile_->GetPath();
        settings.timeoutUnitMilliseconds = unitMilliseconds;
        return std::make_unique<ThreadedHttpClient>(log_.root, &manager_, threads, settings);
    }

    HttpRequest MakeRequest(const std::string& path, HttpRequest::Method method = HttpRequest::GET,
                            uint16_t port = 0) {
        HttpRequest request;
        request.SetVersion(vyx::HttpMessage::HTTP_1_1);
        request.SetMethod(method);
        request.SetPath(path);
        request.SetEndpoint({true, "127.0.0.1", port != 0 ? port : server_->GetPort()});
        request.GetHeaders().emplace("Accept", "application/json");
        request.GetHeaders().emplace("Content-Type", "application/json");
        return request;
    }

    bool PumpUntilCalls(vyx::HttpClient& client, const RecordingListener& listener, int calls,
                        std::chrono::milliseconds timeout = 20s) {
        return PumpUntil([&] { client.ProcessData(); }, [&] { return listener.Calls() >= calls; },
                         timeout);
    }

    static tdtest::TestCertificates* certificates_;
    static tdtest::TemporaryFile* caFile_;
    CapturingLog log_;
    vyx::DataProcessorManager manager_;
    std::unique_ptr<HttpsTestServer> server_;
};

tdtest::TestCertificates* HttpClientNetTest::certificates_ = nullptr;
tdtest::TemporaryFile* HttpClientNetTest::caFile_ = nullptr;

TEST_F(HttpClientNetTest, UrlQueryOrderEscapingAndHeaders) {
    server_->Route("GET", "lobbies/42", [](const tdtest::RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::Json(200, R"({"ok":true})");
        r.headers.push_back({"X-Spaced", "  padded value  "});
        return r;
    });
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("lobbies/42");
    request.GetQueryParameters().emplace("b", "x y&z");
    request.GetQueryParameters().emplace("A", "");
    request.GetQueryParameters().emplace("1", "\xe9");
    client->SendRequest(request, listener);
    EXPECT_EQ(request.GetHeaders().count("X-Schedule-Time"), 1u)
        << "stamped on the caller's request";
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1)) << log_.output->Dump();

    ASSERT_EQ(listener->responses, 1);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 200);
    EXPECT_EQ(listener->lastResponse.GetBody(), R"({"ok":true})");
    ASSERT_NE(listener->lastResponse.FindHeader("x-spaced"), nullptr);
    EXPECT_EQ(*listener->lastResponse.FindHeader("x-spaced"), "padded value");
    EXPECT_EQ(*listener->lastResponse.FindHeader("content-type"), "application/json");

    const auto requests = server_->GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    const tdtest::RecordedRequest& seen = requests[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "lobbies/42");
    const std::string id = seen.Query("_vyx_request_id");
    EXPECT_EQ(seen.query, "1=%E9&A&_vyx_request_id=" + id + "&b=x%20y%26z");
    EXPECT_EQ(seen.Query("b"), "x y&z");
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    EXPECT_EQ(seen.HeaderCount("X-Schedule-Time"), 1u);
    EXPECT_EQ(seen.HeaderCount("X-Send-Time"), 1u);
    EXPECT_EQ(seen.HeaderCount("Connection"), 0u);
    EXPECT_TRUE(seen.body.empty());
    // The listener sees the request as last sent.
    EXPECT_EQ(listener->lastRequest.GetQueryParameters().find("_vyx_request_id")->second, id);
    EXPECT_EQ(log_.output->Count("Request finished with code 200, address: 'https://127.0.0.1:" +
                                     std::to_string(server_->GetPort()) + "/lobbies/42?",
                                 vyx::LOG_LEVEL_DEBUG),
              1u)
        << log_.output->Dump();
}

TEST_F(HttpClientNetTest, MethodsBodiesAndHttp10KeepAlive) {
    server_->Route("POST", "lobbies", [](const tdtest::RecordedRequest& r) {
        return ScriptedResponse::Json(201, r.body);
    });
    server_->Route("DELETE", "lobbies/1",
                   [](const tdtest::RecordedRequest&) { return ScriptedResponse::Json(204, ""); });
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest post = MakeRequest("lobbies", HttpRequest::POST);
    post.SetBody("{\"member_max_count\":2}\n");
    post.SetVersion(vyx::HttpMessage::HTTP_1_0);
    post.GetHeaders().emplace("connection", "close");
    post.GetHeaders().emplace("CONNECTION", "upgrade");
    client->SendRequest(post, listener);
    HttpRequest del = MakeRequest("lobbies/1", HttpRequest::DELETE);
    del.SetBody("ignored");
    client->SendRequest(del, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 2)) << log_.output->Dump();

    const auto requests = server_->GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].version, 10);
    EXPECT_EQ(requests[0].body, "{\"member_max_count\":2}\n");
    EXPECT_EQ(requests[0].HeaderCount("Connection"), 1u);
    EXPECT_EQ(requests[0].Header("Connection"), "keep-alive");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_TRUE(requests[1].body.empty());
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 204);
}

TEST_F(HttpClientNetTest, ServerErrorsAreResentUntilSuccess) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    server_->Script(
        "GET", "servers",
        {ScriptedResponse::Json(503, "{}"), ScriptedResponse::Json(503, "{}"),
         ScriptedResponse::Json(503, "{}"), ScriptedResponse::Json(200, "{\"items\":[]}")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("servers");
    client->SendRequest(request, listener);
    // The clock moves one second before every pass, so each attempt (queued
    // only by a pass) has its own send time.
    ASSERT_TRUE(PumpUntil(
        [&] {
            clock.Advance(vyx::TimeInterval::FromSeconds(1));
            client->ProcessData();
        },
        [&] { return listener->Calls() >= 1; }))
        << log_.output->Dump();

    EXPECT_EQ(listener->responses, 1);
    EXPECT_EQ(listener->failures, 0);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 200);
    EXPECT_EQ(listener->lastResponse.GetBody(), "{\"items\":[]}");
    EXPECT_EQ(listener->lastRequest.GetRetries(), 0);
    EXPECT_EQ(listener->lastRequest.GetTimeout(), 24);

    const auto requests = server_->GetRequests();
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].Query("_vyx_request_id"), requests[i - 1].Query("_vyx_request_id"));
        EXPECT_NE(requests[i].Header("X-Send-Time"), requests[i - 1].Header("X-Send-Time"));
        EXPECT_EQ(requests[i].Header("X-Schedule-Time"), requests[0].Header("X-Schedule-Time"));
        EXPECT_EQ(requests[i].HeaderCount("X-Send-Time"), 1u);
        EXPECT_EQ(requests[i].HeaderCount("_vyx_request_id"), 0u);
    }
    EXPECT_EQ(
        log_.output->Count("Request finished with code 503, address '", vyx::LOG_LEVEL_WARNING),
        3u);
    EXPECT_EQ(log_.output->Count("Scheduling a request for resending due to an error"), 3u);
    EXPECT_EQ(log_.output->Count("Request stats: total: "), 3u);
}

TEST_F(HttpClientNetTest, FourServerErrorsDeliverTheLast) {
    server_->Script("GET", "servers", {ScriptedResponse::Json(503, "{\"n\":1}")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("servers");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(listener->responses, 1);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 503);
    EXPECT_EQ(server_->GetRequestCount(), 4u);
    EXPECT_EQ(
        log_.output->Count(
            "Not scheduling a request for resending in spite of an error: resending not desired",
            vyx::LOG_LEVEL_TRACE),
        1u);
}

TEST_F(HttpClientNetTest, ClientErrorIsDeliveredAfterOneAttempt) {
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("no/such/route");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 404);
    EXPECT_EQ(server_->GetRequestCount(), 1u);
    EXPECT_EQ(
        log_.output->Count("Request finished with code 404, address: '", vyx::LOG_LEVEL_DEBUG), 1u);
    EXPECT_EQ(log_.output->Count("Scheduling a request for resending"), 0u);
}

TEST_F(HttpClientNetTest, SilenceTimesOutWithDoublingTimeouts) {
    server_->Route("GET", "silent",
                   [](const tdtest::RecordedRequest&) { return ScriptedResponse::Silent(); });
    server_->Script("GET", "ping", {ScriptedResponse::Json(200, "{}")});
    // One time-out unit is 100 ms: attempts of 300, 600, 1200 and 2400 ms.
    auto client = MakeClient(1, 100);
    // A first request opens the connection, so that even the first silent
    // attempt (which reuses it) spends its whole time-out waiting for the
    // answer; the later ones reconnect within theirs.
    auto warmUp = std::make_shared<RecordingListener>();
    HttpRequest ping = MakeRequest("ping");
    client->SendRequest(ping, warmUp);
    ASSERT_TRUE(PumpUntilCalls(*client, *warmUp, 1));
    log_.output->Clear();

    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("silent");
    const auto start = std::chrono::steady_clock::now();
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1)) << log_.output->Dump();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(listener->failures, 1);
    EXPECT_EQ(listener->responses, 0);
    size_t silentRequests = 0;
    for (const auto& r : server_->GetRequests()) silentRequests += r.path == "silent" ? 1 : 0;
    EXPECT_EQ(silentRequests, 4u);
    // Each attempt's own transfer time, as its stats line reports it.
    const int timeouts[] = {300, 600, 1200, 2400};
    std::vector<double> totals;
    for (const auto& line : log_.output->Lines()) {
        double total = 0;
        if (std::sscanf(line.message.c_str(), "Request stats: total: %lf s", &total) == 1) {
            totals.push_back(total * 1000.0);
        }
    }
    ASSERT_EQ(totals.size(), 4u) << log_.output->Dump();
    for (size_t i = 0; i < totals.size(); ++i) {
        EXPECT_GE(totals[i], timeouts[i] - 5) << "attempt " << i;
        EXPECT_LT(totals[i], timeouts[i] + 1000) << "attempt " << i;
    }
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 4500 - 20);
    EXPECT_EQ(log_.output->Count("Request failed with CURL result 28, curlResultStr '",
                                 vyx::LOG_LEVEL_WARNING),
              4u)
        << log_.output->Dump();
    EXPECT_EQ(log_.output->Count("Request stats: ", vyx::LOG_LEVEL_WARNING), 4u);
    EXPECT_EQ(log_.output->Count("Scheduling a request for resending due to an error"), 3u);
    EXPECT_EQ(
        log_.output->Count(
            "Not scheduling a request for resending in spite of an error: resending not desired"),
        1u);
}

TEST_F(HttpClientNetTest, KeptAliveConnectionIsReused) {
    server_->Script("GET", "users/1", {ScriptedResponse::Json(200, "{}")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    for (int i = 0; i < 5; ++i) {
        HttpRequest request = MakeRequest("users/1");
        client->SendRequest(request, listener);
        ASSERT_TRUE(PumpUntilCalls(*client, *listener, i + 1));
    }
    const auto requests = server_->GetRequests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests) EXPECT_EQ(r.connection, 1);
    EXPECT_EQ(server_->GetConnectionCount(), 1);
}

TEST_F(HttpClientNetTest, HostNameIsVerifiedToo) {
    server_->Script("GET", "ping", {ScriptedResponse::Json(200, "{}")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest byName = MakeRequest("ping");
    byName.SetEndpoint({true, "localhost", server_->GetPort()});
    client->SendRequest(byName, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 200) << log_.output->Dump();
}

TEST_F(HttpClientNetTest, UnknownCaIsRefused) {
    // A server whose certificate comes from a CA the client has never seen.
    const tdtest::TestCertificates stranger = tdtest::TestCertificates::Create("Stranger CA");
    HttpsTestServer other(stranger);
    other.Script("GET", "ping", {ScriptedResponse::Json(200, "{}")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("ping", HttpRequest::GET, other.GetPort());
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(listener->failures, 1);
    EXPECT_EQ(other.GetRequestCount(), 0u) << "no request may cross an unverified connection";
    EXPECT_EQ(log_.output->Count("Request failed with CURL result 60"), 4u) << log_.output->Dump();

    // Without the extra CA setting the test CA is unknown as well.
    auto untrusting = MakeClient(1, 1000, false);
    auto second = std::make_shared<RecordingListener>();
    HttpRequest again = MakeRequest("ping");
    again.SetRetryPolicy(0);
    untrusting->SendRequest(again, second);
    ASSERT_TRUE(PumpUntilCalls(*untrusting, *second, 1));
    EXPECT_EQ(second->failures, 1);
    EXPECT_EQ(server_->GetRequestCount(), 0u);
}

TEST_F(HttpClientNetTest, QueueOrderPutsResendsAtTheBack) {
    server_->Script("GET", "a",
                    {ScriptedResponse::Json(500, "{}"), ScriptedResponse::Json(200, "{}")});
    server_->Script("GET", "b", {ScriptedResponse::Json(200, "{}")});
    server_->Script("GET", "c", {ScriptedResponse::Json(200, "{}")});
    auto client = MakeClient(0);  // nothing runs until the worker below starts
    auto listener = std::make_shared<RecordingListener>();
    for (const char* path : {"a", "b", "c"}) {
        HttpRequest request = MakeRequest(path);
        client->SendRequest(request, listener);
    }
    std::thread worker([&] { client->WorkerLoop(); });
    const bool done = PumpUntilCalls(*client, *listener, 3);
    client->Stop();
    worker.join();
    ASSERT_TRUE(done);
    std::string order;
    for (const auto& r : server_->GetRequests()) order += r.path;
    EXPECT_EQ(order, "abca");
}

TEST_F(HttpClientNetTest, NoThreadsNothingPerformedAndNoListenerAtDestruction) {
    auto listener = std::make_shared<RecordingListener>();
    {
        auto client = MakeClient(0);
        for (int i = 0; i < 3; ++i) {
            HttpRequest request = MakeRequest("ping");
            client->SendRequest(request, listener);
        }
        for (int i = 0; i < 50; ++i) {
            client->ProcessData();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(listener.use_count(), 4) << "the client holds each queued listener";
    }
    EXPECT_EQ(listener->Calls(), 0);
    EXPECT_EQ(listener.use_count(), 1) << "the dropped requests released their listeners";
    EXPECT_EQ(server_->GetRequestCount(), 0u);
}

TEST_F(HttpClientNetTest, DestructionWaitsForTheTransferAndCallsNoListener) {
    server_->Route("GET", "silent",
                   [](const tdtest::RecordedRequest&) { return ScriptedResponse::Silent(); });
    auto listener = std::make_shared<RecordingListener>();
    // A first attempt of 1.2 s: long enough for the request to reach the server on a loaded
    // machine (the TLS handshake included), short enough for the destruction bound below.
    auto client = MakeClient(1, 400);
    HttpRequest request = MakeRequest("silent");
    client->SendRequest(request, listener);
    HttpRequest queued = MakeRequest("ping");
    client->SendRequest(queued, listener);
    ASSERT_TRUE(server_->WaitForRequests(1, 10s));
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(listener->Calls(), 0);
    EXPECT_EQ(server_->GetRequestCount(), 1u);
}

TEST_F(HttpClientNetTest, TrafficIsLoggedRawWithSecretsRedacted) {
    server_->Script("GET", "me",
                    {ScriptedResponse::Json(200, R"({"access_token":"AT-SECRET-9"})")});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("me");
    request.GetHeaders().emplace("Authorization", "Bearer BEARER-SECRET-7");
    request.GetQueryParameters().emplace("password", "PW-SECRET-5");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(server_->GetRequests().at(0).Header("Authorization"), "Bearer BEARER-SECRET-7");
    EXPECT_EQ(server_->GetRequests().at(0).Query("password"), "PW-SECRET-5");
    const std::string dump = log_.output->Dump();
    EXPECT_NE(dump.find("&password=(redacted) HTTP/1.1\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("X-Receive-Time: "), std::string::npos);
    EXPECT_NE(dump.find("Authorization: (redacted)"), std::string::npos);
    for (const char* secret : {"AT-SECRET-9", "BEARER-SECRET-7", "PW-SECRET-5"}) {
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }
}

}  // namespace

namespace {

class ThrowingListener : public RecordingListener {
public:
    void OnResponse(const vyx::HttpRequest& request, const vyx::HttpResponse& response) override {
        RecordingListener::OnResponse(request, response);
        throw std::runtime_error("listener failed");
    }
};

TEST_F(HttpClientNetTest, ThrowingListenerLeavesTheRestForTheNextPass) {
    server_->Script("GET", "ping", {ScriptedResponse::Json(200, "{}")});
    auto client = MakeClient(0);
    auto thrower = std::make_shared<ThrowingListener>();
    auto next = std::make_shared<RecordingListener>();
    HttpRequest first = MakeRequest("ping");
    HttpRequest second = MakeRequest("ping");
    client->SendRequest(first, thrower);
    client->SendRequest(second, next);
    // Both transfers complete before anything is delivered: a stopped worker
    // files the transfer it is in before it leaves.
    std::thread worker([&] { client->WorkerLoop(); });
    ASSERT_TRUE(server_->WaitForRequests(2, 10s));
    client->Stop();
    worker.join();

    EXPECT_THROW(client->ProcessData(), std::runtime_error);
    EXPECT_EQ(thrower->Calls(), 1);
    EXPECT_EQ(next->Calls(), 0);
    client->ProcessData();
    EXPECT_EQ(next->responses, 1);
    EXPECT_EQ(thrower->Calls(), 1);
}

}  // namespace
