// The stream syslog output to a loopback TCP collector: off without a
// setting, bounded lines, and a reconnect after the collector restarts.
#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZentraPeer/Source/Transport/SyslogStreamOutput.h"

namespace {

using namespace vyx;

// Accepts connections on 127.0.0.1 and collects the text they send.
class Collector {
public:
    // Passing port 0 lets the kernel choose a free port. SO_REUSEADDR is set before bind so that a
    // second Collector can bind the same port right after the first one is destroyed, while the
    // old connections may still linger.
    explicit Collector(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("bind");
        }
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // Reads back the port the socket was actually bound to, so GetPort returns the
        // kernel-chosen port when 0 was passed.
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { Run(); });
    }
    // stop_ is set before join so Run leaves its loop within one 5 ms poll. Client sockets are
    // closed only after the join, once the thread has stopped polling them.
    ~Collector() {
        stop_ = true;
        thread_.join();
        for (int client : clients_) ::close(client);
        ::close(fd_);
    }
    std::uint16_t GetPort() const { return port_; }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Counts newline characters in everything received so far. It polls up to 1000 times at 5 ms
    // intervals, about five seconds, then returns false.
    bool WaitFor(std::size_t lines) {
        for (int i = 0; i < 1000; ++i) {
            const std::string text = Text();
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    // Each pass rebuilds the poll set with the listening socket first and the clients after it.
    // The 5 ms time-out makes the loop recheck stop_ even when no traffic arrives. Bytes from all
    // clients are appended to one string in the order they are read.
    void Run() {
        while (!stop_) {
            std::vector<pollfd> descriptors{{fd_, POLLIN, 0}};
            for (int client : clients_) descriptors.push_back({client, POLLIN, 0});
            if (::poll(descriptors.data(), descriptors.size(), 5) <= 0) continue;
            if (descriptors[0].revents & POLLIN) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) clients_.push_back(client);
            }
            for (std::size_t i = 1; i < descriptors.size(); ++i) {
                // Any returned event, including a hang-up, leads to a recv, but only a positive
                // count adds text.
                if (!descriptors[i].revents) continue;
                char buffer[4096];
                const ssize_t count = ::recv(descriptors[i].fd, buffer, sizeof buffer, 0);
                if (count > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    text_.append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
    }

    int fd_;
    std::uint16_t port_;
    std::vector<int> clients_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

// Fixed timestamp, host, program, level and context, so the expected line in the test below can be
// written out in full.
LogEntryPtr Entry(const std::string& message) {
    return std::make_shared<LogEntry>("2015-03-04T12:34:56+00:00", "00a3f41c.HOST", "zentra_peer",
                                      LOG_LEVEL_WARNING, "Foo", message);
}

class SyslogStreamTest : public ::testing::Test {
protected:
    // Clears the collector setting so one test's setting does not carry into the next.
    void TearDown() override { SetLogStreamCollector(std::nullopt); }
};

TEST_F(SyslogStreamTest, OffWithoutACollectorSetting) {
    SetLogStreamCollector(std::nullopt);
    EXPECT_EQ(CreateRemoteSyslogStreamOutput({}, false), nullptr);
    // A setting without a port gets 10514, so "collector" becomes "collector:10514".
    EXPECT_EQ(ParseLogStreamCollectorSetting("collector")->ToString(), "collector:10514");
    EXPECT_EQ(ParseLogStreamCollectorSetting("127.0.0.1:7")->ToString(), "127.0.0.1:7");
    // Each of these is rejected: empty input, no host, no port, port 0, a port above 65535, and a
    // non-numeric port.
    for (const char* bad : {"", ":5", "h:", "h:0", "h:70000", "h:x1"}) {
        EXPECT_FALSE(ParseLogStreamCollectorSetting(bad)) << bad;
    }
}

TEST_F(SyslogStreamTest, BoundedLinesAndReconnectAfterRestart) {
    auto first = std::make_unique<Collector>();
    const std::uint16_t port = first->GetPort();
    SetLogStreamCollector(SocketAddress("127.0.0.1", port));
    LoggerOutputPtr output = CreateRemoteSyslogStreamOutput({}, false);
    ASSERT_NE(output, nullptr);
    // The output level is INFO, so the WARNING entries written below pass it.
    EXPECT_EQ(output->GetLevel(), LOG_LEVEL_INFO);

    output->Write(Entry("bar"));
    output->Write(Entry(std::string(5000, 'x')));
    ASSERT_TRUE(first->WaitFor(2));
    const std::string text = first->Text();
    const std::string expected =
        "<134>2015-03-04T12:34:56+00:00 00a3f41c.HOST zentra_peer: WARNING [Foo] bar\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    const std::string longLine = text.substr(expected.size());
    // The 5000-character message is cut so that its line, including the newline, is at most 2047
    // bytes and still ends in a newline.
    EXPECT_LE(longLine.size(), 2047u);
    EXPECT_EQ(longLine.back(), '\n');

    // Destroying the first collector closes the output's connection. The second collector can
    // rebind the port because of SO_REUSEADDR.
    first.reset();  // the collector restarts on the same port
    Collector second(port);
    output->Write(Entry("after restart"));
    // Passes only if the output reconnects to the new listener on its own.
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_NE(second.Text().find("[Foo] after restart\n"), std::string::npos);
}

}  // namespace
