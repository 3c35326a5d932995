// The desktop-service client against the fake service, one case per scripted
// answer, and the service control's start check, which runs on the scheduler's
// passes and never holds the thread that asks.
#include <gtest/gtest.h>

#include "ZentraPeer/Source/Transport/DesktopServiceClient.h"
#include "ZentraPeer/Source/Transport/SelfManagingVyxPbConnection.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"
#include "tests/support/desktop/FakeDesktopService.h"

namespace {

using namespace zentra::peer;
using tdtest::DesktopScript;
using tdtest::FakeDesktopService;
using transporttest::Loop;
using Reason = IDesktopServiceGetAuthInfoListener::FailureReason;

struct AuthInfo : IDesktopServiceGetAuthInfoListener {
    void OnGetAuthInfoSuccess(const std::string& token, EnvironmentType environment) override {
        journal.push_back("success " + token + " " + std::to_string(environment));
    }
    void OnGetAuthInfoFailure(FailureReason reason) override {
        journal.push_back("failure " + std::to_string(reason));
    }
    std::vector<std::string> journal;
};

struct ScriptCase {
    const char* name;
    DesktopScript script;
    std::uint32_t environment;
    std::string outcome;  // as the listener's journal writes it
    std::string logged;   // a line the client logs for it
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopClient : public ::testing::Test {
protected:
    std::unique_ptr<DesktopServiceClient> MakeClient(std::uint16_t port,
                                                     std::chrono::milliseconds wait) {
        return std::make_unique<DesktopServiceClient>(loop.root, &loop.processors, &loop.scheduler,
                                                      vyx::SocketAddress("127.0.0.1", port),
                                                      registry, wait);
    }
    Loop loop;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry =
        std::make_shared<zentra::common::InternalListenerRegistry>(loop.root);
    std::shared_ptr<AuthInfo> given = std::make_shared<AuthInfo>();
    AuthInfo registered;
};

class DesktopClientTest : public DesktopClient, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(DesktopClientTest, ScriptedAnswer) {
    const ScriptCase& c = GetParam();
    FakeDesktopService service({.script = c.script,
                                .environment = c.environment,
                                .acceptDelay = std::chrono::milliseconds(300)});
    registry->Register(27, &registered);
    auto client = MakeClient(service.GetPort(), std::chrono::seconds(3));
    ASSERT_TRUE(client->GetAuthInfo(given));
    ASSERT_TRUE(loop.RunUntil([&] { return !registered.journal.empty(); })) << loop.root->Dump();
    // The given listener first, then the registered one; nothing more later.
    loop.Advance(vyx::TimeInterval::FromSeconds(100));
    EXPECT_EQ(given->journal, (std::vector<std::string>{c.outcome}));
    EXPECT_EQ(registered.journal, (std::vector<std::string>{c.outcome}));
    EXPECT_EQ(loop.root->Count(c.logged), 1u) << loop.root->Dump();
    // The token never reaches a log line.
    EXPECT_EQ(loop.root->Count("refresh-token-1"), 0u);
    registry->Unregister(27, &registered);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DesktopClientTest,
    ::testing::Values(ScriptCase{"TokenTestEnvironment", DesktopScript::kRefreshToken, 1,
                                 "success refresh-token-1 1",
                                 "Desktop service chose the test environment"},
                      ScriptCase{"TokenProduction", DesktopScript::kRefreshToken, 0,
                                 "success refresh-token-1 0",
                                 "refreshTokenLength=15, environmentType=0"},
                      ScriptCase{"NotFound", DesktopScript::kNotFound, 1, "failure 1",
                                 "Failed to get refresh token: client not authenticated"},
                      ScriptCase{"MalformedContent", DesktopScript::kMalformedContent, 1,
                                 "failure 0", "Failed to get refresh token: invalid content"},
                      ScriptCase{"UnknownCode", DesktopScript::kUnknownCode, 1, "failure 0",
                                 "Failed to get refresh token: code=201"},
                      ScriptCase{"WrongType", DesktopScript::kWrongType, 1, "failure 0",
                                 "got message type of 2 instead of 4"},
                      ScriptCase{"AcceptAfterDelay", DesktopScript::kAcceptAfterDelay, 1,
                                 "success refresh-token-1 1", "Zentra service is running"}),
    [](const auto& info) { return std::string(info.param.name); });

// No answer: the connection's time-outs (3 + 6 + 12 + 24 s) end in one failure.
TEST_F(DesktopClientTest, NoAnswerFailsOnceAfterTimeouts) {
    FakeDesktopService service({.script = DesktopScript::kNoAnswer});
    auto client = MakeClient(service.GetPort(), std::chrono::seconds(3));
    ASSERT_TRUE(client->GetAuthInfo(given));
    ASSERT_TRUE(loop.PumpUntil([&] { return service.GetRequestCount() == 1; }));
    for (int second = 0; second < 44; ++second) loop.Advance(vyx::TimeInterval::FromSeconds(1));
    EXPECT_TRUE(given->journal.empty());
    loop.Advance(vyx::TimeInterval::FromSeconds(1));
    EXPECT_EQ(given->journal, (std::vector<std::string>{"failure 0"}));
    EXPECT_EQ(loop.root->Count("Got an error on get refresh token request"), 1u);
}

// A service that accepts and closes: the request waits, backs off, and fails
// once by time-out; it is never failed in a tight loop.
TEST_F(DesktopClientTest, AcceptThenCloseFailsOnceByTimeout) {
    FakeDesktopService service({.script = DesktopScript::kAcceptThenClose});
    auto client = MakeClient(service.GetPort(), std::chrono::seconds(3));
    ASSERT_TRUE(client->GetAuthInfo(given));
    for (int step = 0; step < 460 && given->journal.empty(); ++step) {
        loop.Advance(vyx::TimeInterval::FromMilliseconds(100));
        loop.PumpUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    EXPECT_EQ(given->journal, (std::vector<std::string>{"failure 0"}));
    // 45 s of 800 ms back-off: dozens of attempts, not thousands.
    EXPECT_LT(service.GetAcceptCount(), 80u);
}

// A service that answers "unavailable, come back in 2^32 - 1 s" cannot park
// the request: it is sent again after the capped minute and answered.
TEST_F(DesktopClientTest, HugeRetryAfterWaitsOnlyTheCappedMinute) {
    FakeDesktopService service(
        {.script = DesktopScript::kServerErrorOnce, .retryAfter = 0xffffffffu});
    auto client = MakeClient(service.GetPort(), std::chrono::seconds(3));
    ASSERT_TRUE(client->GetAuthInfo(given));
    ASSERT_TRUE(loop.PumpUntil([&] { return loop.root->Count("resending after") == 1; }));
    EXPECT_EQ(loop.root->Count("resending after 60 s"), 1u) << loop.root->Dump();
    loop.Advance(vyx::TimeInterval::FromSeconds(vyx::kMaxRetryAfterSeconds));
    ASSERT_TRUE(loop.PumpUntil([&] { return !given->journal.empty(); }));
    EXPECT_EQ(given->journal, (std::vector<std::string>{"success refresh-token-1 1"}));
    EXPECT_EQ(service.GetRequestCount(), 2u);
}

// Nothing listens, or a listener whose accept queue is full (it drops new
// connection attempts without an answer, and a blocking connect would wait
// for the kernel's retries, minutes): GetAuthInfo returns at once, the
// scheduler's other work goes on during the start wait, and the wait ends in
// one "service unavailable" failure with nothing sent.
struct NoServiceCase {
    const char* name;
    bool fullListener;
};

void PrintTo(const NoServiceCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopNoServiceTest : public DesktopClient,
                             public ::testing::WithParamInterface<NoServiceCase> {};

TEST_P(DesktopNoServiceTest, StartWaitsOnTheSchedulerAndFailsOnce) {
    std::unique_ptr<transporttest::IdleListener> listener;
    std::uint16_t port = 0;
    if (GetParam().fullListener) {
        listener = std::make_unique<transporttest::IdleListener>(/*full=*/true);
        port = listener->GetPort();
    } else {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(
            io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    registry->Register(27, &registered);
    auto client = MakeClient(port, std::chrono::seconds(3));
    bool requested = false;
    const auto took = transporttest::RunWithin([&] { requested = client->GetAuthInfo(given); },
                                               std::chrono::seconds(2),
                                               [&] {
                                                   if (listener) listener->Close();
                                               });
    ASSERT_TRUE(took) << "GetAuthInfo was still waiting after 2 s";
    EXPECT_LT(*took, std::chrono::milliseconds(500));
    EXPECT_TRUE(requested);

    int otherWork = 0;
    loop.scheduler.Schedule(std::make_shared<vyx::UnsafeCallbackTask>([&] { ++otherWork; }));
    for (int step = 0; step < 29; ++step) loop.Advance(vyx::TimeInterval::FromMilliseconds(100));
    EXPECT_EQ(otherWork, 1);
    EXPECT_TRUE(given->journal.empty());
    for (int step = 0; step < 2; ++step) loop.Advance(vyx::TimeInterval::FromMilliseconds(100));
    EXPECT_EQ(given->journal, (std::vector<std::string>{"failure 2"}));
    EXPECT_EQ(registered.journal, (std::vector<std::string>{"failure 2"}));
    loop.Advance(vyx::TimeInterval::FromSeconds(100));
    EXPECT_EQ(given->journal.size(), 1u);
    EXPECT_EQ(loop.root->Count("Failed to start Zentra service: no service detected"), 1u);
    EXPECT_EQ(loop.root->Count("Unable to start Zentra Service"), 1u);
    registry->Unregister(27, &registered);
}

INSTANTIATE_TEST_SUITE_P(Services, DesktopNoServiceTest,
                         ::testing::Values(NoServiceCase{"NothingListens", false},
                                           NoServiceCase{"ListenerNeverAccepts", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A client dropped while its start is under way calls nobody, then or later.
TEST_F(DesktopClientTest, ClientDroppedWhileStartingCallsNobody) {
    transporttest::IdleListener listener(/*full=*/true);
    registry->Register(27, &registered);
    auto client = MakeClient(listener.GetPort(), std::chrono::seconds(3));
    ASSERT_TRUE(client->GetAuthInfo(given));
    loop.Advance(vyx::TimeInterval::FromMilliseconds(100));
    client.reset();
    loop.Advance(vyx::TimeInterval::FromSeconds(100));
    EXPECT_TRUE(given->journal.empty());
    EXPECT_TRUE(registered.journal.empty());
    registry->Unregister(27, &registered);
}

// Two requests while the service is being looked for: one start, and each
// request gets its own outcome.
TEST_F(DesktopClientTest, RequestsDuringOneStartEachGetTheirAnswer) {
    FakeDesktopService service;
    auto client = MakeClient(service.GetPort(), std::chrono::seconds(3));
    auto second = std::make_shared<AuthInfo>();
    ASSERT_TRUE(client->GetAuthInfo(given));
    ASSERT_TRUE(client->GetAuthInfo(second));
    ASSERT_TRUE(loop.RunUntil([&] { return !given->journal.empty() && !second->journal.empty(); }))
        << loop.root->Dump();
    EXPECT_EQ(given->journal, (std::vector<std::string>{"success refresh-token-1 1"}));
    EXPECT_EQ(second->journal, (std::vector<std::string>{"success refresh-token-1 1"}));
    EXPECT_EQ(loop.root->Count("Starting Zentra service"), 1u);
    EXPECT_EQ(service.GetRequestCount(), 2u);
}

TEST_F(DesktopClientTest, AddressOtherThanLoopbackIsRefused) {
    FakeDesktopService service;
    auto client =
        std::make_unique<DesktopServiceClient>(loop.root, &loop.processors, &loop.scheduler,
                                               vyx::SocketAddress("localhost", service.GetPort()),
                                               registry, std::chrono::milliseconds(100));
    EXPECT_FALSE(client->GetAuthInfo(given));
    EXPECT_EQ(service.GetRequestCount(), 0u);
}

}  // namespace
