/*
 * Implements ordering, header and query edits, resend bookkeeping, header-line splitting and
 * error-body reading for HTTP messages. Header names compare through CaseInsensitiveLess, so
 * header edits and lookups ignore ASCII letter case, while query parameter names match exactly.
 */
#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

#include <algorithm>
#include <tuple>

#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace vyx {

namespace {

unsigned char Lower(unsigned char c) {
    // Only ASCII A to Z are folded; bytes above 127 stay as they are, so non-ASCII names compare
    // by their raw bytes.
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

bool operator<(const ServiceEndpoint& a, const ServiceEndpoint& b) {
    return std::tie(a.secure, a.host, a.port) < std::tie(b.secure, b.host, b.port);
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return Lower(static_cast<unsigned char>(x)) < Lower(static_cast<unsigned char>(y));
    });
}

void HttpMessage::ReplaceHeader(const std::string& name, const std::string& value) {
    // The comparator makes erase remove "content-type" and "Content-Type" alike; the new entry
    // keeps the caller's spelling.
    headers_.erase(name);
    headers_.emplace(name, value);
}

const std::string* HttpMessage::FindHeader(const std::string& name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? nullptr : &it->second;
}

void HttpRequest::ReplaceQueryParameter(const std::string& name, const std::string& value) {
    query_.erase(name);
    query_.emplace(name, value);
}

bool HttpRequest::PrepareResend() {
    if (retries_ == 0) return false;
    // With the defaults of 3 retries and a 3-second time-out, successive resends get 6, 12 and 24
    // seconds, then false; a zero time-out stays zero.
    if (timeout_ > 0) timeout_ *= 2;
    --retries_;
    return true;
}

bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    const char* blanks = " \t\r\n";
    // For "Host : a.b\r\n" the name stops before the blank ahead of the colon and the value is
    // "a.b"; a colon at position 0 gives an empty name.
    const size_t nameEnd = line.find_last_not_of(blanks, colon == 0 ? 0 : colon - 1);
    name = colon == 0 || nameEnd == std::string::npos ? std::string() : line.substr(0, nameEnd + 1);
    const size_t valueStart = line.find_first_not_of(blanks, colon + 1);
    if (valueStart == std::string::npos) {
        value.clear();
    } else {
        const size_t valueEnd = line.find_last_not_of(blanks);
        value = line.substr(valueStart, valueEnd - valueStart + 1);
    }
    return true;
}

ErrorResponse::ErrorResponse(const HttpResponse& response) {
    JsonDocument document(response.GetBody());
    JsonObject root;
    // A body that is not JSON, or whose root is not an object, keeps the document's message, which
    // ToString then reports.
    if (!document.GetRoot(root)) {
        parseError_ = document.GetError();
        return;
    }
    // A member that is missing or not a string leaves its field empty.
    root.GetField("error", error_, false);
    root.GetField("error_description", errorDescription_, false);
}

std::string ErrorResponse::GetError() const {
    return error_.empty() ? "(error name missing)" : error_;
}

std::string ErrorResponse::GetErrorDescription() const {
    return errorDescription_.empty() ? "(error description missing)" : errorDescription_;
}

std::string ErrorResponse::ToString() const {
    if (!parseError_.empty()) return "Invalid error response: " + parseError_;
    return GetError() + ": " + GetErrorDescription();
}

}  // namespace vyx
