// The connection manager over loopback TCP: connect outcomes, ordered sends,
// the two close classes, listening that can be retried, and frames across
// real sockets.
#include <gtest/gtest.h>

#include "ZentraPeer/Source/Transport/TcpSocketConnectionManager.h"
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"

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

}  // namespace
