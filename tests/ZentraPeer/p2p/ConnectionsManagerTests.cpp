// The connections manager: tracking, the three listener kinds, outgoing
// attempts, and the keep-alive over message 137 on the library's manual clock.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/P2P/RakNetConnectionsManager.h"
#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using p2ptest::InternalSide;
using p2ptest::TestPeer;
using zentra::peer::IRakNetConnectionManager;
namespace conn = zentra::common::protocols::connection;

// Writes every listener call as a line.
struct Lines {
    std::vector<std::string> lines;
    // Counts whole-line matches only, so "a established 102" is not counted for a line "second
    // established 102".
    size_t Count(const std::string& line) const {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

class StateListener : public IRakNetConnectionManager::ConnectionStateListener {
public:
    explicit StateListener(Lines& out) : out_(out) {}
    void OnConnectionClosed(const RakNet::SystemAddress&, const RakNet::RakNetGUID& guid,
                            bool lost) override {
        // The flag picks the suffix: true gives "closed 102 lost", false "closed 102 closed",
        // which is how tests tell a keep-alive loss from a remote close.
        out_.lines.push_back("closed " + guid.ToString() + (lost ? " lost" : " closed"));
    }

private:
    Lines& out_;
};

class OutgoingListener : public IRakNetConnectionManager::OutgoingConnectionListener {
public:
    // The name prefixes each line, so two attempts to the same guid can be told apart in one
    // Lines.
    OutgoingListener(Lines& out, std::string name) : out_(out), name_(std::move(name)) {}
    void OnConnectionEstablished(const RakNet::SystemAddress&,
                                 const RakNet::RakNetGUID& guid) override {
        out_.lines.push_back(name_ + " established " + guid.ToString());
    }
    void OnConnectionFailed(const RakNet::SystemAddress&, const RakNet::RakNetGUID& expected,
                            RakNet::PI2_FailedConnectionAttemptReason reason) override {
        // The reason is written as its integer value, giving lines such as "b failed 777 0".
        out_.lines.push_back(name_ + " failed " + expected.ToString() + " " +
                             std::to_string(static_cast<int>(reason)));
    }

private:
    Lines& out_;
    std::string name_;
};

class IncomingListener : public IRakNetConnectionManager::IncommingConnectionListener {
public:
    explicit IncomingListener(Lines& out) : out_(out) {}
    void OnIncomingConnection(const RakNet::SystemAddress&,
                              const RakNet::RakNetGUID& guid) override {
        out_.lines.push_back("incoming " + guid.ToString());
    }

private:
    Lines& out_;
};

// Two library peers, a (guid 101) connecting to b (guid 102), on the
// library's manual clock.
class KeepAlive : public ::testing::Test {
protected:
    // installed_ is declared after clock_, so the manual clock exists before it is installed, and
    // side_ and both peers are built after it; members are destroyed in reverse order, so the
    // peers go before the clock is uninstalled.
    KeepAlive() : installed_(&clock_) {}

    void Connect() {
        // Set before connecting, so b's "incoming 101" line can be recorded at all.
        b_->GetConnectionManager()->SetIncomingConnectionListener(
            std::make_shared<IncomingListener>(lines_));
        ASSERT_TRUE(a_->GetConnectionManager()->Connect(
            b_->Loopback(), std::make_shared<OutgoingListener>(lines_, "a"),
            RakNet::RakNetGUID(102)));
        ASSERT_TRUE(side_.PumpUntil([&] {
            return lines_.Count("a established 102") == 1 && lines_.Count("incoming 101") == 1;
        })) << side_.output->Dump();
        // Registered only after both sides report the connection, so the connect itself adds no
        // state line.
        a_->GetConnectionManager()->RegisterConnectionStateListener(
            RakNet::RakNetGUID(102), std::make_shared<StateListener>(lines_));
    }
    // Both peers log into side_, so a's pongs from 102 are counted by their log text.
    size_t Pongs() const { return side_.output->Count("Received pong from 102"); }
    void Advance(std::uint64_t us) { clock_.Advance(vyx::TimeInterval::FromMicroseconds(us)); }

    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_;
    InternalSide side_;
    std::unique_ptr<TestPeer> a_ = std::make_unique<TestPeer>(side_, 101);
    std::unique_ptr<TestPeer> b_ = std::make_unique<TestPeer>(side_, 102);
    Lines lines_;
};

TEST_F(KeepAlive, PingsEveryThirdOfTheTimeOutAndPongsKeepTheConnection) {
    Connect();
    ASSERT_TRUE(side_.PumpUntil([&] { return Pongs() == 1; })) << side_.output->Dump();
    EXPECT_TRUE(b_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(101)));
    // Just short of the interval no ping goes out; at it one does.
    Advance(1666665);
    side_.PumpFor(30);
    EXPECT_EQ(side_.output->Count("Sending ping to 102"), 1u);
    Advance(1);
    ASSERT_TRUE(side_.PumpUntil([&] { return Pongs() == 2; }));
    // Twenty seconds in steps below the time-out: every pong moves the deadline on.
    for (int i = 0; i < 10; ++i) {
        const size_t before = Pongs();
        // Each 2 s step stays under the 5 s time-out, and the pong it waits for moves the deadline
        // on, so 20 s pass without a loss.
        Advance(2000000);
        ASSERT_TRUE(side_.PumpUntil([&] { return Pongs() > before; })) << side_.output->Dump();
    }
    // Only the "established" and "incoming" lines exist, so no close or loss was reported.
    EXPECT_EQ(lines_.lines.size(), 2u);
    EXPECT_TRUE(a_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(102)));
}

TEST_F(KeepAlive, SilentPeerIsLostOnceAfterTheTimeOut) {
    Connect();
    ASSERT_TRUE(side_.PumpUntil([&] { return Pongs() == 1; }));
    // b stops answering pings (it still pings a).
    b_->GetConnectionManager()->SetPingEnabled(RakNet::RakNetGUID(101), false);
    // The deadline is 5000000 µs after the last pong: 1 µs short of it nothing is lost, and at it
    // the loss is reported.
    Advance(4999999);
    side_.PumpFor(50);
    EXPECT_EQ(lines_.Count("closed 102 lost"), 0u);
    Advance(1);
    side_.PumpFor(50);
    EXPECT_EQ(lines_.Count("closed 102 lost"), 1u) << side_.output->Dump();
    EXPECT_EQ(side_.output->Count("Lost connection with 102", vyx::LOG_LEVEL_DEBUG), 1u);
    EXPECT_FALSE(a_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(102)));
    // RakNet still holds the connection: a's keep-alive only dropped its entry.
    EXPECT_EQ(a_->GetRakPeer()->GetConnectionState(RakNet::RakNetGUID(102)), RakNet::IS_CONNECTED);
    // Ten more seconds bring no second loss line, so the listener is told once.
    Advance(10000000);
    side_.PumpFor(30);
    EXPECT_EQ(lines_.Count("closed 102 lost"), 1u);
}

TEST_F(KeepAlive, RemoteCloseIsReportedAsClosedNotLost) {
    Connect();
    // b closes its side; a learns of it through RakNet and reports "closed" rather than "lost",
    // with RakNet's reason written in the log.
    b_->GetConnectionManager()->CloseConnection(RakNet::RakNetGUID(101));
    ASSERT_TRUE(side_.PumpUntil([&] { return lines_.Count("closed 102 closed") == 1; }));
    EXPECT_FALSE(a_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(102)));
    EXPECT_EQ(side_.output->Count("Connection with 102 has been closed; RakNet reason=1"), 1u);
}

TEST_F(KeepAlive, APongFromTheFutureIsDroppedAndKeepsTheDeadline) {
    Connect();
    ASSERT_TRUE(side_.PumpUntil([&] { return Pongs() == 1; }));
    conn::PongMessage pong;
    // A ping time far beyond the manual clock's current value, sent raw by b as if it were a pong.
    pong.GetMessage().set_ping_time(4000000000u);
    std::string bytes;
    pong.Serialize(bytes);
    b_->GetRakPeer()->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::HIGH_PRIORITY,
                           RakNet::RELIABLE_ORDERED, 0, RakNet::RakNetGUID(101), false);
    ASSERT_TRUE(side_.PumpUntil([&] {
        return side_.output->Count("with a ping time in the future; dropped") == 1;
    })) << side_.output->Dump();
    b_->GetConnectionManager()->SetPingEnabled(RakNet::RakNetGUID(101), false);
    // Had the rejected pong moved the deadline, 5 s with b silent would not yet lose the
    // connection; exactly one loss shows it did not.
    Advance(5000000);
    side_.PumpFor(30);
    EXPECT_EQ(lines_.Count("closed 102 lost"), 1u);
}

TEST_F(KeepAlive, ListenerOnAnUntrackedGuidIsToldLostAtTheNextPass) {
    // No connection to 555 exists, yet registering a listener makes IsConnected true until the
    // next Pass reports it lost.
    a_->GetConnectionManager()->RegisterConnectionStateListener(
        RakNet::RakNetGUID(555), std::make_shared<StateListener>(lines_));
    EXPECT_TRUE(a_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(555)));
    side_.Pass();
    EXPECT_EQ(lines_.Count("closed 555 lost"), 1u);
    EXPECT_EQ(side_.output->Count("Lost connection with 555"), 1u);
    EXPECT_FALSE(a_->GetConnectionManager()->IsConnected(RakNet::RakNetGUID(555)));
}

TEST_F(KeepAlive, ForeignAndMalformedKeepAliveTrafficIsHandledSafely) {
    Connect();
    raknet_test::RecordingPlugin recorder;
    // Added after Connect so it sees only the four raw sends, recording what the manager passes
    // on.
    a_->Add(&recorder);
    auto send = [&](const std::string& bytes) {
        b_->GetRakPeer()->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::HIGH_PRIORITY,
                               RakNet::RELIABLE_ORDERED, 0, RakNet::RakNetGUID(101), false);
    };
    send(std::string("\x89", 1));              // one byte: passed on
    send(std::string("\x89\x03\x08\x05", 4));  // type 3: passed on
    send(std::string("\x89\x01", 2));          // ping without its time: consumed
    send(std::string("\x89\x02\xff", 3));      // broken pong: consumed
    // The pong error comes from the last send, and all four go reliable and ordered on channel 0,
    // so waiting for it covers the earlier sends too.
    ASSERT_TRUE(side_.PumpUntil(
        [&] { return side_.output->Count("Failed to deserialize pong message") == 1; }));
    EXPECT_EQ(side_.output->Count("Failed to deserialize ping message", vyx::LOG_LEVEL_WARNING),
              1u);
    // Only the two passed-on sends reach the recorder; the two consumed ones log a deserialization
    // failure instead.
    EXPECT_EQ(std::count(recorder.lines.begin(), recorder.lines.end(), "recv 137"), 2);
    a_->Remove(&recorder);
}

TEST_F(KeepAlive, ASecondAttemptReplacesTheFirstListener) {
    Lines first;
    // No pumping happens between the two Connect calls, so the second attempt's listener replaces
    // the first before any outcome arrives.
    a_->GetConnectionManager()->Connect(b_->Loopback(),
                                        std::make_shared<OutgoingListener>(first, "first"),
                                        RakNet::RakNetGUID(102));
    a_->GetConnectionManager()->Connect(b_->Loopback(),
                                        std::make_shared<OutgoingListener>(lines_, "second"),
                                        RakNet::RakNetGUID(102));
    ASSERT_TRUE(side_.PumpUntil([&] { return lines_.Count("second established 102") == 1; }));
    EXPECT_TRUE(first.lines.empty());
}

TEST_F(KeepAlive, NewConnectionsSetDoNotFragmentWithLinuxsOwnOption) {
    Connect();
    RakNet::RakNetSocket2* socket = a_->GetRakPeer()->GetSocket(RakNet::UNASSIGNED_SYSTEM_ADDRESS);
    auto* berkeley = dynamic_cast<RakNet::RNS2_Berkley*>(socket);
    ASSERT_NE(berkeley, nullptr);
    int mode = -1;
    socklen_t length = sizeof mode;
    // IP_MTU_DISCOVER set to IP_PMTUDISC_DO is Linux's way of marking outgoing datagrams as not to
    // be fragmented.
    ASSERT_EQ(::getsockopt(berkeley->GetSocket(), IPPROTO_IP, IP_MTU_DISCOVER, &mode, &length), 0);
    EXPECT_EQ(mode, IP_PMTUDISC_DO);
    DataStructures::List<RakNet::RakNetSocket2*> sockets{socket};
    a_->GetRakPeer()->ReleaseSockets(sockets);
}

TEST(ConnectionsManagerAttempt, DeadPortFailsAfterTheAttemptsWithTheExpectedGuid) {
    // RakNet's own clock, separate from vyx's, governs the connection attempts in this test.
    raknet_test::ManualClock raknetClock;
    InternalSide side;
    TestPeer a(side, 201);
    Lines lines;
    // A bound UDP socket that never reads or replies gives a live port where the connection
    // attempt can only fail.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into address.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const RakNet::SystemAddress target("127.0.0.1", ntohs(address.sin_port));

    ASSERT_TRUE(a.GetConnectionManager()->Connect(
        target, std::make_shared<OutgoingListener>(lines, "a"), RakNet::RakNetGUID(777)));
    // An attempt already in flight is refused by RakNet: logged, false.
    EXPECT_FALSE(a.GetConnectionManager()->Connect(
        target, std::make_shared<OutgoingListener>(lines, "b"), RakNet::RakNetGUID(777)));
    EXPECT_EQ(side.output->Count("RakNet connect returned 4 when try to connect 127.0.0.1:",
                                 vyx::LOG_LEVEL_WARNING),
              1u);
    // Advancing RakNet's clock by 6000 ms lets the attempts run out; the test then waits for the
    // single failure line.
    raknetClock.AdvanceMs(6000);
    ASSERT_TRUE(side.PumpUntil([&] { return lines.lines.size() == 1; })) << side.output->Dump();
    // The refused second attempt replaced the pending entry: "b" hears the outcome.
    EXPECT_EQ(lines.lines[0], "b failed 777 0");
    ::close(silent);
}

}  // namespace
