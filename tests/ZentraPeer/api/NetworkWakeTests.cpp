// The library's internal thread, its passes an hour apart, is woken when one
// of its network peers has received something: a peer on the internal thread
// gets each packet of a peer on the test's thread at once, also while it
// reads its peer every pass (the network thread then reads the socket for
// it).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "ZentraPeer/Source/Api/PeerThread.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/CapturingLogOutput.h"

namespace {

using zentra::peer::PeerContext;

// Waits for what the other thread does at once; the cap only guards against
// a hang.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs a callable on the internal thread.
class OnTheThread : public zentra::peer::InternalEvent {
public:
    explicit OnTheThread(std::function<void(PeerContext*)> f)
        : InternalEvent("OnTheThread", false), f_(std::move(f)) {}
    void Execute(vyx::ContextLogger&, PeerContext* context) override { f_(context); }
    std::string ToString() const override { return "OnTheThread"; }

private:
    std::function<void(PeerContext*)> f_;
};

// A peer of the internal thread that it reads every pass.
class Receiver : public vyx::SelfRegisteringDataProcessor {
public:
    explicit Receiver(vyx::IDataProcessorManager* manager)
        : SelfRegisteringDataProcessor(manager), peer_(RakNet::RakPeerInterface::GetInstance()) {
        RakNet::SocketDescriptor socket(0, "127.0.0.1");
        if (peer_->Startup(4, &socket, 1) == RakNet::RAKNET_STARTED) {
            peer_->SetMaximumIncomingConnections(4);
            port = peer_->GetMyBoundAddress().GetPort();
        }
    }
    ~Receiver() override { RakNet::RakPeerInterface::DestroyInstance(peer_); }

    void ProcessData() override {
        while (RakNet::Packet* packet = peer_->Receive()) {
            if (packet->length > 0 && packet->data[0] == RakNet::ID_USER_PACKET_ENUM) ++packets;
            peer_->DeallocatePacket(packet);
        }
    }

    std::atomic<unsigned short> port{0};
    std::atomic<int> packets{0};

private:
    RakNet::RakPeerInterface* peer_;
};

TEST(NetworkWake, TheInternalThreadWakesWhenItsPeerReceives) {
    auto output = std::make_shared<logtest::CapturingOutput>();
    auto core = std::make_shared<vyx::LoggingCore>();
    core->SetOutputs({output});
    auto root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
    auto facade = std::make_shared<zentra::peer::FacadeContext>(root);
    zentra::peer::InternalThread thread(root, std::make_shared<zentra::peer::PeerContextFactory>(),
                                        facade, "client", "secret", std::chrono::hours(1));
    std::unique_ptr<Receiver> receiver;
    std::atomic<bool> ready{false};
    facade->GetInternalScheduler()->Schedule(std::make_shared<OnTheThread>([&](PeerContext* c) {
        receiver = std::make_unique<Receiver>(c->GetDataProcessorManager());
        ready = true;
    }));
    ASSERT_TRUE(WaitFor([&] { return ready.load(); }));
    ASSERT_NE(receiver->port.load(), 0);

    RakNet::RakPeerInterface* sender = RakNet::RakPeerInterface::GetInstance();
    RakNet::SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_EQ(sender->Startup(4, &socket, 1), RakNet::RAKNET_STARTED);
    sender->Connect("127.0.0.1", receiver->port.load(), nullptr, 0);
    bool connected = false;
    RakNet::RakNetGUID receiverGuid;
    EXPECT_TRUE(WaitFor([&] {
        while (RakNet::Packet* packet = sender->Receive()) {
            if (packet->data[0] == RakNet::ID_CONNECTION_REQUEST_ACCEPTED) {
                connected = true;
                receiverGuid = packet->guid;
            }
            sender->DeallocatePacket(packet);
        }
        return connected;
    }));
    for (int i = 1; connected && i <= 5; ++i) {
        const char packet[4] = {static_cast<char>(RakNet::ID_USER_PACKET_ENUM), 'w', 'a',
                                static_cast<char>(i)};
        sender->Send(packet, sizeof packet, RakNet::MEDIUM_PRIORITY, RakNet::RELIABLE_ORDERED, 0,
                     receiverGuid, false);
        EXPECT_TRUE(WaitFor([&] { return receiver->packets.load() == i; })) << "packet " << i;
    }
    RakNet::RakPeerInterface::DestroyInstance(sender);

    std::atomic<bool> gone{false};
    facade->GetInternalScheduler()->Schedule(std::make_shared<OnTheThread>([&](PeerContext*) {
        receiver.reset();
        gone = true;
    }));
    EXPECT_TRUE(WaitFor([&] { return gone.load(); }));
}

}  // namespace
