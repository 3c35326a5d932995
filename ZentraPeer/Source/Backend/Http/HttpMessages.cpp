#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"

#include <algorithm>
#include <tuple>

#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace vyx {

namespace {

unsigned char Lower(unsigned char c) {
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
    if (timeout_ > 0) timeout_ *= 2;
    --retries_;
    return true;
}

ErrorResponse::ErrorResponse(const HttpResponse& response) {
    JsonDocument document(response.GetBody());
    JsonObject root;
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
