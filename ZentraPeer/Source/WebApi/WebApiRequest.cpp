/*
 * Builds the request that every web-API call starts from, and runs two byte-by-byte checks: one
 * before text becomes a path segment, one before it goes into a header line.
 */
#include "ZentraPeer/Source/WebApi/WebApiRequest.h"

namespace zentra::common {

vyx::HttpRequest MakeWebApiRequest(vyx::HttpRequest::Method method, const std::string& path,
                                   const vyx::ServiceEndpoint& endpoint) {
    vyx::HttpRequest request;
    request.SetMethod(method);
    request.SetPath(path);
    // HTTP/1.1 is set on every request; callers change only the body, the headers and the
    // authentication flag afterwards.
    request.SetVersion(vyx::HttpMessage::HTTP_1_1);
    request.SetEndpoint(endpoint);
    request.GetHeaders().emplace("Accept", "application/json");
    request.GetHeaders().emplace("Content-Type", "application/json");
    return request;
}

bool IsValidClientIdSegment(const std::string& clientId) {
    // For example, "game-1_A" passes, while "", "a b" and "a.b" fail. Any byte outside the ASCII
    // ranges fails, since it matches none of them.
    if (clientId.empty()) return false;
    for (const char c : clientId) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsValidHeaderValue(const std::string& value) {
    if (value.empty()) return false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab (0x09) fails too. Bytes 0x80 and above pass, because the cast makes them unsigned.
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace zentra::common
