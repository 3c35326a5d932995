// The records of every web-service exchange: where a request goes
// (ServiceEndpoint), what requests and responses share (HttpMessage), the
// request with its delivery settings (HttpRequest), the response with its
// status (HttpResponse), and the JSON error body of a failed request
// (ErrorResponse). Plain value types: copies carry every field, the two
// multimaps in their order.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vyx {

struct ServiceEndpoint {
    bool secure = false;  // "https" when set, else "http"
    std::string host;     // host name only
    uint16_t port = 0;    // 0: the scheme's default, not written into the URL

    friend bool operator==(const ServiceEndpoint& a, const ServiceEndpoint& b) {
        return a.secure == b.secure && a.host == b.host && a.port == b.port;
    }
    friend bool operator!=(const ServiceEndpoint& a, const ServiceEndpoint& b) { return !(a == b); }
    // Secure flag (false first), then host bytes, then port.
    friend bool operator<(const ServiceEndpoint& a, const ServiceEndpoint& b);
};

// Orders header names as if ASCII letters were lower case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using HttpHeaders = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using HttpQueryParameters = std::multimap<std::string, std::string>;

class HttpMessage {
public:
    enum Version : int32_t { HTTP_1_0 = 0, HTTP_1_1 = 1 };

    virtual ~HttpMessage() = default;

    HttpHeaders& GetHeaders() { return headers_; }
    const HttpHeaders& GetHeaders() const { return headers_; }
    const std::string& GetBody() const { return body_; }
    std::string& GetBody() { return body_; }
    void SetBody(const std::string& body) { body_ = body; }
    Version GetVersion() const { return version_; }
    void SetVersion(Version version) { version_ = version; }

    // Erases every header of the name (any letter case), then inserts one.
    void ReplaceHeader(const std::string& name, const std::string& value);
    // The first header of the name, or nullptr.
    const std::string* FindHeader(const std::string& name) const;

private:
    HttpHeaders headers_;
    std::string body_;
    Version version_ = HTTP_1_1;
};

class HttpRequest : public HttpMessage {
public:
    enum Method : int32_t { GET = 0, HEAD = 1, POST = 2, PUT = 3, DELETE = 4 };

    Method GetMethod() const { return method_; }
    void SetMethod(Method method) { method_ = method; }
    const std::string& GetPath() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }
    HttpQueryParameters& GetQueryParameters() { return query_; }
    const HttpQueryParameters& GetQueryParameters() const { return query_; }
    // Erases every parameter of exactly this name, then inserts one.
    void ReplaceQueryParameter(const std::string& name, const std::string& value);
    const ServiceEndpoint& GetEndpoint() const { return endpoint_; }
    void SetEndpoint(const ServiceEndpoint& endpoint) { endpoint_ = endpoint; }

    // Policy 1: 3 retries; anything else: none.
    void SetRetryPolicy(int policy) { retries_ = policy == 1 ? 3 : 0; }
    int GetRetries() const { return retries_; }
    int GetTimeout() const { return timeout_; }
    void SetTimeout(int seconds) { timeout_ = seconds; }
    uint32_t GetReceiveSpeedLimit() const { return receiveSpeedLimit_; }
    void SetReceiveSpeedLimit(uint32_t bytesPerSecond) { receiveSpeedLimit_ = bytesPerSecond; }
    bool RequiresAuthentication() const { return requiresAuthentication_; }
    void SetRequiresAuthentication(bool required) { requiresAuthentication_ = required; }

    // After a failed attempt: false when no retry is left; otherwise doubles
    // a non-zero time-out, uses up one retry and returns true.
    bool PrepareResend();

private:
    Method method_ = GET;
    std::string path_;
    HttpQueryParameters query_;
    ServiceEndpoint endpoint_;
    int retries_ = 3;
    int timeout_ = 3;
    uint32_t receiveSpeedLimit_ = 0;
    bool requiresAuthentication_ = true;
};

class HttpResponse : public HttpMessage {
public:
    int GetStatusCode() const { return statusCode_; }
    void SetStatusCode(int code) { statusCode_ = code; }

    bool IsSuccess() const { return statusCode_ >= 200 && statusCode_ <= 299; }
    bool IsRedirection() const { return statusCode_ >= 300 && statusCode_ <= 399; }
    bool IsClientError() const { return statusCode_ >= 400 && statusCode_ <= 499; }
    bool IsServerError() const { return statusCode_ >= 500; }

private:
    int statusCode_ = 0;
};

// Splits one received header line at its first ":": the name is the text
// before it without trailing blanks, the value the text after it without
// leading and trailing blanks (spaces, tabs, CR, LF). False, leaving both
// untouched, for a line without ":" (a status line, the empty line).
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value);

// The JSON error body of a web service: {"error": ..., "error_description": ...}.
class ErrorResponse {
public:
    explicit ErrorResponse(const HttpResponse& response);
    virtual ~ErrorResponse() = default;

    // The error, or "(error name missing)".
    std::string GetError() const;
    // The description, or "(error description missing)".
    std::string GetErrorDescription() const;
    // "Invalid error response: <parse error>" or "<error>: <description>".
    std::string ToString() const;

private:
    std::string error_;
    std::string errorDescription_;
    std::string parseError_;
};

}  // namespace vyx
