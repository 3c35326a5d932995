/*
 * String helpers: bounded printf-style formatting, case folding, trimming, delimiter tokenising,
 * line flattening, joining and strict decimal parsing. Each is a free function that returns a new
 * string or fills an output parameter.
 */
#include "VyxUtils/Source/base/StringFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace vyx {

void FormatStringV(std::string& output, const char* format, va_list args) {
    char buffer[kMaxFormattedLength + 1];
    // vsnprintf truncates to the buffer and returns the length the whole
    // result would have had; only a negative value is an error.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        output.clear();
        return;
    }
    // A 3,000-character result makes vsnprintf return 3000, which is clamped to
    // kMaxFormattedLength, the number of characters kept before its terminator.
    output.assign(buffer, std::min(static_cast<size_t>(length), kMaxFormattedLength));
}

std::string FormatString(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    FormatStringV(text, format, args);
    va_end(args);
    return text;
}

std::string ToLower(const std::string& text) {
    std::string lowered(text);
    for (char& c : lowered) {
        // The unsigned char cast keeps negative char values out of tolower, where they would be
        // undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered;
}

std::string Trim(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(WHITESPACE_CHARACTERS);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(WHITESPACE_CHARACTERS);
    // For "  ab ", first is 2 and last is 3, giving substr(2, 2) = "ab"; all-whitespace text has
    // already returned empty.
    return text.substr(first, last - first + 1);
}

std::string TrimLeft(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(WHITESPACE_CHARACTERS);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimRight(const std::string& text) {
    const std::string::size_type last = text.find_last_not_of(WHITESPACE_CHARACTERS);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string::size_type NextToken(const std::string& text, std::string& token,
                                 std::string::size_type position, char delimiter) {
    const std::string::size_type found = text.find(delimiter, position);
    if (found == std::string::npos) {
        // The min keeps a position past the end from making substr throw. For "a, b" from position
        // 0, the token is "a" and the next position is 2; from 2, the token is "b" and npos is
        // returned.
        token = Trim(text.substr(std::min(position, text.size())));
        return std::string::npos;
    }
    token = Trim(text.substr(position, found - position));
    return found + 1;
}

std::string Flatten(const std::string& text) {
    std::string flat = Trim(text);
    flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
    // "a\r\nb" becomes "a b": carriage returns are dropped, then each newline becomes one space.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    return flat;
}

const char* GetPlatformName() {
    return "Windows_32bit";
}

std::string JoinScopes(const std::vector<std::string>& scopes) {
    std::string joined;
    for (size_t i = 0; i < scopes.size(); ++i) {
        if (i != 0) {
            joined += ',';
        }
        joined += scopes[i];
    }
    return joined;
}

bool ParseUnsignedDecimal(std::string_view text, std::uint64_t max, std::uint64_t& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars alone would accept a prefix of the text; every character
    // must be a digit, so signs, spaces and other junk are refused up front.
    if (text.empty()) return false;
    // This also refuses a second sign, so "+12" parses as 12, while "++1" fails.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values beyond 64 bits make from_chars report result_out_of_range; on every failure `out` is
    // left unchanged.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
    out = value;
    return true;
}

}  // namespace vyx
