// The self-managing connection against the fake desktop service: reconnect
// back-off, the time-out chain, exactly one outcome per request under a slow
// service and across a service restart, sequence numbers across connections.
#include <gtest/gtest.h>

#include "ZentraPeer/Source/Transport/SelfManagingVyxPbConnection.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/desktop/FakeDesktopService.h"

namespace {

using namespace vyx;
using tdtest::DesktopScript;
using tdtest::FakeDesktopService;
using transporttest::Loop;

std::uint16_t UnusedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

struct Outcomes : IVyxPbResponseListener {
    void OnResponse(const std::shared_ptr<VyxPbRequest>&,
                    const std::shared_ptr<VyxPbResponse>& response) override {
        codes.push_back(response->GetCode());
    }
    void OnFailure(const std::shared_ptr<VyxPbRequest>&) override { ++failures; }
    std::size_t Count() const { return codes.size() + static_cast<std::size_t>(failures); }
    std::vector<std::uint32_t> codes;
    int failures = 0;
};

std::shared_ptr<VyxPbRequest> AuthInfoRequest() {
    auto request = std::make_shared<VyxPbRequest>();
    request->SetSort(1);
    request->SetType(3);
    return request;
}

// The delays announced by "Requesting for a new connection in %llu us".
std::vector<std::string> AnnouncedDelays(const vyxtest::RecordingLoggerRoot& root) {
    std::vector<std::string> delays;
    const std::string prefix = "Requesting for a new connection in ";
    for (const auto& record : root.Records()) {
        if (record.message.rfind(prefix, 0) == 0) {
            delays.push_back(record.message.substr(prefix.size()));
        }
    }
    return delays;
}

// Runs the loop until `count` delays were announced, moving the manual clock
// on by each announced delay so the next attempt starts.
void FollowBackOff(Loop& loop, std::size_t count) {
    for (std::size_t seen = 0; seen < count; ++seen) {
        ASSERT_TRUE(loop.PumpUntil([&] { return AnnouncedDelays(*loop.root).size() > seen; }))
            << loop.root->Dump();
        const std::string delay = AnnouncedDelays(*loop.root)[seen];
        loop.Advance(TimeInterval::FromMicroseconds(std::stoull(delay)));
    }
}

TEST(SelfManagingTest, ReconnectBacksOffWhenNothingListens) {
    Loop loop;
    auto connection = SelfManagingVyxPbConnection::Create(
        loop.root, &loop.processors, &loop.scheduler, SocketAddress("127.0.0.1", UnusedPort()));
    EXPECT_EQ(loop.root->Count("Requesting for a new connection now"), 1u);
    FollowBackOff(loop, 5);
    EXPECT_EQ(AnnouncedDelays(*loop.root),
              (std::vector<std::string>{"100000 us", "200000 us", "400000 us", "800000 us",
                                        "800000 us"}));
}

struct ClosingPeerCase {
    const char* name;
    DesktopScript script;
};

void PrintTo(const ClosingPeerCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosingPeerTest : public ::testing::TestWithParam<ClosingPeerCase> {};

// A peer that closes every connection before it has answered a request,
// whether at once or after sending a frame of its own, is backed off like a
// failed attempt: it cannot make us reconnect in a tight loop.
TEST_P(ClosingPeerTest, IsBackedOff) {
    Loop loop;
    FakeDesktopService service({.script = GetParam().script});
    auto connection =
        SelfManagingVyxPbConnection::Create(loop.root, &loop.processors, &loop.scheduler,
                                            SocketAddress("127.0.0.1", service.GetPort()));
    FollowBackOff(loop, 5);
    EXPECT_EQ(AnnouncedDelays(*loop.root),
              (std::vector<std::string>{"100000 us", "200000 us", "400000 us", "800000 us",
                                        "800000 us"}));
    EXPECT_GE(service.GetAcceptCount(), 5u);
    EXPECT_LE(service.GetAcceptCount(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ClosingPeerTest,
    ::testing::Values(ClosingPeerCase{"AcceptsAndCloses", DesktopScript::kAcceptThenClose},
                      ClosingPeerCase{"SpeaksAndCloses", DesktopScript::kSpeakThenClose}),
    td::test::NameFromField());

// A service that has answered and then goes away: a new attempt at once, and
// the failure series after it starts again at 100 ms.
TEST(SelfManagingTest, BackOffStartsAgainAfterAWorkingConnection) {
    Loop loop;
    auto service = std::make_unique<FakeDesktopService>();
    auto connection =
        SelfManagingVyxPbConnection::Create(loop.root, &loop.processors, &loop.scheduler,
                                            SocketAddress("127.0.0.1", service->GetPort()));
    auto outcomes = std::make_shared<Outcomes>();
    connection->SendRequest(AuthInfoRequest(), outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return outcomes->Count() == 1; }));
    service.reset();
    ASSERT_TRUE(loop.PumpUntil([&] { return AnnouncedDelays(*loop.root).size() == 1; }));
    EXPECT_EQ(loop.root->Count("Requesting for a new connection now"), 2u);
    EXPECT_EQ(AnnouncedDelays(*loop.root), (std::vector<std::string>{"100000 us"}));
}

class ServiceTest : public ::testing::Test {
protected:
    void Connect(FakeDesktopService& service) {
        connection =
            SelfManagingVyxPbConnection::Create(loop.root, &loop.processors, &loop.scheduler,
                                                SocketAddress("127.0.0.1", service.GetPort()));
    }
    Loop loop;
    std::shared_ptr<SelfManagingVyxPbConnection> connection;
    std::shared_ptr<Outcomes> outcomes = std::make_shared<Outcomes>();
};

TEST_F(ServiceTest, QueuedUntilConnectedThenAnswered) {
    FakeDesktopService service;
    Connect(service);
    connection->SendRequest(AuthInfoRequest(), outcomes);  // before the connection is up
    EXPECT_EQ(connection->GetQueuedRequestCount(), 1u);
    ASSERT_TRUE(loop.PumpUntil([&] { return outcomes->Count() == 1; }));
    EXPECT_EQ(outcomes->codes, (std::vector<std::uint32_t>{200}));
    EXPECT_EQ(loop.root->Count("requestMessageCount=1"), 1u);
    EXPECT_EQ(connection->GetLiveRequestCount(), 0u);
}

// No answer: sends at 0, 3, 9 and 21 s, OnFailure once at 45 s.
TEST_F(ServiceTest, TimeoutChainWithSilentService) {
    FakeDesktopService service({.script = DesktopScript::kNoAnswer});
    Connect(service);
    ASSERT_TRUE(loop.PumpUntil([&] { return connection->IsConnected(); }));
    connection->SendRequest(AuthInfoRequest(), outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return service.GetRequestCount() == 1; }));
    std::vector<int> sendTimes{0};
    int failedAt = -1;
    for (int second = 1; second <= 50 && failedAt < 0; ++second) {
        const std::size_t before = service.GetRequestCount();
        loop.Advance(TimeInterval::FromSeconds(1));
        // A resend reaches the service, or nothing does: wait briefly for it.
        loop.PumpUntil([&] { return service.GetRequestCount() > before; },
                       std::chrono::milliseconds(30));
        if (service.GetRequestCount() > before) sendTimes.push_back(second);
        if (outcomes->failures > 0) failedAt = second;
    }
    EXPECT_EQ(sendTimes, (std::vector<int>{0, 3, 9, 21}));
    EXPECT_EQ(failedAt, 45);
    EXPECT_EQ(service.GetRequestSequences(), (std::vector<std::uint32_t>(4, 1)));
    loop.Advance(TimeInterval::FromSeconds(100));
    EXPECT_EQ(outcomes->Count(), 1u);
}

// The service answers after the first time-out: both sends are answered,
// the caller hears once.
TEST_F(ServiceTest, OneOutcomeUnderSlowService) {
    FakeDesktopService service({.script = DesktopScript::kNoAnswer});
    Connect(service);
    ASSERT_TRUE(loop.PumpUntil([&] { return connection->IsConnected(); }));
    connection->SendRequest(AuthInfoRequest(), outcomes);
    loop.Advance(TimeInterval::FromSeconds(3));
    ASSERT_TRUE(loop.PumpUntil([&] { return service.GetRequestCount() == 2; }));
    service.AnswerHeld();
    ASSERT_TRUE(loop.PumpUntil([&] { return outcomes->Count() == 1; }));
    // The second answer arrives too and is dropped.
    loop.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    loop.Advance(TimeInterval::FromSeconds(60));
    EXPECT_EQ(outcomes->codes, (std::vector<std::uint32_t>{200}));
    EXPECT_EQ(outcomes->failures, 0);
}

// The service goes away while the request waits: the request waits for the
// new instance without using its retries and gets one answer.
TEST_F(ServiceTest, OneOutcomeAcrossServiceRestart) {
    auto service = std::make_unique<FakeDesktopService>(
        tdtest::FakeDesktopServiceOptions{.script = DesktopScript::kNoAnswer});
    const std::uint16_t port = service->GetPort();
    Connect(*service);
    ASSERT_TRUE(loop.PumpUntil([&] { return connection->IsConnected(); }));
    auto request = AuthInfoRequest();
    connection->SendRequest(request, outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return service->GetRequestCount() == 1; }));
    service.reset();
    ASSERT_TRUE(loop.PumpUntil([&] { return !connection->IsConnected(); }));
    EXPECT_EQ(request->GetRetries(), 3);  // no retry used by the lost connection
    FakeDesktopService restarted({.script = DesktopScript::kRefreshToken, .port = port});
    // Reconnect attempts follow the back-off on the manual clock.
    ASSERT_TRUE(loop.PumpUntil([&] {
        // The clock moves only while disconnected, so the request's own
        // time-out does not fire while the answer is on its way.
        if (!connection->IsConnected()) loop.clock.Advance(TimeInterval::FromMilliseconds(100));
        return outcomes->Count() == 1;
    }));
    EXPECT_EQ(outcomes->codes, (std::vector<std::uint32_t>{200}));
    EXPECT_EQ(restarted.GetRequestSequences(), (std::vector<std::uint32_t>{1}));
    // A new request on the new connection takes a new number.
    connection->SendRequest(AuthInfoRequest(), outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return outcomes->Count() == 2; }));
    EXPECT_EQ(restarted.GetRequestSequences(), (std::vector<std::uint32_t>{1, 2}));
}

// A server error with retry_after 1: the same request goes again after 1 s
// and its answer is the one outcome.
TEST_F(ServiceTest, ServerErrorResendsAfterRetryAfter) {
    FakeDesktopService service({.script = DesktopScript::kServerErrorOnce});
    Connect(service);
    auto request = AuthInfoRequest();
    connection->SendRequest(request, outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return loop.root->Count("after 1 s") == 1; }));
    EXPECT_EQ(service.GetRequestCount(), 1u);
    loop.Advance(TimeInterval::FromSeconds(1));
    ASSERT_TRUE(loop.PumpUntil([&] { return outcomes->Count() == 1; }));
    EXPECT_EQ(outcomes->codes, (std::vector<std::uint32_t>{200}));
    EXPECT_EQ(service.GetRequestSequences(), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(request->GetRetries(), 2);
}

// What was handed over while disconnected goes out in the order ad-hoc
// messages, requests, responses once the connection is up.
TEST(SelfManagingQueueTest, QueuedMessagesGoOutInOrder) {
    Loop loop;
    auto server =
        std::make_shared<TcpSocketConnectionManager>("server", loop.root, &loop.processors);
    struct Accepted : ITcpSocketConnectionManagerListener {
        void OnConnectionEstablished(const std::shared_ptr<TcpSocketConnection>& c, bool) override {
            connection = c;
        }
        void OnConnectionFailed(const SocketAddress&) override {}
        void OnConnectionClosed(const std::shared_ptr<TcpSocketConnection>&) override {}
        std::shared_ptr<TcpSocketConnection> connection;
    };
    auto accepted = std::make_shared<Accepted>();
    const SocketAddress any("127.0.0.1", 0);
    server->StartListening(any, accepted);
    auto connection = SelfManagingVyxPbConnection::Create(
        loop.root, &loop.processors, &loop.scheduler,
        SocketAddress("127.0.0.1", *server->GetListeningPort(any)));
    auto adHoc = [](std::uint32_t type) {
        auto message = std::make_shared<VyxPbMessage>();
        message->SetSort(1);
        message->SetType(type);
        return message;
    };
    auto response = std::make_shared<VyxPbResponse>();
    response->SetSort(1);
    response->SetType(9);
    response->SetRequestSequence(77);
    response->SetCode(200);
    connection->SendAdHocMessage(adHoc(5));
    connection->SendResponse(response);
    connection->SendRequest(AuthInfoRequest(), std::make_shared<Outcomes>());
    connection->SendAdHocMessage(adHoc(6));
    // Two ad-hoc frames of 6 bytes, a request of 8, a response of 16.
    const std::size_t kAllFrames = 6 + 6 + 8 + 16;
    ASSERT_TRUE(loop.PumpUntil([&] {
        return accepted->connection && accepted->connection->GetAvailableSize() >= kAllFrames;
    }));
    EXPECT_EQ(loop.root->Count("adHocMessageCount=2, requestMessageCount=1, "
                               "responseMessageCount=1"),
              1u);
    std::vector<std::string> frames;
    auto& input = *accepted->connection;
    while (input.GetAvailableSize() >= 2) {
        unsigned char length[2];
        input.Read(length, 2);
        std::string bytes;
        ASSERT_TRUE(input.Read(bytes, length[1]));
        vyx::protocols::pb::Header header;
        ASSERT_TRUE(header.ParseFromString(bytes));
        if (header.HasExtension(vyx::protocols::pb::Response::rseq)) {
            frames.push_back("response " + std::to_string(header.GetExtension(
                                               vyx::protocols::pb::Response::rseq)));
        } else if (header.has_oseq()) {
            frames.push_back("request " + std::to_string(header.oseq()));
        } else {
            frames.push_back("ad-hoc " + std::to_string(header.type()));
        }
    }
    EXPECT_EQ(frames,
              (std::vector<std::string>{"ad-hoc 5", "ad-hoc 6", "request 1", "response 77"}));
    EXPECT_EQ(input.GetAvailableSize(), 0u);
    connection.reset();
    accepted->connection.reset();
}

TEST_F(ServiceTest, DestructionCallsNoListener) {
    FakeDesktopService service({.script = DesktopScript::kNoAnswer});
    Connect(service);
    connection->SendRequest(AuthInfoRequest(), outcomes);
    ASSERT_TRUE(loop.PumpUntil([&] { return service.GetRequestCount() == 1; }));
    connection->SendRequest(AuthInfoRequest(), outcomes);
    connection.reset();
    loop.Advance(TimeInterval::FromSeconds(100));
    EXPECT_EQ(outcomes->Count(), 0u);
}

}  // namespace
