// The forwarder's impaired link between plain loopback sockets: latency on
// both directions, cuts of current and later forwardings, a cut link that
// still counts as carrying data, and loss at the requested share.
#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace {

using raknet_test::ForwarderOptions;
using raknet_test::UdpForwarder;
using Clock = std::chrono::steady_clock;

// A party of a forwarding: a UDP socket on a free loopback port.
class Party {
public:
    // Port 0, left by value-initialisation, lets the kernel choose a free port, and getsockname
    // reads it back. ADD_FAILURE does not abort, so construction still completes after a failure.
    Party() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot open a loopback socket";
        }
        port_ = ntohs(address.sin_port);
    }
    ~Party() { ::close(fd_); }
    // Copying is deleted so that exactly one Party closes each descriptor.
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;

    RakNet::SystemAddress Address() const { return RakNet::SystemAddress("127.0.0.1", port_); }
    // Every test sends to a port on loopback. Sending to the forwarder's port reaches the other
    // party of the forwarding.
    void SendTo(unsigned short port, const std::string& text) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram, or "" when none comes within waitMs (real time).
    std::string Receive(int waitMs = 2000) const {
        // A timeout or a poll error gives the same empty string as silence. A datagram longer than
        // the buffer is truncated by recv.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return {};
        char buffer[512];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
};

// A forwarder with one forwarding from `source` to `target`.
struct Link {
    // Members are built in declaration order, so source and target exist before forwarder and
    // before this body reads their addresses. The forwarder is destroyed before them. The default
    // time-out outlasts every test. StartForwarding writes the forwarder's own port into port.
    explicit Link(const ForwarderOptions& options, RakNet::TimeMS timeoutMs = 60000)
        : forwarder(options) {
        EXPECT_EQ(forwarder.StartForwarding(source.Address(), target.Address(), timeoutMs, &port),
                  UdpForwarder::Result::kOk);
    }
    // Every datagram the forwarder has dealt with (sent on, dropped or cut).
    std::uint64_t Handled() const {
        // Dropped and cut datagrams count as well as forwarded ones, so tests can tell a datagram
        // was processed even when nothing arrives.
        const raknet_test::ForwarderCounts counts = forwarder.GetCounts();
        return counts.forwarded + counts.dropped + counts.cut;
    }
    bool WaitHandled(std::uint64_t count) const {
        // Polls every millisecond for up to 5 s of real time. It returns false instead of hanging,
        // so callers can ASSERT on it.
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (Handled() < count) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    Party source;
    Party target;
    UdpForwarder forwarder;
    unsigned short port = 0;
};

// Both directions use the same forwarding port: the target's reply to link.port reaches the
// source. That is why the forwarded count is 2.
TEST(UdpForwarderLink, EveryDatagramTakesAtLeastTheLatencyEachWay) {
    ForwarderOptions options;
    options.impairments.latencyMs = 80;
    Link link(options);

    auto sent = Clock::now();
    link.source.SendTo(link.port, "there");
    EXPECT_EQ(link.target.Receive(), "there");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(80));

    sent = Clock::now();
    link.target.SendTo(link.port, "back");
    EXPECT_EQ(link.source.Receive(), "back");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(80));
    EXPECT_EQ(link.forwarder.GetForwardedCount(), 2u);
}

TEST(UdpForwarderLink, NothingPassesWhileCutAndTrafficResumesAfter) {
    Link link(ForwarderOptions{});
    link.source.SendTo(link.port, "before");
    ASSERT_EQ(link.target.Receive(), "before");

    // The longest cut there is: it must not wrap round to no cut at all.
    link.forwarder.Cut(std::numeric_limits<std::uint64_t>::max());
    // A forwarding started during the cut is cut as well.
    Party lateSource, lateTarget;
    unsigned short latePort = 0;
    ASSERT_EQ(link.forwarder.StartForwarding(lateSource.Address(), lateTarget.Address(), 60000,
                                             &latePort),
              UdpForwarder::Result::kOk);
    link.source.SendTo(link.port, "cut-there");
    link.target.SendTo(link.port, "cut-back");
    lateSource.SendTo(latePort, "cut-late");
    // Four handled datagrams: "before" was forwarded, and the three sent during the cut were cut.
    // Only then do the short 50 ms receives show that nothing arrived.
    ASSERT_TRUE(link.WaitHandled(4));
    EXPECT_EQ(link.target.Receive(50), "");
    EXPECT_EQ(link.source.Receive(50), "");
    EXPECT_EQ(lateTarget.Receive(50), "");
    const raknet_test::ForwarderCounts counts = link.forwarder.GetCounts();
    EXPECT_EQ(counts.cut, 3u);
    EXPECT_EQ(counts.forwarded, 1u);
    EXPECT_EQ(counts.dropped, 0u);
    // A cut closes no forwarding: both are still open.
    EXPECT_EQ(link.forwarder.GetForwardingCount(), 2u);

    link.forwarder.Cut(0);  // the cut ends now
    link.source.SendTo(link.port, "after");
    EXPECT_EQ(link.target.Receive(), "after");
    lateSource.SendTo(latePort, "late-after");
    EXPECT_EQ(lateTarget.Receive(), "late-after");
}

// The test counts time on the manual clock with a 7,000 ms time-out. The datagram at 6,000 ms
// restarts the silence. After a further 2,000 + 5,000 ms, the silence reaches 7,000 ms, and the
// forwarding is expected to close.
TEST(UdpForwarderLink, DatagramsOfACutLinkKeepTheForwardingOpen) {
    raknet_test::ManualClock clock;
    Link link(ForwarderOptions{}, 7000);
    link.forwarder.Cut(600000);
    clock.AdvanceMs(6000);
    link.source.SendTo(link.port, "while-cut");
    ASSERT_TRUE(link.WaitHandled(1));
    // 8,000 ms after the start but only 2,000 after the last datagram.
    clock.AdvanceMs(2000);
    // Real time for the forwarder to react, had the advance closed the forwarding.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.forwarder.GetForwardingCount(), 1u);
    clock.AdvanceMs(5000);
    // Closing is waited for in real time, for up to 5 s.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (link.forwarder.GetForwardingCount() != 0 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(link.forwarder.GetForwardingCount(), 0u);
    // A closed forwarding's datagrams stay counted.
    EXPECT_EQ(link.forwarder.GetCutCount(), 1u);
}

// Each loss rate is paired with its own seed for options.seed.
struct LossCase {
    double rate;
    std::uint32_t seed;
};

// Lets gtest print a case as its rate and seed in test names and failure messages.
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << "loss " << c.rate << " seed " << c.seed;
}

class UdpForwarderLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(UdpForwarderLoss, DropsTheRequestedShareAndForwardsTheRest) {
    ForwarderOptions options;
    options.impairments.lossRate = GetParam().rate;
    options.seed = GetParam().seed;
    Link link(options);
    constexpr int kCount = 400;
    // Each burst of 20 is waited for until handled, then the target is drained with 5 ms waits.
    // The final drain waits 20 ms per datagram.
    constexpr int kBurst = 20;  // small enough for the sockets' buffers
    int received = 0;
    for (int sent = 0; sent < kCount;) {
        for (int i = 0; i < kBurst; ++i) link.source.SendTo(link.port, std::to_string(sent++));
        ASSERT_TRUE(link.WaitHandled(static_cast<std::uint64_t>(sent)));
        while (!link.target.Receive(5).empty()) ++received;
    }
    while (!link.target.Receive(20).empty()) ++received;
    const raknet_test::ForwarderCounts counts = link.forwarder.GetCounts();
    // No cut is set, so every datagram is either forwarded or dropped, and every forwarded one
    // must reach the target.
    EXPECT_EQ(counts.forwarded + counts.dropped, static_cast<std::uint64_t>(kCount));
    EXPECT_EQ(static_cast<std::uint64_t>(received), counts.forwarded);
    // With 400 datagrams, rate 0.1 accepts between 16 and 64 drops.
    EXPECT_NEAR(static_cast<double>(counts.dropped) / kCount, GetParam().rate, 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, UdpForwarderLoss,
    ::testing::Values(LossCase{0.0, 1}, LossCase{0.1, 42}, LossCase{0.5, 7}, LossCase{1.0, 3}),
    [](const ::testing::TestParamInfo<LossCase>& info) {
        // Adding 0.5 rounds the percentage: 0.1 gives 10.5, then 10, so the name is
        // "Loss10Percent"; 1.0 gives "Loss100Percent".
        return "Loss" + std::to_string(static_cast<int>(info.param.rate * 100 + 0.5)) + "Percent";
    });

}  // namespace
