// The connection manager over loopback TCP: connect outcomes, ordered sends,
// the two close classes, listening that can be retried, frames across real
// sockets, and the bounded write queue against a peer that never reads.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ZentraPeer/Source/Transport/TcpSocketConnectionManager.h"
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"
#include "tests/support/CaseNames.h"

namespace {

using namespace vyx;
using transporttest::Loop;

// A port on which nothing listens (bound and released).
std::uint16_t FreePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

struct Events : ITcpSocketConnectionManagerListener {
    void OnConnectionEstablished(const std::shared_ptr<TcpSocketConnection>& c,
                                 bool accepted) override {
        (accepted ? acceptedConnections : outgoing).push_back(c);
    }
    void OnConnectionFailed(const SocketAddress& address) override { failed.push_back(address); }
    void OnConnectionClosed(const std::shared_ptr<TcpSocketConnection>& c) override {
        closed.push_back(c);
    }
    std::vector<std::shared_ptr<TcpSocketConnection>> outgoing, acceptedConnections, closed;
    std::vector<SocketAddress> failed;
};

struct TransportEvents : ITransportListener {
    explicit TransportEvents(std::vector<std::string>* journal) : journal_(journal) {}
    void OnConnected() override { journal_->push_back("connected"); }
    void OnDataSent() override { journal_->push_back("sent"); }
    void OnDataReceived() override { journal_->push_back("received"); }
    void OnClosed() override { journal_->push_back("closed"); }
    std::vector<std::string>* journal_;
};

class ManagerTest : public ::testing::Test {
protected:
    // The journal holds connections that hold it: break the cycle while the
    // manager still lives (a connection never outlives its manager).
    void TearDown() override {
        events->outgoing.clear();
        events->acceptedConnections.clear();
        events->closed.clear();
    }

    Loop loop;
    std::shared_ptr<TcpSocketConnectionManager> manager =
        std::make_shared<TcpSocketConnectionManager>("test", loop.root, &loop.processors);
    std::shared_ptr<Events> events = std::make_shared<Events>();

    // Listens on a free loopback port and connects to it.
    void ConnectPair() {
        const SocketAddress any("127.0.0.1", 0);
        manager->StartListening(any, events);
        const SocketAddress target("127.0.0.1", *manager->GetListeningPort(any));
        manager->Connect(target, events);
        ASSERT_TRUE(loop.PumpUntil([&] {
            return events->outgoing.size() == 1 && events->acceptedConnections.size() == 1;
        }));
    }
};

TEST_F(ManagerTest, ConnectOutcomes) {
    ConnectPair();
    EXPECT_EQ(events->failed.size(), 0u);

    const SocketAddress refused("127.0.0.1", FreePort());
    manager->Connect(refused, events);
    ASSERT_TRUE(loop.PumpUntil([&] { return events->failed.size() == 1; }));
    EXPECT_EQ(events->failed[0], refused);
    EXPECT_EQ(loop.root->Count("OnConnect: found error no"), 1u);

    // A label over 63 characters is refused by the local resolver itself, so
    // nothing is sent to a name server.
    const SocketAddress unresolvable(std::string(70, 'a') + ".invalid", 80);
    manager->Connect(unresolvable, events);
    ASSERT_TRUE(loop.PumpUntil([&] { return events->failed.size() == 2; }));
    EXPECT_EQ(events->failed[1], unresolvable);
    EXPECT_EQ(loop.root->Count("Failed to resolve address"), 1u);
    EXPECT_EQ(events->outgoing.size(), 1u);
    EXPECT_EQ(manager->GetConnectionCount(), 2u);
}

TEST_F(ManagerTest, SendsArriveWholeAndInOrder) {
    ConnectPair();
    std::vector<std::string> clientJournal, serverJournal;
    auto client = events->outgoing[0];
    auto server = events->acceptedConnections[0];
    client->SetListener(std::make_shared<TransportEvents>(&clientJournal));
    server->SetListener(std::make_shared<TransportEvents>(&serverJournal));
    const std::string a(2, 'a'), b(40, 'b'), c(1000, 'c');
    client->Send(a);
    client->Send(b.data(), b.size());
    client->Send(c);
    client->Send("", 0);
    ASSERT_TRUE(loop.PumpUntil([&] { return server->GetAvailableSize() == 1042u; }));
    std::string received;
    ASSERT_TRUE(server->Read(received, 1042));
    EXPECT_EQ(received, a + b + c);
    ASSERT_TRUE(loop.PumpUntil([&] { return clientJournal.size() == 4; }));
    EXPECT_EQ(clientJournal, (std::vector<std::string>(4, "sent")));
    EXPECT_EQ(loop.root->Count("Send: size=0"), 1u);
}

TEST_F(ManagerTest, CloseClassesAndOrderOfNotifications) {
    ConnectPair();
    std::vector<std::string> clientJournal, serverJournal;
    auto client = events->outgoing[0];
    auto server = events->acceptedConnections[0];
    client->SetListener(std::make_shared<TransportEvents>(&clientJournal));
    server->SetListener(std::make_shared<TransportEvents>(&serverJournal));

    client->Close();
    EXPECT_TRUE(clientJournal.empty());  // reported from a later pass, not from Close
    ASSERT_TRUE(loop.PumpUntil([&] { return events->closed.size() == 2; }));
    EXPECT_EQ(clientJournal, (std::vector<std::string>{"closed"}));
    EXPECT_EQ(serverJournal, (std::vector<std::string>{"closed"}));
    EXPECT_EQ(loop.root->Count("Connection was closed by local peer"), 1u);
    EXPECT_EQ(loop.root->Count("Connection was closed by remote peer"), 1u);
    EXPECT_EQ(manager->GetConnectionCount(), 0u);
}

TEST_F(ManagerTest, ListeningCanBeRetriedAfterAFailure) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor blocker(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const SocketAddress taken("127.0.0.1", blocker.local_endpoint().port());
    EXPECT_THROW(manager->StartListening(taken, events), boost::system::system_error);
    EXPECT_FALSE(manager->GetListeningPort(taken));
    EXPECT_THROW(manager->StartListening(SocketAddress("localhost", 1), events),
                 boost::system::system_error);
    blocker.close();
    manager->StartListening(taken, events);
    EXPECT_TRUE(manager->GetListeningPort(taken));
    manager->StopListening(taken);
    manager->StopListening(taken);  // nothing left: only logs
    EXPECT_FALSE(manager->GetListeningPort(taken));
}

TEST_F(ManagerTest, DestructionCallsNoListener) {
    const SocketAddress refused("127.0.0.1", FreePort());
    manager->Connect(refused, events);
    manager.reset();
    loop.processors.ProcessData();
    EXPECT_TRUE(events->failed.empty());
}

// A connection kept beyond its manager is closed and inert, never a crash.
TEST_F(ManagerTest, ConnectionOutlivingItsManagerIsInert) {
    ConnectPair();
    std::vector<std::string> journal;
    auto client = events->outgoing[0];
    client->SetListener(std::make_shared<TransportEvents>(&journal));
    manager.reset();
    EXPECT_TRUE(events->closed.empty());
    EXPECT_FALSE(client->GetSocket()->is_open());
    client->Send("late");
    EXPECT_NO_THROW(client->Close());
    loop.processors.ProcessData();
    EXPECT_TRUE(journal.empty());
}

// Two framed connections over one loopback pair: requests out, responses
// back, in sequence.
TEST_F(ManagerTest, FramedRequestOverLoopback) {
    ConnectPair();
    auto clientSide =
        std::make_shared<VyxPbConnection>(loop.root, loop.scheduler, events->outgoing[0]);
    auto serverSide = std::make_shared<VyxPbConnection>(loop.root, loop.scheduler,
                                                        events->acceptedConnections[0]);
    struct Echo : IVyxPbMessageListener {
        std::weak_ptr<VyxPbConnection> server;
        void OnMessage(const std::shared_ptr<VyxPbMessage>& message) override {
            auto response = std::make_shared<VyxPbResponse>();
            response->SetSort(message->GetSort());
            response->SetType(message->GetType() + 1);
            response->SetRequestSequence(message->GetSequence());
            response->SetCode(200);
            response->GetContent() = "echo:" + message->GetContent();
            server.lock()->SendResponse(response);
        }
    };
    auto echo = std::make_shared<Echo>();
    echo->server = serverSide;
    serverSide->Initialize(echo);
    clientSide->Initialize(nullptr);
    struct Answers : IVyxPbResponseListener {
        std::vector<std::string> contents;
        void OnResponse(const std::shared_ptr<VyxPbRequest>&,
                        const std::shared_ptr<VyxPbResponse>& r) override {
            contents.push_back(r->GetContent());
        }
        void OnFailure(const std::shared_ptr<VyxPbRequest>&) override { contents.push_back("!"); }
    };
    auto answers = std::make_shared<Answers>();
    for (const char* text : {"one", "two"}) {
        auto request = std::make_shared<VyxPbRequest>();
        request->SetSort(1);
        request->SetType(3);
        request->GetContent() = text;
        clientSide->SendRequest(request, answers);
    }
    ASSERT_TRUE(loop.PumpUntil([&] { return answers->contents.size() == 2; }));
    EXPECT_EQ(answers->contents, (std::vector<std::string>{"echo:one", "echo:two"}));
}

// Resident memory of this process, from /proc.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Keeps warnings and errors only: a flood logs a debug line per send, and
// recording those would itself grow memory.
class QuietLoggerRoot : public vyxtest::RecordingLoggerRoot {
public:
    void Log(IContextLogger* source, LogLevel level, const std::string& context,
             const std::string& message) override {
        if (level >= LOG_LEVEL_WARNING) RecordingLoggerRoot::Log(source, level, context, message);
    }
    bool IsLevelEnabled(LogLevel level) const override { return level >= LOG_LEVEL_WARNING; }
};

struct FailureCount : IVyxPbResponseListener {
    void OnResponse(const std::shared_ptr<VyxPbRequest>&,
                    const std::shared_ptr<VyxPbResponse>&) override {}
    void OnFailure(const std::shared_ptr<VyxPbRequest>&) override { ++failures; }
    int failures = 0;
};

struct FloodCase {
    const char* name;
    std::size_t contentSize;  // of each ad-hoc frame
    int frames;
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name << " (" << c.frames << " frames of " << c.contentSize << " content bytes)";
}

class WriteQueueTest : public ::testing::TestWithParam<FloodCase> {};

// A peer that accepts and then never reads. Without a bound every frame waits
// in memory (200,000 frames of 1 KiB: about 200 MB). With it the send that
// crosses the byte bound (large frames) or the send-count bound (tiny ones) is
// refused, the connection closes and reports its end, and neither the queue
// nor the process grows past the bound.
TEST_P(WriteQueueTest, PeerThatNeverReadsCannotGrowTheQueuePastItsBound) {
    const FloodCase& flood = GetParam();
    Loop loop;
    auto root = std::make_shared<QuietLoggerRoot>();
    auto manager = std::make_shared<TcpSocketConnectionManager>("test", root, &loop.processors);
    auto events = std::make_shared<Events>();

    // Small socket buffers on both sides, so that the kernel holds little of
    // the flood whatever the machine's defaults.
    boost::asio::io_context peerIo;
    boost::asio::ip::tcp::acceptor acceptor(peerIo);
    acceptor.open(boost::asio::ip::tcp::v4());
    acceptor.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    acceptor.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen();
    manager->Connect(SocketAddress("127.0.0.1", acceptor.local_endpoint().port()), events);
    ASSERT_TRUE(loop.PumpUntil([&] { return events->outgoing.size() == 1; }));
    boost::asio::ip::tcp::socket peer(peerIo);
    acceptor.accept(peer);  // held open, never read

    std::shared_ptr<TcpSocketConnection> client = events->outgoing[0];
    client->GetSocket()->set_option(boost::asio::socket_base::send_buffer_size(4096));
    auto framed = std::make_shared<VyxPbConnection>(root, loop.scheduler, client);
    framed->Initialize(nullptr);
    auto failures = std::make_shared<FailureCount>();
    auto request = std::make_shared<VyxPbRequest>();
    request->SetSort(1);
    request->SetType(3);
    framed->SendRequest(request, failures);

    auto message = std::make_shared<VyxPbMessage>();
    message->SetSort(1);
    message->SetType(9);
    message->GetContent().assign(flood.contentSize, 'x');
    const std::size_t residentBefore = ResidentBytes();
    std::size_t residentPeak = residentBefore;
    std::size_t bytesPeak = 0;
    std::size_t sendsPeak = 0;
    for (int i = 0; i < flood.frames; ++i) {
        framed->SendAdHocMessage(message);
        bytesPeak = std::max(bytesPeak, client->GetQueuedBytes());
        sendsPeak = std::max(sendsPeak, client->GetQueuedSends());
        if (i % 256 == 0) {
            loop.processors.ProcessData();
            residentPeak = std::max(residentPeak, ResidentBytes());
        }
    }
    residentPeak = std::max(residentPeak, ResidentBytes());
    const std::size_t growth = residentPeak - residentBefore;
    std::printf("queue peak %zu bytes in %zu sends; resident growth %zu bytes\n", bytesPeak,
                sendsPeak, growth);

    EXPECT_LE(bytesPeak, TcpSocketConnection::kMaxQueuedBytes);
    EXPECT_LE(sendsPeak, TcpSocketConnection::kMaxQueuedSends);
    // The byte bound plus room for the allocator, the per-send overhead and
    // the one write in progress. (AddressSanitizer keeps freed memory in
    // quarantine, so the process grows by every frame built, queued or not.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(growth, TcpSocketConnection::kMaxQueuedBytes + 8 * 1024 * 1024);
#endif
    EXPECT_TRUE(client->HasWriteQueueOverflowed());
    EXPECT_EQ(root->Count("write queue full", LOG_LEVEL_ERROR), 1u) << root->Dump();

    // The end is reported as for any close: the waiting request fails and
    // the manager drops the connection.
    EXPECT_TRUE(loop.PumpUntil([&] { return events->closed.size() == 1; }));
    EXPECT_EQ(failures->failures, 1);
    EXPECT_EQ(manager->GetConnectionCount(), 0u);
    EXPECT_TRUE(loop.PumpUntil([&] { return client->GetQueuedSends() == 0; }));
    EXPECT_EQ(client->GetQueuedBytes(), 0u);
    events->outgoing.clear();
    events->closed.clear();
}

INSTANTIATE_TEST_SUITE_P(Floods, WriteQueueTest,
                         ::testing::Values(FloodCase{"KilobyteFrames", 1024, 200000},
                                           FloodCase{"TinyFrames", 8, 200000}),
                         td::test::NameFromField());

}  // namespace
