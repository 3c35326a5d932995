// The threaded libcurl client against the loopback HTTPS server: URL, query
// order and escaping, headers per attempt, resends on server errors and
// silence (time-outs on the manual clock), connection reuse, TLS
// verification, redirects that would leave HTTPS, bodies past the size limit
// (with the memory they may take), queue order and destruction during a
// transfer.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "tests/ZentraPeer/backend/BackendTestSupport.h"
#include "tests/support/CaseNames.h"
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

// Fixture for every test in this file. Each test gets a new HTTPS test server, and the whole suite
// shares one set of test certificates and one CA file. Clients are built on a capturing log root
// and on a DataProcessorManager that the fixture owns, so a test can count log messages and read
// the raw traffic after any transfer.
class HttpClientNetTest : public ::testing::Test {
protected:
    // The certificates and the CA file are made once per suite and held through raw pointers, so
    // every test's server and every client use the same CA. The CA's PEM text is written to a
    // temporary file because the client setting `extraCaFile` takes a path, not the PEM text.
    static void SetUpTestSuite() {
        certificates_ = new tdtest::TestCertificates(tdtest::TestCertificates::Create());
        caFile_ = new tdtest::TemporaryFile("td_http_ca_", certificates_->caCertificatePem);
    }
    // Deletes in reverse order of creation: first the CA file, then the certificates it was
    // written from.
    static void TearDownTestSuite() {
        delete caFile_;
        delete certificates_;
    }

    // A new server per test means each test's routes, recorded requests, request counts and
    // connection counts start empty.
    void SetUp() override { server_ = std::make_unique<HttpsTestServer>(*certificates_); }
    // Clients built in a test body are locals of that body, so they are already destroyed when
    // this runs; the server is stopped after every client is gone.
    void TearDown() override { server_->Stop(); }

    // Builds a client on the fixture's log root and manager. Tests pass 0 threads when they want
    // to run `WorkerLoop` on a thread of their own, or want nothing performed at all.
    // `unitMilliseconds` becomes `timeoutUnitMilliseconds`, so a request time-out of 10 means 10
    // seconds at the default of 1000.
    std::unique_ptr<ThreadedHttpClient> MakeClient(
        uint32_t threads = 1, uint32_t unitMilliseconds = 1000, bool trustTestCa = true,
        uint64_t maxBodyBytes = vyx::HttpClientSettings::kDefaultMaxBodyBytes) {
        vyx::HttpClientSettings settings;
        // With `trustTestCa` false the suite CA is never given to the client, and the test
        // server's certificate is then refused like any unknown one.
        if (trustTestCa) settings.extraCaFile = caFile_->GetPath();
        settings.timeoutUnitMilliseconds = unitMilliseconds;
        settings.maxBodyBytes = maxBodyBytes;
        return std::make_unique<ThreadedHttpClient>(log_.root, &manager_, threads, settings);
    }

    // Builds an HTTP/1.1 request with JSON Accept and Content-Type headers, aimed at 127.0.0.1. A
    // port of 0 selects this test's own server, so only requests to a second server need an
    // explicit port.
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

    // Counts responses and failures together, so a test that expects a failure waits in the same
    // way as one that expects a response. Returns false if the count is still below `calls` when
    // the time-out runs out.
    bool PumpUntilCalls(vyx::HttpClient& client, const RecordingListener& listener, int calls,
                        std::chrono::milliseconds timeout = 20s) {
        return PumpUntil([&] { client.ProcessData(); }, [&] { return listener.Calls() >= calls; },
                         timeout);
    }

    static tdtest::TestCertificates* certificates_;
    static tdtest::TemporaryFile* caFile_;
    // The capturing output keeps every level and every raw traffic write, so counts of messages at
    // trace and debug level can be checked.
    CapturingLog log_;
    // The manager is passed by pointer to each client that `MakeClient` builds, so it must outlive
    // them; as a fixture member it does.
    vyx::DataProcessorManager manager_;
    std::unique_ptr<HttpsTestServer> server_;
};

// Both pointers stay null until `SetUpTestSuite` runs, and are only read by tests that run after
// it.
tdtest::TestCertificates* HttpClientNetTest::certificates_ = nullptr;
tdtest::TemporaryFile* HttpClientNetTest::caFile_ = nullptr;

// Checks how the URL is formed. Query parameters go out sorted by byte value, an empty value
// becomes a bare name, and reserved characters are percent-escaped. The client adds its own
// `_vyx_request_id`. The checks also cover the response headers read back and the headers stamped
// on the request.
TEST_F(HttpClientNetTest, UrlQueryOrderEscapingAndHeaders) {
    server_->Route("GET", "lobbies/42", [](const tdtest::RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::Json(200, R"({"ok":true})");
        // The padded value lets the test check that the client trims surrounding spaces from
        // response header values: "  padded value  " is expected back as "padded value", found by
        // its lowercase name.
        r.headers.push_back({"X-Spaced", "  padded value  "});
        return r;
    });
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("lobbies/42");
    // A space and an ampersand in a value must be escaped, or the server would split the value
    // into two parameters.
    request.GetQueryParameters().emplace("b", "x y&z");
    // An empty value, expected on the wire as a bare `A` with no `=`.
    request.GetQueryParameters().emplace("A", "");
    // A single non-ASCII byte, expected as `%E9`, which shows the escaping works byte by byte.
    request.GetQueryParameters().emplace("1", "\xe9");
    client->SendRequest(request, listener);
    // `SendRequest` writes X-Schedule-Time into the caller's own request object, not only into the
    // copy it sends.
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
    // Worked example of the order: `1` (0x31) sorts before `A` (0x41), which sorts before `_`
    // (0x5F), which sorts before `b` (0x62). This gives `1=%E9&A&_vyx_request_id=...&b=x%20y%26z`.
    EXPECT_EQ(seen.query, "1=%E9&A&_vyx_request_id=" + id + "&b=x%20y%26z");
    EXPECT_EQ(seen.Query("b"), "x y&z");
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    EXPECT_EQ(seen.HeaderCount("X-Schedule-Time"), 1u);
    EXPECT_EQ(seen.HeaderCount("X-Send-Time"), 1u);
    // The client adds no Connection header to an HTTP/1.1 request.
    EXPECT_EQ(seen.HeaderCount("Connection"), 0u);
    EXPECT_TRUE(seen.body.empty());
    // The listener sees the request as last sent.
    EXPECT_EQ(listener->lastRequest.GetQueryParameters().find("_vyx_request_id")->second, id);
    // The debug line that reports success carries the full URL, with the https scheme and the
    // server's port.
    EXPECT_EQ(log_.output->Count("Request finished with code 200, address: 'https://127.0.0.1:" +
                                     std::to_string(server_->GetPort()) + "/lobbies/42?",
                                 vyx::LOG_LEVEL_DEBUG),
              1u)
        << log_.output->Dump();
}

// An HTTP/1.0 POST carries two Connection headers that disagree and differ only in case. The
// server is expected to see one Connection header, set to keep-alive, so every case variant of the
// caller's header is replaced. The body given to the DELETE is expected not to be sent.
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
    // The server records the protocol version as a number, where 10 stands for HTTP/1.0.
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
    // The manual clock stays installed until the end of this scope. Every time read by the client
    // in this test then comes from `clock`, which moves only when `Advance` is called.
    vyx::ScopedTimeProvider installed(&clock);
    // The clock moves one second while each attempt is answered (less than
    // any attempt's time-out), so every attempt has its own send time.
    auto answered = std::make_shared<int>(0);
    // The handler runs on the server's thread. `answered` is shared so the count survives copies
    // of the handler. The first three answers are 503 and the fourth is 200.
    server_->Route("GET", "servers", [&clock, answered](const tdtest::RecordedRequest&) {
        clock.Advance(vyx::TimeInterval::FromSeconds(1));
        return ++*answered < 4 ? ScriptedResponse::Json(503, "{}")
                               : ScriptedResponse::Json(200, "{\"items\":[]}");
    });
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("servers");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1)) << log_.output->Dump();

    EXPECT_EQ(listener->responses, 1);
    EXPECT_EQ(listener->failures, 0);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 200);
    EXPECT_EQ(listener->lastResponse.GetBody(), "{\"items\":[]}");
    // The request handed to the listener is the fourth attempt's. `GetRetries` reads 0 and
    // `GetTimeout` reads 24, the fourth value in the series 3, 6, 12, 24 that the silence test
    // walks through.
    EXPECT_EQ(listener->lastRequest.GetRetries(), 0);
    EXPECT_EQ(listener->lastRequest.GetTimeout(), 24);

    const auto requests = server_->GetRequests();
    ASSERT_EQ(requests.size(), 4u);
    // Each resend gets a new request id and a new X-Send-Time, but keeps the X-Schedule-Time from
    // the first scheduling. The request id travels only in the query, never as a header.
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].Query("_vyx_request_id"), requests[i - 1].Query("_vyx_request_id"));
        EXPECT_NE(requests[i].Header("X-Send-Time"), requests[i - 1].Header("X-Send-Time"));
        EXPECT_EQ(requests[i].Header("X-Schedule-Time"), requests[0].Header("X-Schedule-Time"));
        EXPECT_EQ(requests[i].HeaderCount("X-Send-Time"), 1u);
        EXPECT_EQ(requests[i].HeaderCount("_vyx_request_id"), 0u);
    }
    // Three warnings and three reschedules, one for each 503 answer. The final 200 is logged at
    // debug level, not as a warning.
    EXPECT_EQ(
        log_.output->Count("Request finished with code 503, address '", vyx::LOG_LEVEL_WARNING),
        3u);
    EXPECT_EQ(log_.output->Count("Scheduling a request for resending due to an error"), 3u);
    EXPECT_EQ(log_.output->Count("Request stats: total: "), 3u);
}

// The workers do not wake the processing thread: while a request waits for
// its answer (a resend included) the client wants every pass, and once all
// are delivered it lets the thread sleep.
TEST_F(HttpClientNetTest, RequestsInFlightKeepTheProcessingPaceUntilDelivered) {
    auto flakyAnswers = std::make_shared<int>(0);
    server_->Route("GET", "flaky", [flakyAnswers](const tdtest::RecordedRequest&) {
        return ++*flakyAnswers == 1 ? ScriptedResponse::Json(503, "{}")
                                    : ScriptedResponse::Json(200, "{}");
    });
    server_->Route("GET", "ok", [](const tdtest::RecordedRequest&) {
        return ScriptedResponse::Json(200, "{}");
    });
    auto client = MakeClient();
    // The same time point is passed to every `GetQuietTime` call, so the results do not depend on
    // how long the test takes.
    const vyx::TimePoint now = vyx::TimeProvider::GetInstance()->GetTime();
    // With nothing queued, the client reports `NothingPending()`, so the processing thread may
    // sleep.
    EXPECT_EQ(client->GetQuietTime(now), vyx::NothingPending());
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest flaky = MakeRequest("flaky");
    HttpRequest ok = MakeRequest("ok");
    client->SendRequest(flaky, listener);
    client->SendRequest(ok, listener);
    // Right after queuing, the quiet time is a zero interval: the client wants the next pass at
    // once.
    EXPECT_EQ(client->GetQuietTime(now), vyx::TimeInterval());
    // Each pass: while a request is undelivered, no quiet time.
    ASSERT_TRUE(PumpUntil(
        [&] {
            client->ProcessData();
            // The check runs only while something is still undelivered. After the pass that
            // delivers the second response, the quiet time is expected to become
            // `NothingPending()` instead.
            if (listener->Calls() < 2) {
                EXPECT_EQ(client->GetQuietTime(now), vyx::TimeInterval());
            }
        },
        [&] { return listener->Calls() >= 2; }, 20s));
    // Two answers from the flaky route: the 503, then the 200 that answered the resend.
    EXPECT_EQ(*flakyAnswers, 2);
    EXPECT_EQ(listener->responses, 2);
    EXPECT_EQ(client->GetQuietTime(now), vyx::NothingPending());
}

// The single scripted 503 answers every attempt; in the same way, one scripted 200 serves all five
// requests in `KeptAliveConnectionIsReused`. After the fourth 503 the client delivers that 503 as
// a response, not as a failure, and logs at trace level that it will not resend.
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

// A path with no route gets a 404 from the server. A client error is delivered after one attempt
// and is never scheduled for resending.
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
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    server_->Route("GET", "silent",
                   [](const tdtest::RecordedRequest&) { return ScriptedResponse::Silent(); });
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("silent");
    client->SendRequest(request, listener);
    // 28 is libcurl's result code for an operation that timed out.
    const auto failures = [&] { return log_.output->Count("Request failed with CURL result 28"); };

    // Attempts of 3, 6, 12 and 24 seconds on the manual clock. Each one is
    // timed out only after it has reached the server, however slowly the
    // connection came up, and only once its own time-out has passed.
    const uint32_t timeouts[] = {3, 6, 12, 24};
    // Each attempt first waits until the request has reached the server. The clock is then
    // advanced to one second short of that attempt's time-out, and the client is pumped for 100 ms
    // of real time; no new failure may appear. Only after the last second is added must the
    // failure count rise. For example, with i = 1: at 5 seconds the count stays at 1, and at 6
    // seconds it becomes 2.
    for (size_t i = 0; i < 4; ++i) {
        // Waiting for arrival first keeps a slow connection from using up any part of the time-out
        // on the manual clock.
        ASSERT_TRUE(server_->WaitForRequests(i + 1, 20s)) << "attempt " << i;
        clock.Advance(vyx::TimeInterval::FromSeconds(timeouts[i] - 1));
        // The settle period is real time, so the worker has a chance to notice the advanced clock
        // before the check that nothing has timed out yet.
        const auto settle = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < settle) {
            client->ProcessData();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(failures(), i) << "attempt " << i << " ended a second before its time-out";
        clock.Advance(vyx::TimeInterval::FromSeconds(1));
        ASSERT_TRUE(PumpUntil([&] { client->ProcessData(); }, [&] { return failures() > i; }))
            << "attempt " << i << "\n"
            << log_.output->Dump();
    }
    // After the fourth time-out no resend is scheduled, so the failure goes to the listener.
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));

    EXPECT_EQ(listener->failures, 1);
    EXPECT_EQ(listener->responses, 0);
    // The failed request carries the longest time-out of the series, 24.
    EXPECT_EQ(listener->lastRequest.GetTimeout(), 24);
    EXPECT_EQ(server_->GetRequestCount(), 4u);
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

// Each request waits for its delivery before the next is sent. The kept-alive connection must
// therefore carry all five: every recorded request shows connection 1, and the server counts one
// connection.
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

// Connects by host name instead of by address. The 200 shows that the client accepts the test
// certificate when it checks the name localhost.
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
    // The server recorded no request, so the client never sent one over a connection it could not
    // verify.
    EXPECT_EQ(other.GetRequestCount(), 0u) << "no request may cross an unverified connection";
    // 60 is libcurl's result for a peer certificate that failed verification. With the default
    // policy it happens once for each of the four attempts.
    EXPECT_EQ(log_.output->Count("Request failed with CURL result 60"), 4u) << log_.output->Dump();

    // Without the extra CA setting the test CA is unknown as well.
    auto untrusting = MakeClient(1, 1000, false);
    auto second = std::make_shared<RecordingListener>();
    HttpRequest again = MakeRequest("ping");
    // A retry policy of 0, where the request above ran under the default policy that gave four
    // attempts.
    again.SetRetryPolicy(0);
    untrusting->SendRequest(again, second);
    ASSERT_TRUE(PumpUntilCalls(*untrusting, *second, 1));
    EXPECT_EQ(second->failures, 1);
    // Even this fixture's own server saw no request, because the handshake was refused first.
    EXPECT_EQ(server_->GetRequestCount(), 0u);
}

TEST_F(HttpClientNetTest, QueueOrderPutsResendsAtTheBack) {
    server_->Script("GET", "a",
                    {ScriptedResponse::Json(500, "{}"), ScriptedResponse::Json(200, "{}")});
    server_->Script("GET", "b", {ScriptedResponse::Json(200, "{}")});
    server_->Script("GET", "c", {ScriptedResponse::Json(200, "{}")});
    // With no threads, all three requests are queued before anything is performed, so the order of
    // the queue is fixed before the worker starts.
    auto client = MakeClient(0);  // nothing runs until the worker below starts
    auto listener = std::make_shared<RecordingListener>();
    for (const char* path : {"a", "b", "c"}) {
        HttpRequest request = MakeRequest(path);
        client->SendRequest(request, listener);
    }
    // The test thread runs the worker loop itself. The loop keeps running until `Stop` is called,
    // which is why `Stop` comes before `join`.
    std::thread worker([&] { client->WorkerLoop(); });
    const bool done = PumpUntilCalls(*client, *listener, 3);
    client->Stop();
    worker.join();
    ASSERT_TRUE(done);
    std::string order;
    for (const auto& r : server_->GetRequests()) order += r.path;
    // `a` fails with 500 on its first attempt. Its resend goes behind `b` and `c`, which gives the
    // server order `abca`.
    EXPECT_EQ(order, "abca");
}

// With no worker threads, queued requests are never performed. Destroying the client delivers
// nothing to the listener and releases every listener it held.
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
        // One reference is the test's own; the other three are held by the client, one for each
        // queued request.
        EXPECT_EQ(listener.use_count(), 4) << "the client holds each queued listener";
    }
    EXPECT_EQ(listener->Calls(), 0);
    EXPECT_EQ(listener.use_count(), 1) << "the dropped requests released their listeners";
    EXPECT_EQ(server_->GetRequestCount(), 0u);
}

// One parameter of the shutdown test: the name used in the test name, and the answer the server
// gives to the transfer.
struct TransferCase {
    std::string name;
    ScriptedResponse answer;
};

// gtest uses this to print a parameter; printing only the name keeps the output short.
void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientShutdownTest : public HttpClientNetTest,
                               public ::testing::WithParamInterface<TransferCase> {};

TEST_P(HttpClientShutdownTest, DestructionAbortsTheTransferAndCallsNoListener) {
    server_->Script("GET", "transfer", {GetParam().answer});
    auto listener = std::make_shared<RecordingListener>();
    auto client = MakeClient();
    HttpRequest request = MakeRequest("transfer");
    // 10 time-out units, which is 10 seconds with `MakeClient`'s default unit. Destruction is
    // expected to finish well before that time-out could end the transfer.
    request.SetTimeout(10);
    client->SendRequest(request, listener);
    // A second request still waiting in the queue; it must be dropped without being sent.
    HttpRequest queued = MakeRequest("ping");
    client->SendRequest(queued, listener);
    // Waits until the first request has reached the server, so the client is destroyed in the
    // middle of that transfer.
    ASSERT_TRUE(server_->WaitForRequests(1, 20s));
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    std::printf("destruction took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    // Under one second, although the silent answer would last until the 10-second time-out and the
    // slow body takes about 10 seconds to arrive.
    EXPECT_LT(waited, 1s) << "waited "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                          << " ms";
    EXPECT_EQ(listener->Calls(), 0);
    EXPECT_EQ(listener.use_count(), 1) << "the dropped requests released their listeners";
    // Only the transfer in progress reached the server; the queued request never went out.
    EXPECT_EQ(server_->GetRequestCount(), 1u);
}

// A server that never answers, and one that sends a 10-second body a few
// bytes at a time.
INSTANTIATE_TEST_SUITE_P(Transfers, HttpClientShutdownTest,
                         ::testing::Values(TransferCase{"silent", ScriptedResponse::Silent()},
                                           TransferCase{"slow_body",
                                                        ScriptedResponse::Slow(200, 8, 50ms)}),
                         td::test::NameFromField());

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
    // The secrets go out unchanged to the server; they are hidden only in the log.
    EXPECT_EQ(server_->GetRequests().at(0).Header("Authorization"), "Bearer BEARER-SECRET-7");
    EXPECT_EQ(server_->GetRequests().at(0).Query("password"), "PW-SECRET-5");
    const std::string dump = log_.output->Dump();
    // The request line in the traffic log shows the password parameter as `(redacted)`.
    EXPECT_NE(dump.find("&password=(redacted) HTTP/1.1\r\n"), std::string::npos) << dump;
    // The logged traffic also includes an X-Receive-Time header.
    EXPECT_NE(dump.find("X-Receive-Time: "), std::string::npos);
    EXPECT_NE(dump.find("Authorization: (redacted)"), std::string::npos);
    // All three secrets are absent from the log: the header, the query value and the access token
    // inside the response body.
    for (const char* secret : {"AT-SECRET-9", "BEARER-SECRET-7", "PW-SECRET-5"}) {
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }
}

// One redirect parameter: the name, the redirect status, and whether the target is the plain-HTTP
// server.
struct RedirectCase {
    std::string name;
    int status;
    bool toPlainHttp;
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.status << (c.toPlainHttp ? " to http" : " to https");
}

class HttpClientRedirectTest : public HttpClientNetTest,
                               public ::testing::WithParamInterface<RedirectCase> {};

// After an HTTPS request, a redirect is followed only to another HTTPS
// address: a plain HTTP answer would be delivered as if it came over TLS.
TEST_P(HttpClientRedirectTest, FollowedOnlyToHttps) {
    // A second server built without certificates; it is the target in the plain-HTTP cases.
    tdtest::HttpsTestServer plain;
    plain.Script("GET", "target", {ScriptedResponse::Json(200, R"({"over":"http"})")});
    server_->Script("GET", "target", {ScriptedResponse::Json(200, R"({"over":"https"})")});
    // The redirect points either at the plain server or back at this fixture's HTTPS server,
    // depending on the case.
    const tdtest::HttpsTestServer& target = GetParam().toPlainHttp ? plain : *server_;
    server_->Script("GET", "moved",
                    {ScriptedResponse::Redirect(GetParam().status, target.Url("target"))});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("moved");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1)) << log_.output->Dump();

    // A redirect to plain HTTP ends in a failure for the listener, and the plain server records no
    // request at all.
    if (GetParam().toPlainHttp) {
        EXPECT_EQ(listener->failures, 1);
        EXPECT_EQ(listener->responses, 0) << listener->lastResponse.GetBody();
        EXPECT_EQ(plain.GetRequestCount(), 0u) << "nothing may go out over plain HTTP";
    } else {
        // A redirect to HTTPS is followed, and the body comes from the HTTPS target.
        EXPECT_EQ(listener->responses, 1);
        EXPECT_EQ(listener->lastResponse.GetStatusCode(), 200);
        EXPECT_EQ(listener->lastResponse.GetBody(), R"({"over":"https"})");
    }
}

INSTANTIATE_TEST_SUITE_P(Redirects, HttpClientRedirectTest,
                         ::testing::Values(RedirectCase{"found_to_https", 302, false},
                                           RedirectCase{"found_to_http", 302, true},
                                           RedirectCase{"permanent_to_http", 308, true},
                                           RedirectCase{"see_other_to_http", 303, true}),
                         td::test::NameFromField());

// Resident memory of this process in KiB: the current size and the peak.
uint64_t StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// `accepted` says whether the body fits the limit and should be delivered, or should be refused.
struct FloodCase {
    std::string name;
    ScriptedResponse answer;
    bool accepted;
};

// Prints how many bytes are streamed and the declared length, or "none" when there is no declared
// length.
void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name << ": " << c.answer.streamBytes << " bytes, declared "
        << (c.answer.declaredLength ? std::to_string(*c.answer.declaredLength) : "none");
}

class HttpClientBodyLimitTest : public HttpClientNetTest,
                                public ::testing::WithParamInterface<FloodCase> {};

// The same number as `kMiB`, but named for its use as the client's body limit.
constexpr uint64_t kLimit = 1024 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep shadow memory beside every byte the process touches.
constexpr uint64_t kGrowthBoundKiB = 40 * 1024;
#else
// The largest allowed growth of peak resident memory, in KiB.
constexpr uint64_t kGrowthBoundKiB = 10 * 1024;
#endif

// A body limit of 1 MiB against answers far larger. The client collects
// the raw traffic too (the capturing log takes every level), which is the
// costly case: the peak of resident memory may grow by at most 10 MiB while
// 20 MiB are offered, and the traffic log stays bounded.
TEST_P(HttpClientBodyLimitTest, RefusesBodiesPastTheLimitInBoundedMemory) {
    server_->Script("GET", "flood", {GetParam().answer});
    auto client = MakeClient(1, 1000, true, kLimit);
    auto listener = std::make_shared<RecordingListener>();
    // The peak is reset to the current size where the kernel allows it;
    // otherwise it can only overstate the growth.
    std::ofstream("/proc/self/clear_refs") << "5";
    // The current resident size before the transfer, read after the peak has been reset.
    const uint64_t before = StatusKiB("VmRSS");
    HttpRequest request = MakeRequest("flood");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1)) << log_.output->Dump().substr(0, 4000);
    // The peak after delivery, which covers the whole transfer.
    const uint64_t peak = StatusKiB("VmHWM");
    ASSERT_GT(before, 0u);
    // Clamped at zero, so an unsigned subtraction cannot wrap around. For example, a before of
    // 50000 KiB and a peak of 55000 KiB give 5000 KiB, within the bound.
    const uint64_t growth = peak > before ? peak - before : 0;
    std::printf("resident memory: %llu KiB before, peak %llu KiB, growth %llu KiB\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(growth));
    EXPECT_LE(growth, kGrowthBoundKiB) << "KiB of resident memory added by the transfer";

    // Adds up the sizes of every raw traffic write made during the transfer.
    uint64_t traffic = 0;
    for (const std::string& raw : log_.output->Raw()) traffic += raw.size();
    // An accepted body arrives whole, with every streamed byte, while the traffic log keeps only
    // part of it and notes the bytes it left out.
    if (GetParam().accepted) {
        EXPECT_EQ(listener->responses, 1);
        EXPECT_EQ(listener->lastResponse.GetBody().size(), GetParam().answer.streamBytes);
        EXPECT_NE(log_.output->Dump().find("more bytes not logged]"), std::string::npos);
    } else {
        EXPECT_EQ(listener->failures, 1);
        EXPECT_EQ(listener->responses, 0);
        // A refused oversize body counts as final: the request is not sent a second time.
        EXPECT_EQ(server_->GetRequestCount(), 1u) << "a body past the limit is not asked again";
        EXPECT_EQ(log_.output->Count("Response body exceeds the limit of 1048576 bytes, address '",
                                     vyx::LOG_LEVEL_WARNING),
                  1u)
            << log_.output->Dump().substr(0, 4000);
    }
    // However large the answer, the logged traffic stays within two per-attempt caps.
    EXPECT_LE(traffic, 2 * vyx::HttpClient::kMaxTrafficBytesPerAttempt)
        << "bytes of raw traffic logged";
}

// Twenty MiB offered three ways (declared as 2 GiB, declared as one byte past the limit, or
// undeclared) must all be refused. A body of exactly the limit must be accepted, with the length
// declared or not, so the limit itself counts as allowed.
INSTANTIATE_TEST_SUITE_P(
    Floods, HttpClientBodyLimitTest,
    ::testing::Values(
        FloodCase{"declared_2GiB", ScriptedResponse::Flood(20 * kMiB, 2048 * kMiB), false},
        FloodCase{"declared_above_limit", ScriptedResponse::Flood(20 * kMiB, kLimit + 1), false},
        FloodCase{"undeclared", ScriptedResponse::Flood(20 * kMiB, std::nullopt), false},
        FloodCase{"exactly_the_limit", ScriptedResponse::Flood(kLimit, kLimit), true},
        FloodCase{"undeclared_limit", ScriptedResponse::Flood(kLimit, std::nullopt), true}),
    td::test::NameFromField());

// Every attempt's traffic is logged again with the later ones; with large
// answers each write stays bounded all the same, and carries one note per
// cut attempt.
TEST_F(HttpClientNetTest, TrafficOfResentAttemptsStaysBounded) {
    // A 503 whose body is exactly the limit. It fits the body limit but is far larger than the
    // traffic cap, and the one scripted answer serves all four attempts.
    server_->Script("GET", "busy", {ScriptedResponse::Json(503, std::string(kLimit, 'e'))});
    auto client = MakeClient();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = MakeRequest("busy");
    client->SendRequest(request, listener);
    ASSERT_TRUE(PumpUntilCalls(*client, *listener, 1));
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 503);
    // The delivered body is kept whole, even though the log cut it.
    EXPECT_EQ(listener->lastResponse.GetBody().size(), kLimit);

    const std::vector<std::string> raw = log_.output->Raw();
    // One raw write for each of the four attempts.
    ASSERT_EQ(raw.size(), 4u);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Write i repeats every attempt so far, so it may hold up to i + 1 capped attempts, each
        // with 100 bytes of slack for its note. For example, write 3 may hold at most 4 × (cap +
        // 100) bytes.
        EXPECT_LE(raw[i].size(), (i + 1) * (vyx::HttpClient::kMaxTrafficBytesPerAttempt + 100))
            << "write " << i;
        size_t notes = 0;
        for (size_t at = raw[i].find("more bytes not logged]"); at != std::string::npos;
             at = raw[i].find("more bytes not logged]", at + 1)) {
            ++notes;
        }
        // One note of left-out bytes for each attempt that write i carries.
        EXPECT_EQ(notes, i + 1) << "write " << i;
        // `rfind(raw[0], 0) == 0` tests for a prefix: each later write begins with the first
        // attempt's text.
        EXPECT_EQ(raw[i].rfind(raw[0], 0), 0u) << "the first attempt's text opens write " << i;
    }
}

}  // namespace

namespace {

// Records the delivery before throwing, so `Calls` counts the call even though the exception
// escapes.
class ThrowingListener : public RecordingListener {
public:
    void OnResponse(const vyx::HttpRequest& request, const vyx::HttpResponse& response) override {
        RecordingListener::OnResponse(request, response);
        throw std::runtime_error("listener failed");
    }
};

TEST_F(HttpClientNetTest, ThrowingListenerLeavesTheRestForTheNextPass) {
    server_->Script("GET", "ping", {ScriptedResponse::Json(200, "{}")});
    // No threads, so the test thread runs the worker and can stop it before anything is delivered.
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
    // Both requests have reached the server before `Stop`. The stopped worker files the transfer
    // in progress, so both results are waiting for `ProcessData`.
    ASSERT_TRUE(server_->WaitForRequests(2, 10s));
    client->Stop();
    worker.join();

    // The exception thrown in the listener propagates out of `ProcessData`, and the second result
    // is not delivered in that pass.
    EXPECT_THROW(client->ProcessData(), std::runtime_error);
    EXPECT_EQ(thrower->Calls(), 1);
    EXPECT_EQ(next->Calls(), 0);
    // The next pass delivers the remaining result. The thrower is not called again, because its
    // delivery was used up by the pass that threw.
    client->ProcessData();
    EXPECT_EQ(next->responses, 1);
    EXPECT_EQ(thrower->Calls(), 1);
}

}  // namespace
