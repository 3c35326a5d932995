// A loopback HTTPS server for tests of web-service clients: Boost.Beast over
// Asio with OpenSSL, listening on 127.0.0.1 on a free port, answering from
// scripted routes and keeping a record of every request (method, path,
// query, headers, body and the connection it came on). Started by its
// constructor, stopped by Stop or the destructor; every connection has its
// own thread, so a silent route blocks nothing else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
    int status = 200;
    std::string body;
    HeaderList headers;   // Content-Type defaults to application/json
    bool silent = false;  // read the request and never answer
    bool close = false;   // close the connection after answering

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
};

class HttpsTestServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit HttpsTestServer(const TestCertificates& certificates);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    uint16_t GetPort() const { return port_; }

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
};

}  // namespace tdtest
