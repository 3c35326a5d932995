// The datagram syslog output against a UDP receiver on the loopback address.
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"
#include "VyxUtils/Source/Logging/SyslogLoggerOutputs.h"
#include "VyxUtils/Source/base/Time.h"

namespace vyx {
namespace {

// Socket bound to an OS-chosen port on 127.0.0.1. If socket or bind fails, Port() stays 0, so each
// test asserts a non-zero port before relying on it.
class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then reads back into address.
        address.sin_port = 0;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            socklen_t length = sizeof address;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
    }
    // Closes only a socket that was actually created. A failed socket() leaves fd_ at -1.
    ~UdpReceiver() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }

    // The next datagram, or nothing within the time-out.
    std::optional<std::string> Receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 0 on a timeout and a negative value on error, and both count as no
        // datagram. The tests wait 5000 ms for lines they expect and 200 ms to confirm that
        // nothing more was sent.
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        // Larger than any UDP datagram, so recv returns each datagram whole.
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class SyslogNetTest : public ::testing::Test {
protected:
    // The collector address is process-wide state, so it is cleared here to keep the next test
    // from inheriting it.
    void TearDown() override { SetLogCollector(std::nullopt); }
    // clock_ is declared before installed_, so it exists when it is installed and is destroyed
    // only after installed_ has removed it.
    ManualTimeProvider clock_{TimePoint(1425472496123456ull)};
    ScopedTimeProvider installed_{&clock_};
};

// Debug is below the core's threshold and WriteRaw sends nothing to this output, so exactly two
// datagrams arrive, INFO first and then FATAL, with the same priority prefix.
TEST_F(SyslogNetTest, ConfiguredCollectorReceivesExactLines) {
    UdpReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    SetLogCollector(LogCollectorAddress{"127.0.0.1", receiver.Port()});

    auto core = CreateRemoteSyslogLoggingCore();
    ASSERT_EQ(core->GetOutputs().size(), 1u);
    auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "0000001c.HOST");
    ContextLogger logger("Foo", root);

    logger.Debug("below the threshold");
    logger.WriteRaw("raw traffic");
    logger.Info("hello %d", 1);
    // With an exact second (trailing 000000 microseconds), the timestamp loses its fraction:
    // "12:34:56" instead of "12:34:56.123456".
    clock_.Set(TimePoint(1425472496000000ull));
    logger.Fatal("bar");

    EXPECT_EQ(
        receiver.Receive(5000),
        "<134>2015-03-04T12:34:56.123456+00:00 0000001c.HOST zentra_peer: INFO [Foo] hello 1");
    EXPECT_EQ(receiver.Receive(5000),
              "<134>2015-03-04T12:34:56+00:00 0000001c.HOST zentra_peer: FATAL [Foo] bar");
    // The short wait proves that no third datagram, from the Debug or the raw call, was sent.
    EXPECT_EQ(receiver.Receive(200), std::nullopt);
}

// With no collector configured, the remote core is built with no outputs at all, so a logged error
// has nowhere to go.
TEST_F(SyslogNetTest, NothingIsSentWithoutACollector) {
    UdpReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    SetLogCollector(std::nullopt);
    auto core = CreateRemoteSyslogLoggingCore();
    EXPECT_TRUE(core->GetOutputs().empty());

    auto root = std::make_shared<LoggerRoot>(core, "zentra_peer", "");
    ContextLogger logger("Foo", root);
    logger.Error("nobody listens");
    EXPECT_EQ(receiver.Receive(200), std::nullopt);
}

TEST_F(SyslogNetTest, InertOutputWritesNothing) {
    // An empty host leaves the output unstarted, and Write on it returns without sending.
    RaknetSyslogLoggerOutput inert(LOG_LEVEL_INFO, {}, "", 514);
    EXPECT_FALSE(inert.IsStarted());
    inert.Write(std::make_shared<const LogEntry>("T", "I", "R", 2, "C", "M"));  // no crash, no send

    UdpReceiver receiver;
    RaknetSyslogLoggerOutput direct(LOG_LEVEL_INFO, {}, "127.0.0.1", receiver.Port());
    EXPECT_TRUE(direct.IsStarted());
    // If WriteRaw sent anything, it would be the first datagram received and the check below would
    // fail.
    direct.WriteRaw("raw");
    direct.Write(std::make_shared<const LogEntry>("T", "I", "R", 4, "C", "M"));
    // The line is built from the entry's fields in order: the first three strings fill the
    // timestamp, host and name positions, level 4 prints as ERROR, "C" is the bracketed context
    // and "M" the message.
    EXPECT_EQ(receiver.Receive(5000), "<134>T I R: ERROR [C] M");
}

// Without a port the default 514 applies. An empty host, an empty port, port 0, a port above 65535
// and non-digit text are all refused.
TEST(LogCollectorSettingTest, ParsesHostAndOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 514},
        {"127.0.0.1:5514", true, "127.0.0.1", 5514},
        {"logs.example:9", true, "logs.example", 9},
        {"", false, "", 0},
        {":514", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {"host:x1", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseLogCollectorSetting(c.text);
        // Streaming c.text names the failing case in the assertion message.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed->host, c.host);
            EXPECT_EQ(parsed->udpPort, c.port);
        }
    }
}

}  // namespace
}  // namespace vyx
