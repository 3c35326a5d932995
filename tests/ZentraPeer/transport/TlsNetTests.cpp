// The TLS socket against a loopback TLS server whose CA and certificate are
// made here with OpenSSL: verified with the extra CA setting, refused for an
// unknown CA and for a certificate of another host. The blocking sockets
// against peers that never answer or never read: bounded waits and a
// hold-off.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZentraPeer/Source/Transport/TcpSocket.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"
#include "tests/support/CaseNames.h"

namespace {

using namespace vyx;

// Lets unique_ptr release OpenSSL keys and certificates with the matching free calls.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Each call generates a new EC key on the P-256 curve.
Key NewKey() {
    return Key(EVP_EC_gen("P-256"));
}

// A certificate for `subject`, signed by `issuerKey` (itself when no issuer
// is given), valid from an hour ago for a day.
Cert MakeCertificate(const std::string& subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCa, const std::string& altNames) {
    Cert cert(X509_new());
    // The version is zero-based, so 2 marks an X.509 v3 certificate, which the extensions below
    // require.
    X509_set_version(cert.get(), 2);
    // A process-wide counter, so every certificate made here gets a distinct serial number.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The validity runs from 3600 seconds before now to 86400 seconds after now, so clock skew
    // between the client and the server does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
    // With no issuer the certificate names itself as issuer, which makes it self-signed, as the CA
    // is.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Extensions are built against the issuer certificate, or against this certificate when it is
    // self-signed.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    // Builds each extension from its configuration text and adds it. The local copy is then freed.
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    if (isCa) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        add(NID_ext_key_usage, "serverAuth");
        add(NID_subject_alt_name, altNames.c_str());
    }
    // Signing comes last, after every field and extension is set, with the issuer's key and
    // SHA-256.
    X509_sign(cert.get(), issuerKey, EVP_sha256());
    return cert;
}

// Writes the certificate as PEM into a memory BIO and copies that text out before the BIO is
// freed.
std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

// One CA and a server certificate for the given names.
struct Pki {
    // Makes a self-signed CA, then a server certificate signed by it. The CA is written as PEM to
    // a unique file made by mkstemp, and the destructor removes that file.
    explicit Pki(const std::string& altNames) {
        caKey = NewKey();
        ca = MakeCertificate("Transport Test CA", caKey.get(), nullptr, caKey.get(), true, "");
        serverKey = NewKey();
        server = MakeCertificate("server", serverKey.get(), ca.get(), caKey.get(), false, altNames);
        char path[] = "/tmp/transport-ca-XXXXXX";
        const int fd = ::mkstemp(path);
        ::close(fd);
        caFile = path;
        std::ofstream(caFile) << Pem(ca.get());
    }
    ~Pki() { std::remove(caFile.c_str()); }
    Key caKey, serverKey;
    Cert ca, server;
    std::string caFile;
};

// Accepts TLS connections on 127.0.0.1 on a thread of its own and keeps what
// the clients send.
class TlsServer {
public:
    // SIGPIPE is ignored for the whole process, not only for this server.
    explicit TlsServer(const Pki& pki) {
        // The server writes through OpenSSL's socket BIO, which would raise
        // SIGPIPE on a client that has gone; the library's own sockets never do.
        ::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_server_method());
        // With no session tickets configured, the server sends no tickets after the handshake.
        SSL_CTX_set_num_tickets(context_, 0);
        SSL_CTX_use_certificate(context_, pki.server.get());
        SSL_CTX_use_PrivateKey(context_, pki.serverKey.get());
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { Run(); });
    }
    ~TlsServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(context_);
    }
    std::uint16_t GetPort() const { return port_; }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    int Handshakes() const { return handshakes_; }

private:
    // Serves one client at a time on its own thread. The 10 ms poll lets the loop notice stop_.
    // Each accepted client has a 200 ms receive time-out, and reading stops after ten failed reads
    // (about two seconds of silence), a close notification, or stop_.
    void Run() {
        while (!stop_) {
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 10) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            timeval timeout{0, 200000};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) {
                // Only completed handshakes are counted; the refusal test expects none.
                ++handshakes_;
                char buffer[1024];
                for (int idle = 0; idle < 10 && !stop_;) {
                    const int count = SSL_read(ssl, buffer, sizeof buffer);
                    if (count > 0) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        received_.append(buffer, static_cast<std::size_t>(count));
                    } else if (SSL_get_error(ssl, count) == SSL_ERROR_ZERO_RETURN) {
                        break;
                    } else {
                        ++idle;
                    }
                }
            }
            SSL_free(ssl);
            ::close(client);
        }
    }

    SSL_CTX* context_;
    int fd_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// Counts the listener callbacks so the tests can check how many of each a socket reported.
struct Journal : ITransportListener {
    void OnConnected() override { ++connected; }
    void OnDataSent() override { ++sent; }
    void OnDataReceived() override {}
    void OnClosed() override { ++closed; }
    int connected = 0, sent = 0, closed = 0;
};

class TlsSocketTest : public ::testing::Test {
protected:
    // TearDown resets the transport settings. Trust replaces all of them with only the extra CA
    // file set.
    void TearDown() override { TransportSettings::Set(std::nullopt); }
    void Trust(const std::string& caFile) {
        TransportSettings settings;
        settings.extraCaFile = caFile;
        TransportSettings::Set(settings);
    }
};

TEST_F(TlsSocketTest, VerifiedWithTheExtraCa) {
    Pki pki("IP:127.0.0.1,DNS:localhost");
    TlsServer server(pki);
    Trust(pki.caFile);
    // The server certificate names both the IP address and localhost, so both host forms must pass
    // verification.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto socket = std::make_shared<TlsSocket>(SocketAddress(host, server.GetPort()));
        auto journal = std::make_shared<Journal>();
        socket->SetListener(journal);
        // Send connects on demand, so one Send reports both a connection and a send.
        socket->Send(std::string(host) + "\n");
        EXPECT_EQ(journal->connected, 1) << host;
        EXPECT_EQ(journal->sent, 1) << host;
        socket->Close();
        // The second Close releases nothing more but reports again, so closed reaches 2.
        socket->Close();  // twice: releases once, reports again
        EXPECT_EQ(journal->closed, 2);
    }
    for (int i = 0; i < 200 && server.Received().size() < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.Received(), "127.0.0.1\nlocalhost\n");
}

TEST_F(TlsSocketTest, RefusedForUnknownCaAndForAnotherHost) {
    Pki pki("IP:127.0.0.1");
    // A second, unrelated CA that issues a certificate for the same address; trusting it must not
    // verify the first server.
    Pki other("IP:127.0.0.1");
    // This CA is trusted in its case, but its certificate names only other.test, not 127.0.0.1.
    Pki wrongHost("DNS:other.test");
    TlsServer server(pki);
    TlsServer wrongHostServer(wrongHost);
    struct Case {
        const char* name;
        std::string trusted;
        std::uint16_t port;
    } cases[] = {{"no extra CA", "", server.GetPort()},
                 {"another CA", other.caFile, server.GetPort()},
                 {"certificate of another host", wrongHost.caFile, wrongHostServer.GetPort()}};
    for (const Case& c : cases) {
        Trust(c.trusted);
        auto socket = std::make_shared<TlsSocket>(SocketAddress("127.0.0.1", c.port));
        auto journal = std::make_shared<Journal>();
        socket->SetListener(journal);
        // After a failed Connect, a Send neither connects nor reports; both counters stay 0.
        EXPECT_FALSE(socket->Connect()) << c.name;
        socket->Send("secret line\n");
        EXPECT_EQ(journal->connected, 0) << c.name;
        EXPECT_EQ(journal->sent, 0) << c.name;
    }
    // No handshake completes on either server, and the server never receives the secret line.
    EXPECT_EQ(server.Handshakes(), 0);
    EXPECT_EQ(wrongHostServer.Handshakes(), 0);
    EXPECT_EQ(server.Received(), "");
}

// The port is found by binding and then closing, so nothing listens on it. Send must not throw and
// reports nothing, yet Close still reports once.
TEST(TcpSocketTest, SendToNobodyIsDroppedAndCloseStillReports) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    const std::uint16_t port = probe.local_endpoint().port();
    probe.close();
    auto socket = std::make_shared<TcpSocket>(SocketAddress("127.0.0.1", port));
    auto journal = std::make_shared<Journal>();
    socket->SetListener(journal);
    EXPECT_NO_THROW(socket->Send("line\n"));
    EXPECT_EQ(journal->connected, 0);
    EXPECT_EQ(journal->sent, 0);
    socket->Close();
    EXPECT_EQ(journal->closed, 1);
}

// A peer that makes the blocking socket wait: a full accept queue (the
// connection attempt gets no answer), a peer that never reads (the write
// never ends), a peer that accepts and never speaks TLS (the handshake never
// ends). Each wait ends after its time-out; then sends are dropped at once
// until the hold-off period has passed on the time provider.
struct StallCase {
    const char* name;
    bool tls;
    // Selects the IdleListener's mode; the name and comment give it as a full accept queue.
    bool fullQueue;
    // The write case uses 32 << 20 = 33,554,432 bytes, far more than the socket buffers can hold,
    // so the write stalls.
    std::size_t firstSendSize;
    // Only the write case connects before it stalls, so it reports 1; the other cases report 0.
    int connectedAfterTimeOut;  // OnConnected reports by then
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StallTest : public ::testing::TestWithParam<StallCase> {
protected:
    // Settings are installed before any socket is made: 300 ms connect and I/O time-outs and a
    // 10000 ms hold-off. The destructor clears them.
    StallTest() {
        TransportSettings settings;
        settings.connectTimeoutMilliseconds = kTimeout;
        settings.ioTimeoutMilliseconds = kTimeout;
        settings.holdOffMilliseconds = 10000;
        TransportSettings::Set(settings);
    }
    ~StallTest() override { TransportSettings::Set(std::nullopt); }

    static constexpr std::uint32_t kTimeout = 300;
    // The hold-off is measured on this manual clock, installed for the test's lifetime, so only
    // Advance moves it forward.
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed{&clock};
};

TEST_P(StallTest, WaitIsBoundedAndThenHeldOff) {
    const StallCase& c = GetParam();
    transporttest::IdleListener peer(c.fullQueue);
    const SocketAddress address("127.0.0.1", peer.GetPort());
    std::shared_ptr<TcpSocket> socket =
        c.tls ? std::make_shared<TlsSocket>(address) : std::make_shared<TcpSocket>(address);
    auto journal = std::make_shared<Journal>();
    socket->SetListener(journal);
    const std::string first(c.firstSendSize, 'x');
    // The test treats an empty result as the send still waiting after 3 s, and otherwise compares
    // the elapsed time against the time-out.
    const auto took = transporttest::RunWithin([&] { socket->Send(first); },
                                               std::chrono::seconds(3), [&] { peer.Close(); });
    ASSERT_TRUE(took) << "the send was still waiting after 3 s";
    // The I/O loop's timer may wake a little early.
    EXPECT_GE(*took, std::chrono::milliseconds(kTimeout - 50));
    EXPECT_LT(*took, std::chrono::milliseconds(kTimeout + 1000));
    EXPECT_EQ(journal->sent, 0);
    EXPECT_EQ(journal->connected, c.connectedAfterTimeOut);
    EXPECT_FALSE(socket->IsConnected());

    // Held off: dropped at once, nothing tried.
    const auto begin = std::chrono::steady_clock::now();
    socket->Send("during the hold-off\n");
    // A held-off send must return in under 150 ms, half the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kTimeout / 2));
    EXPECT_EQ(journal->connected, c.connectedAfterTimeOut);

    // After it, the peer is tried again (and makes us wait again).
    clock.Advance(vyx::TimeInterval::FromMilliseconds(10001));
    const auto again = transporttest::RunWithin([&] { socket->Send(first); },
                                                std::chrono::seconds(3), [&] { peer.Close(); });
    ASSERT_TRUE(again);
    EXPECT_GE(*again, std::chrono::milliseconds(kTimeout - 50));
    // The write case connects a second time, giving 2; the others stay at 0.
    EXPECT_EQ(journal->connected, 2 * c.connectedAfterTimeOut);
    EXPECT_EQ(journal->sent, 0);
}

// Four cases: TCP and TLS each against a full accept queue, a TCP write to a peer that never
// reads, and a TLS handshake with a peer that never speaks.
INSTANTIATE_TEST_SUITE_P(
    Peers, StallTest,
    ::testing::Values(StallCase{"TcpConnectToAFullQueue", false, true, 5, 0},
                      StallCase{"TcpWriteToAPeerThatNeverReads", false, false, 32 << 20, 1},
                      StallCase{"TlsHandshakeWithAPeerThatNeverSpeaks", true, false, 5, 0},
                      StallCase{"TlsConnectToAFullQueue", true, true, 5, 0}),
    td::test::NameFromField());

}  // namespace
