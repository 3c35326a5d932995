#include "tests/support/https/HttpsTestServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <list>
#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <sys/socket.h>

namespace tdtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Lowercases each character as unsigned char before comparing, so header names match in any case;
// strings of different length never match.
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Turns each % followed by two hex digits into that byte and copies everything else unchanged, so
// a malformed escape such as "%zz" stays literal; "+" is not turned into a space.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Searches in received order, so with duplicated headers the first one wins; HeaderCount tells how
// many there are.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (EqualNoCase(n, name)) return v;
    }
    return std::string();
}

size_t RecordedRequest::HeaderCount(const std::string& name) const {
    return static_cast<size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return EqualNoCase(h.first, name); }));
}

// Unlike headers, parameter names match case-sensitively against the decoded names.
std::string RecordedRequest::Query(const std::string& name) const {
    for (const auto& [n, v] : queryParameters) {
        if (n == name) return v;
    }
    return std::string();
}

// Tells a parameter present with an empty value apart from an absent one, which Query cannot do
// since both give "".
bool RecordedRequest::HasQuery(const std::string& name) const {
    return std::any_of(queryParameters.begin(), queryParameters.end(),
                       [&](const auto& p) { return p.first == name; });
}

// Holds all server state behind the public class; its threads capture this, so it stays at one
// address, owned through the unique_ptr, until Stop has joined them.
class HttpsTestServer::Impl {
public:
    // Without certificates the server speaks plain HTTP.
    explicit Impl(const TestCertificates* certificates)
        : secure_(certificates != nullptr), ssl_(asio::ssl::context::tls_server), acceptor_(io_) {
        // Only TLS 1.2 and later are allowed, and the certificate chain and key are loaded from
        // PEM text in memory.
        if (secure_) {
            ssl_.set_options(asio::ssl::context::default_workarounds |
                             asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                             asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            ssl_.use_certificate_chain(asio::buffer(certificates->serverCertificatePem));
            ssl_.use_private_key(asio::buffer(certificates->serverKeyPem), asio::ssl::context::pem);
        }
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port = acceptor_.local_endpoint().port();
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    }

    ~Impl() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) return;
            // Shutting the sockets down rather than closing them makes the blocked accept and any
            // blocked read or write in a session fail, while the descriptors stay valid for the
            // threads that own them.
            stopped_ = true;
            ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
            for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
        }
        // Wakes streamed answers that are waiting between chunks.
        stopCondition_.notify_all();
        if (acceptThread_.joinable()) acceptThread_.join();
        // Sessions are moved out and joined without the lock, because each session locks the mutex
        // as it ends. The accept thread is joined first, so no session can be added after the
        // swap.
        std::list<std::thread> sessions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sessions.swap(sessions_);
        }
        for (std::thread& t : sessions) t.join();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    }

    void AcceptLoop() {
        for (;;) {
            boost::system::error_code error;
            tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            // The flag is checked under the lock, so no session is added once Stop has set it; the
            // socket just accepted is closed when it goes out of scope.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) return;
            if (error) continue;
            // Disables Nagle's algorithm so small streamed chunks go out at once; a failure here
            // is ignored.
            socket.set_option(tcp::no_delay(true), error);
            // Ids start at 1 and follow accept order; connections whose handshake later fails are
            // counted too.
            const int id = ++connections_;
            // Registered so Stop can shut this connection down.
            openSockets_.insert(socket.native_handle());
            sessions_.emplace_back(
                [this, s = std::move(socket), id]() mutable { Session(std::move(s), id); });
        }
    }

    void Session(tcp::socket socket, int id) {
        // Read before the socket is moved into the TLS stream, so the descriptor can still be
        // removed from openSockets_ at the end.
        const int fd = socket.native_handle();
        // Read and write errors, a failed handshake and the shutdowns done by Stop all surface as
        // exceptions and end the session quietly.
        try {
            if (secure_) {
                beast::ssl_stream<tcp::socket> stream(std::move(socket), ssl_);
                stream.handshake(asio::ssl::stream_base::server);
                Serve(stream, id);
                boost::system::error_code ignored;
                stream.shutdown(ignored);
            } else {
                Serve(socket, id);
                boost::system::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_both, ignored);
            }
        } catch (const std::exception&) {
            // The client went away or the server stopped.
        }
        // Runs after the stream or socket has gone out of scope, so Stop stops tracking this
        // descriptor.
        std::lock_guard<std::mutex> lock(mutex_);
        openSockets_.erase(fd);
    }

    template <class Stream>
    void Serve(Stream& stream, int id) {
        // The buffer lives across requests because one read may take bytes of the next pipelined
        // request.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            http::read(stream, buffer, request);
            // The handler runs before the request is logged, so WaitFor returns only after the
            // handler for that request has run.
            RecordedRequest record = Record(request, id);
            ScriptedResponse scripted = Answer(record);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(std::move(record));
            }
            requestArrived_.notify_all();
            // A silent answer goes straight back to reading, so the client waits until it gives up
            // or Stop shuts the socket down.
            if (scripted.silent) continue;
            // Streamed answers always close the connection, so the session ends after one.
            if (scripted.IsStreamed()) {
                WriteStreamed(stream, scripted);
                return;
            }
            http::response<http::string_body> response(static_cast<http::status>(scripted.status),
                                                       request.version());
            bool hasType = false;
            for (const auto& [name, value] : scripted.headers) {
                response.insert(name, value);
                hasType = hasType || EqualNoCase(name, "Content-Type");
            }
            // Content-Type defaults to JSON unless a scripted header sets it, matched in any case.
            if (!hasType) response.set(http::field::content_type, "application/json");
            response.body() = scripted.body;
            // prepare_payload sets Content-Length from the body. The connection stays open only
            // when the request allows it (HTTP/1.1 by default, HTTP/1.0 only with keep-alive) and
            // the script does not ask to close.
            response.keep_alive(request.keep_alive() && !scripted.close);
            response.prepare_payload();
            http::write(stream, response);
            if (!response.keep_alive()) return;
        }
    }

    // Writes the head and the body by hand, so that the declared length need
    // not match, then streams the filler; returns when it is all written,
    // throws when the client has gone, and stops early when the server stops.
    template <class Stream>
    void WriteStreamed(Stream& stream, const ScriptedResponse& scripted) {
        // The status line always says HTTP/1.1, whatever the request version, and uses the
        // standard reason phrase for the status.
        std::string head =
            "HTTP/1.1 " + std::to_string(scripted.status) + " " +
            std::string(http::obsolete_reason(static_cast<http::status>(scripted.status))) + "\r\n";
        bool hasType = false;
        for (const auto& [name, value] : scripted.headers) {
            head += name + ": " + value + "\r\n";
            hasType = hasType || EqualNoCase(name, "Content-Type");
        }
        if (!hasType) head += "Content-Type: application/json\r\n";
        // Without a declared length no Content-Length is sent, so the body ends only when the
        // connection closes, as Connection: close announces.
        if (scripted.declaredLength) {
            head += "Content-Length: " + std::to_string(*scripted.declaredLength) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        asio::write(stream, asio::buffer(head));
        if (!scripted.body.empty()) asio::write(stream, asio::buffer(scripted.body));
        // A chunk size of 0 is raised to 1 so the loop still makes progress.
        const std::string chunk(std::max<size_t>(scripted.chunkBytes, 1), 'x');
        uint64_t left = scripted.streamBytes;
        while (left > 0) {
            // With a delay, the wait is cut short and the method returns when Stop sets the flag.
            // Example: Slow(3, 10, 50ms) three times waits 50 ms and writes 10 bytes, 30 bytes in
            // all.
            if (scripted.chunkDelay.count() > 0) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (stopCondition_.wait_for(lock, scripted.chunkDelay,
                                            [this] { return stopped_; })) {
                    return;
                }
            } else if (Stopped()) {
                return;
            }
            // The last chunk is cut to what is left: 100 bytes in 64-byte chunks go out as 64 and
            // then 36.
            const size_t count = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            asio::write(stream, asio::buffer(chunk.data(), count));
            streamed_.fetch_add(count, std::memory_order_relaxed);
            // kEndless is never decremented, so such a body runs until a write throws or the
            // server stops.
            if (left != ScriptedResponse::kEndless) left -= count;
        }
    }

    bool Stopped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

    // Splits the target at the first "?": "/a/b?x=1&y" gives path "a/b", query "x=1&y" and the
    // parameters (x, 1) and (y, "").
    RecordedRequest Record(const http::request<http::string_body>& request, int id) {
        RecordedRequest r;
        r.method = std::string(request.method_string());
        r.target = std::string(request.target());
        r.version = request.version();
        const size_t question = r.target.find('?');
        r.path = r.target.substr(0, question);
        if (!r.path.empty() && r.path[0] == '/') r.path.erase(0, 1);
        if (question != std::string::npos) {
            r.query = r.target.substr(question + 1);
            size_t start = 0;
            // The loop runs while start <= size, so an empty query after "?" or a trailing "&"
            // yields a parameter with an empty name and value.
            while (start <= r.query.size()) {
                size_t end = r.query.find('&', start);
                if (end == std::string::npos) end = r.query.size();
                const std::string item = r.query.substr(start, end - start);
                const size_t equals = item.find('=');
                if (equals == std::string::npos) {
                    r.queryParameters.emplace_back(PercentDecode(item), "");
                } else {
                    r.queryParameters.emplace_back(PercentDecode(item.substr(0, equals)),
                                                   PercentDecode(item.substr(equals + 1)));
                }
                start = end + 1;
            }
        }
        // Headers keep their received order and name spelling, duplicates included.
        for (const auto& field : request) {
            r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        r.body = request.body();
        r.connection = id;
        r.received = std::chrono::steady_clock::now();
        return r;
    }

    // The handler is copied under the lock and called without it, because handlers may register
    // routes (Route takes the same non-recursive mutex) and may take a long time.
    ScriptedResponse Answer(const RecordedRequest& record) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = routes_.find({record.method, record.path});
            if (it != routes_.end()) handler = it->second;
        }
        if (!handler) {
            // Requests without a route still get logged by Serve.
            return ScriptedResponse::Json(
                404, R"({"error":"not_found","error_description":"no route"})");
        }
        return handler(record);
    }

    void Route(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later route for the same method and path replaces the earlier one.
        routes_[{method, path}] = std::move(handler);
    }

    std::vector<RecordedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    size_t RequestCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }

    int ConnectionCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

    // Returns false if the timeout passes first. The predicate covers spurious wakeups and
    // requests already logged before the call.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

    uint16_t port = 0;
    // Counts filler bytes from all streamed answers without the lock, so only the running total is
    // meaningful.
    std::atomic<uint64_t> streamed_{0};

private:
    const bool secure_;
    asio::io_context io_;
    asio::ssl::context ssl_;
    tcp::acceptor acceptor_;
    std::thread acceptThread_;
    // Guards stopped_, connections_, openSockets_, sessions_, routes_ and requests_; mutable so
    // const readers can lock it.
    mutable std::mutex mutex_;
    // Notified after each logged request; WaitFor waits on it.
    mutable std::condition_variable requestArrived_;
    // Notified by Stop to cut chunk delays short.
    std::condition_variable stopCondition_;
    bool stopped_ = false;
    int connections_ = 0;
    std::set<int> openSockets_;
    std::list<std::thread> sessions_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> requests_;
};

// Leaves secure_ at its default of true; port_ is copied once, after Impl has bound its socket.
HttpsTestServer::HttpsTestServer(const TestCertificates& certificates)
    : impl_(std::make_unique<Impl>(&certificates)), port_(impl_->port) {}

HttpsTestServer::HttpsTestServer()
    : impl_(std::make_unique<Impl>(nullptr)), port_(impl_->port), secure_(false) {}

std::string HttpsTestServer::Url(const std::string& path) const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" +
           path;
}

uint64_t HttpsTestServer::GetStreamedBytes() const {
    return impl_->streamed_.load(std::memory_order_relaxed);
}

HttpsTestServer::~HttpsTestServer() {
    Stop();
}

void HttpsTestServer::Route(const std::string& method, const std::string& path, Handler handler) {
    impl_->Route(method, path, std::move(handler));
}

// The list and its cursor live in shared state so the handler stays copyable, with all copies
// advancing one cursor, and the mutex serializes concurrent sessions. With [A, B] the requests get
// A, B, B, B and so on; an empty list answers 500 with "{}".
void HttpsTestServer::Script(const std::string& method, const std::string& path,
                             std::vector<ScriptedResponse> responses) {
    auto state = std::make_shared<std::pair<std::mutex, std::vector<ScriptedResponse>>>();
    state->second = std::move(responses);
    auto next = std::make_shared<size_t>(0);
    impl_->Route(method, path, [state, next](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(state->first);
        const std::vector<ScriptedResponse>& list = state->second;
        if (list.empty()) return ScriptedResponse::Json(500, "{}");
        const size_t index = std::min(*next, list.size() - 1);
        ++*next;
        return list[index];
    });
}

std::vector<RecordedRequest> HttpsTestServer::GetRequests() const {
    return impl_->Requests();
}
size_t HttpsTestServer::GetRequestCount() const {
    return impl_->RequestCount();
}
int HttpsTestServer::GetConnectionCount() const {
    return impl_->ConnectionCount();
}

bool HttpsTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return impl_->WaitFor(count, timeout);
}

void HttpsTestServer::ClearRequests() {
    impl_->Clear();
}

void HttpsTestServer::Stop() {
    if (impl_) impl_->Stop();
}

}  // namespace tdtest
