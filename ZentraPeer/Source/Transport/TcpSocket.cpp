/*
 * Implements blocking TCP and TLS client transports, each driving its own io_context on the
 * caller's thread. Send and Receive first make sure a live connection exists and reconnect through
 * ConnectTcp when it does not. ConnectTcp resolves the address, tries each endpoint with a bounded
 * ConnectWithin, and sets no-delay on success. Writes and TLS handshakes run through RunUntilDone,
 * so a stalled peer is cut off after the I/O time-out, and any time-out starts a hold-off during
 * which connecting gives up at once. The process-wide TransportSettings are cached under a mutex.
 */
#include "ZentraPeer/Source/Transport/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingSetups.h"

namespace vyx {

namespace {

struct SettingsStore {
    std::mutex mutex;
    // Empty until Get first reads the environment or Set stores a value; Set(nullopt) makes the
    // next Get read the environment again.
    std::optional<TransportSettings> value;
};

SettingsStore& Store() {
    static SettingsStore store;
    return store;
}

// The blocking transports log to a private console root, never to the
// library's core that the remote log outputs feed.
std::shared_ptr<ILoggerRoot> MakePrivateRoot() {
    return std::make_shared<LoggerRoot>(CreateConsoleLoggingCore(), "", "");
}

}  // namespace

boost::system::error_code ConnectWithin(boost::asio::ip::tcp::socket& socket,
                                        const boost::asio::ip::tcp::endpoint& endpoint,
                                        std::chrono::milliseconds timeout) {
    const int fd = socket.native_handle();
    boost::system::error_code error;
    // In non-blocking mode connect returns EINPROGRESS instead of waiting for kernel retries;
    // blocking mode is restored below on every path past this point.
    socket.non_blocking(true, error);
    if (error) return error;
    int result;
    // A connect interrupted by a signal is retried.
    do {
        result = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    } while (result != 0 && errno == EINTR);
    // A result of 0 means the connection completed at once; any errno other than EINPROGRESS is
    // returned unchanged.
    int socketError = result == 0 ? 0 : errno;
    if (socketError == EINPROGRESS) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Preset so that a poll reaching the deadline (0 ready) or failing with an error other
        // than EINTR reports a time-out.
        socketError = ETIMEDOUT;
        for (;;) {
            // The remainder is recomputed on each pass, so EINTR restarts do not extend the
            // deadline; a negative remainder is clamped to 0, which makes poll check only once.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{fd, POLLOUT, 0};
            const int ready =
                ::poll(&descriptor, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 1) {
                socklen_t length = sizeof socketError;
                // Writability only says the attempt ended; SO_ERROR holds its outcome, for example
                // 0 on success or ECONNREFUSED.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0) {
                    socketError = errno;
                }
            }
            break;
        }
    }
    boost::system::error_code ignored;
    socket.non_blocking(false, ignored);
    if (socketError == 0) return {};
    // ETIMEDOUT in system_category compares equal to boost::asio::error::timed_out, which
    // ConnectTcp relies on to start the hold-off.
    return boost::system::error_code(socketError, boost::system::system_category());
}

TransportSettings TransportSettings::Get() {
    SettingsStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Only extraCaFile comes from the environment; the three time-outs keep their defaults.
    if (!store.value) {
        TransportSettings settings;
        if (const char* file = std::getenv("ZENTRA_EXTRA_CA_FILE")) settings.extraCaFile = file;
        store.value = settings;
    }
    // Returned by value, so a caller keeps a snapshot that a later Set does not change.
    return *store.value;
}

void TransportSettings::Set(std::optional<TransportSettings> settings) {
    SettingsStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.value = std::move(settings);
}

TcpSocket::TcpSocket(const SocketAddress& address)
    : AbstractTransport("TcpSocket", MakePrivateRoot()), address_(address) {}

TcpSocket::~TcpSocket() {
    // Not the virtual Close: a derived part is already gone here.
    TcpSocket::Drop();
}

bool TcpSocket::IsConnected() const {
    return socket_ && socket_->is_open();
}

bool TcpSocket::PeerHasClosed() const {
    char byte;
    // Peeks one byte without blocking or consuming it: data means open, 0 means an orderly close,
    // EAGAIN/EWOULDBLOCK/EINTR mean open but idle, and any other error counts as closed. This
    // requires socket_ to be non-null, so it is called only after IsConnected.
    const ssize_t result =
        ::recv(socket_->native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (result > 0) return false;
    if (result == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

bool TcpSocket::IsHeldOff() const {
    // Zero means never held off; for example, a 10,000 ms hold-off starting at T µs holds until T
    // + 10,000,000.
    return heldOffUntil_ != 0 &&
           TimeProvider::GetInstance()->GetTime().ToMicroseconds() < heldOffUntil_;
}

void TcpSocket::HoldOff(const char* what) {
    const std::uint32_t holdOff = TransportSettings::Get().holdOffMilliseconds;
    logger_.Warning("%s %s timed out; sends are dropped for the next %u ms", what,
                    address_.ToString().c_str(), static_cast<unsigned>(holdOff));
    heldOffUntil_ = TimeProvider::GetInstance()->GetTime().ToMicroseconds() +
                    static_cast<std::uint64_t>(holdOff) * 1000u;
}

bool TcpSocket::RunUntilDone(const bool& done) {
    // After a previous run has returned the context is stopped, and without restart a new run
    // would return immediately.
    io_.restart();
    io_.run_for(std::chrono::milliseconds(TransportSettings::Get().ioTimeoutMilliseconds));
    // `done` is set by the operation's handler and read through the reference.
    if (done) return true;
    // Closing the socket ends the operation with an error; its handler must
    // still run before the buffers it uses go away.
    boost::system::error_code ignored;
    socket_->close(ignored);
    io_.restart();
    // An unbounded run is used because, after the close, the pending operation completes with an
    // error without waiting on the peer.
    io_.run();
    return false;
}

bool TcpSocket::EnsureConnected() {
    if (IsConnected()) {
        // A socket that still looks open is checked for a peer close, so a record is not written
        // into a connection the peer has ended.
        if (!PeerHasClosed()) return true;
        logger_.Info("Connection to %s was closed by the peer; reconnecting",
                     address_.ToString().c_str());
        Drop();
    }
    return Connect();
}

bool TcpSocket::ConnectTcp() {
    namespace ip = boost::asio::ip;
    if (IsHeldOff()) return false;
    boost::system::error_code error;
    ip::tcp::resolver resolver(io_);
    // Resolution happens before the old socket is dropped, so a failed lookup leaves the current
    // socket untouched; TlsSocket's override of Drop is what runs here.
    const auto endpoints =
        resolver.resolve(address_.GetHost(), std::to_string(address_.GetPort()), error);
    if (error) {
        logger_.Warning("Failed to resolve %s: %s", address_.ToString().c_str(),
                        error.message().c_str());
        return false;
    }
    Drop();
    socket_ = std::make_shared<ip::tcp::socket>(io_);
    const int timeout = static_cast<int>(TransportSettings::Get().connectTimeoutMilliseconds);
    bool timedOut = false;
    // Endpoints are tried in resolver order, each on a socket reopened for its protocol (IPv4 or
    // IPv6); the first success returns.
    for (const auto& entry : endpoints) {
        boost::system::error_code ignored;
        socket_->close(ignored);
        socket_->open(entry.endpoint().protocol(), error);
        if (error) continue;
        // A bounded wait, so that an unreachable collector cannot hold the
        // caller for minutes.
        error = ConnectWithin(*socket_, entry.endpoint(), std::chrono::milliseconds(timeout));
        if (!error) {
            socket_->set_option(ip::tcp::no_delay(true), ignored);
            return true;
        }
        if (error == boost::asio::error::timed_out) timedOut = true;
    }
    // The hold-off starts only if some endpoint timed out; refusals alone leave the next send free
    // to retry at once.
    if (timedOut) HoldOff("Connecting to");
    socket_->close(error);
    socket_.reset();
    return false;
}

bool TcpSocket::Connect() {
    // The listener hears OnConnected only after the TCP connect succeeded.
    if (!ConnectTcp()) return false;
    if (auto listener = GetListener()) listener->OnConnected();
    return true;
}

template <class Stream>
void TcpSocket::WriteAll(Stream& stream, const void* data, std::size_t size) {
    boost::system::error_code error;
    bool done = false;
    // The handler captures by reference; this is valid because RunUntilDone lets the handler run
    // before returning on both of its paths.
    boost::asio::async_write(stream, boost::asio::buffer(data, size),
                             [&](const boost::system::error_code& result, std::size_t) {
                                 error = result;
                                 done = true;
                             });
    // On a time-out the connection is dropped and the hold-off starts, so the next sends within
    // that period are dropped without trying.
    if (!RunUntilDone(done)) {
        Drop();
        HoldOff("Sending to");
        return;
    }
    // A write error without a time-out drops the connection but starts no hold-off, so the next
    // send reconnects at once.
    if (error) {
        logger_.Warning("Failed to send to %s: %s", address_.ToString().c_str(),
                        error.message().c_str());
        Drop();
        return;
    }
    if (auto listener = GetListener()) listener->OnDataSent();
}

void TcpSocket::Send(const void* data, std::size_t size) {
    if (!EnsureConnected()) return;
    // socket_ is non-null here because EnsureConnected succeeded.
    WriteAll(*socket_, data, size);
}

bool TcpSocket::Receive() {
    if (!EnsureConnected()) return false;
    boost::system::error_code error;
    // Up to 4096 bytes are reserved, and only the bytes actually read are committed.
    auto space = GetInputBuffer().prepare(4096);
    const std::size_t length = socket_->read_some(space, error);
    // Any error, end of stream included, drops the connection and yields false.
    if (error) {
        Drop();
        return false;
    }
    GetInputBuffer().commit(length);
    if (auto listener = GetListener()) listener->OnDataReceived();
    return true;
}

void TcpSocket::Drop() {
    if (socket_) {
        boost::system::error_code ignored;
        // Shutdown before close; errors are ignored because the socket may already be broken.
        socket_->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket_->close(ignored);
        socket_.reset();
    }
}

void TcpSocket::Close() {
    Drop();
    // OnClosed is reported even when there was no connection to close.
    if (auto listener = GetListener()) listener->OnClosed();
}

TlsSocket::TlsSocket(const SocketAddress& address) : TcpSocket(address) {}

TlsSocket::~TlsSocket() {
    // A non-virtual call, as in the base destructor; the base destructor's later Drop then finds
    // socket_ empty and does nothing.
    TlsSocket::Drop();
}

bool TlsSocket::Connect() {
    namespace ssl = boost::asio::ssl;
    // Clears any old stream and context before new ones are built; the stream refers to *socket_,
    // which ConnectTcp replaces.
    Drop();
    // Before the context is built: loading the CA store is not free.
    if (IsHeldOff()) return false;
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    // Refuses to negotiate anything older than TLS 1.2.
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return false;
    boost::system::error_code error;
    context->set_default_verify_paths(error);
    const TransportSettings settings = TransportSettings::Get();
    if (!settings.extraCaFile.empty()) {
        context->load_verify_file(settings.extraCaFile, error);
        if (error) {
            logger_.Error("Failed to load the extra CA file: %s", error.message().c_str());
            return false;
        }
    }
    // A certificate that fails verification makes the handshake fail; that result is read back
    // below through SSL_get_verify_result.
    context->set_verify_mode(ssl::verify_peer);

    if (!ConnectTcp()) return false;
    // The stream refers to *socket_ and stays local until the handshake succeeds, so failure paths
    // free it on return.
    auto stream = std::make_unique<ssl::stream<boost::asio::ip::tcp::socket&>>(*socket_, *context);
    SSL* session = stream->native_handle();
    const std::string& host = address_.GetHost();
    X509_VERIFY_PARAM* param = SSL_get0_param(session);
    // Whether the host text parses as an IP address decides between IP checking and name checking
    // with SNI.
    boost::asio::ip::make_address(host, error);
    const bool isAddress = !error;
    if (isAddress) {
        // IP literals are checked against the certificate's IP entries and
        // are not sent as SNI.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            // Only the TCP part needs closing: the members stream_ and context_ are still empty,
            // and the local stream and context are freed at return.
            TcpSocket::Drop();
            return false;
        }
    } else {
        // A wildcard must cover a whole left-most label, so "*.example.com" matches
        // "a.example.com" but "a*.example.com" is not honoured.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
            SSL_set_tlsext_host_name(session, host.c_str()) != 1) {
            TcpSocket::Drop();
            return false;
        }
    }
    bool done = false;
    stream->async_handshake(ssl::stream_base::client, [&](const boost::system::error_code& result) {
        error = result;
        done = true;
    });
    if (!RunUntilDone(done)) {
        // The stream refers to the socket, so it is released before the socket is closed.
        stream.reset();
        TcpSocket::Drop();
        HoldOff("The TLS handshake with");
        return false;
    }
    if (error) {
        const long verify = SSL_get_verify_result(session);
        logger_.Warning("TLS handshake with %s failed: %s (verification: %s)",
                        address_.ToString().c_str(), error.message().c_str(),
                        X509_verify_cert_error_string(verify));
        // Empties OpenSSL's per-thread error queue so the next connection does not see stale
        // errors.
        ERR_clear_error();
        stream.reset();
        TcpSocket::Drop();
        return false;
    }
    // The context is kept as long as the stream, since the stream's session uses it.
    context_ = std::move(context);
    stream_ = std::move(stream);
    if (auto listener = GetListener()) listener->OnConnected();
    return true;
}

void TlsSocket::Send(const void* data, std::size_t size) {
    // Reconnects when there is no stream, the socket is closed, or the peer has closed; Connect
    // drops the old state itself.
    if (!(stream_ && IsConnected() && !PeerHasClosed()) && !Connect()) return;
    WriteAll(*stream_, data, size);
}

bool TlsSocket::Receive() {
    // There is no peer-close check here; a closed peer shows up as a read error, which drops the
    // connection.
    if (!(stream_ && IsConnected()) && !Connect()) return false;
    boost::system::error_code error;
    auto space = GetInputBuffer().prepare(4096);
    const std::size_t length = stream_->read_some(space, error);
    if (error) {
        Drop();
        return false;
    }
    GetInputBuffer().commit(length);
    if (auto listener = GetListener()) listener->OnDataReceived();
    return true;
}

void TlsSocket::Drop() {
    if (stream_) {
        // Queues the goodbye without waiting for the peer's: the socket is
        // closed right after.
        SSL_shutdown(stream_->native_handle());
        stream_.reset();
    }
    // The context is released after the stream that uses it, then the TCP socket is closed.
    context_.reset();
    TcpSocket::Drop();
}

void TlsSocket::Close() {
    // OnClosed is reported even when there was no connection to close.
    Drop();
    if (auto listener = GetListener()) listener->OnClosed();
}

}  // namespace vyx
