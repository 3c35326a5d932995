// A loopback HTTPS server for tests of web-service clients: Boost.Beast over
// Asio with OpenSSL, listening on 127.0.0.1 on a free port, answering from
// scripted routes and keeping a record of every request (method, path,
// query, headers, body and the connection it came on). Built without
// certificates it speaks plain HTTP (the far end of a downgrading redirect).
// Started by its constructor, stopped by Stop or the destructor, which also
// ends answers still being streamed; every connection has its own thread, so
// a silent or slow route blocks nothing else.
//
// Besides ordinary answers a route can script hostile ones: a declared
// Content-Length that is not what follows, a body that does not end (or
// ends only after many bytes), a body dribbled out in small chunks, and
// redirects anywhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/https/TestCertificates.h"

namespace tdtest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // as received: "/path?query"
    std::string path;    // without the leading "/" and the query
    std::string query;   // raw, after "?"
    // The query split at "&" and "=", percent-decoded, in order.
    std::vector<std::pair<std::string, std::string>> queryParameters;
    HeaderList headers;  // in order, names as received
    std::string body;
    int connection = 0;  // numbered from 1 in accept order
    int version = 11;    // 10 or 11
    std::chrono::steady_clock::time_point received;

    // The value of the first header of the name (any case), or "".
    std::string Header(const std::string& name) const;
    size_t HeaderCount(const std::string& name) const;
    // The decoded value of the first parameter of the name, or "".
    std::string Query(const std::string& name) const;
    bool HasQuery(const std::string& name) const;
};

struct ScriptedResponse {
    // `streamBytes` value for a body that never ends (until the client goes
    // away or the server stops).
    static constexpr uint64_t kEndless = UINT64_MAX;

    int status = 200;
    std::string body;
    HeaderList headers;   // Content-Type defaults to application/json
    bool silent = false;  // read the request and never answer
    bool close = false;   // close the connection after answering

    // Streamed answers. When any of these is set, the body is followed by
    // `streamBytes` filler bytes ("x"), written in chunks of `chunkBytes`
    // with `chunkDelay` before each chunk, and the connection is closed
    // afterwards. The header carries `declaredLength` as Content-Length when
    // it is set, whatever follows; otherwise no length (the body ends when
    // the connection closes).
    std::optional<uint64_t> declaredLength;
    uint64_t streamBytes = 0;
    size_t chunkBytes = 64 * 1024;
    std::chrono::milliseconds chunkDelay{0};

    static ScriptedResponse Json(int status, std::string body) {
        ScriptedResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static ScriptedResponse Silent() {
        ScriptedResponse r;
        r.silent = true;
        return r;
    }
    // A redirect (301, 302, 303, 307, 308) to any address.
    static ScriptedResponse Redirect(int status, std::string location) {
        ScriptedResponse r;
        r.status = status;
        r.headers.push_back({"Location", std::move(location)});
        return r;
    }
    // A 200 whose body is `bytes` filler bytes, announced with `declared`
    // as its length when that is set.
    static ScriptedResponse Flood(uint64_t bytes, std::optional<uint64_t> declared) {
        ScriptedResponse r;
        r.streamBytes = bytes;
        r.declaredLength = declared;
        return r;
    }
    // A 200 that sends `chunks` chunks of `chunkSize` filler bytes, each
    // after `delay`, with their total as its declared length.
    static ScriptedResponse Slow(uint64_t chunks, size_t chunkSize,
                                 std::chrono::milliseconds delay) {
        ScriptedResponse r;
        r.streamBytes = chunks * chunkSize;
        r.declaredLength = r.streamBytes;
        r.chunkBytes = chunkSize;
        r.chunkDelay = delay;
        return r;
    }
    bool IsStreamed() const {
        return declaredLength.has_value() || streamBytes != 0 || chunkDelay.count() != 0;
    }
};

class HttpsTestServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit HttpsTestServer(const TestCertificates& certificates);
    // A plain HTTP server (no TLS).
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    uint16_t GetPort() const { return port_; }
    // "https://127.0.0.1:<port>/" (or "http://" for a plain server), then `path`.
    std::string Url(const std::string& path) const;
    // Filler bytes written by streamed answers so far.
    uint64_t GetStreamedBytes() const;

    // Answers requests of this method and path (no leading "/") with the
    // handler. A later route for the same method and path replaces it.
    void Route(const std::string& method, const std::string& path, Handler handler);
    // Answers with the responses in turn; the last one repeats.
    void Script(const std::string& method, const std::string& path,
                std::vector<ScriptedResponse> responses);
    // Requests without a route get 404 with a JSON error body.

    std::vector<RecordedRequest> GetRequests() const;
    size_t GetRequestCount() const;
    // Number of TLS connections accepted so far.
    int GetConnectionCount() const;
    // Waits until at least `count` requests have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void ClearRequests();

    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    bool secure_ = true;
};

}  // namespace tdtest
