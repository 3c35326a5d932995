// Text helpers shared by the peer library: bounded printf-style formatting,
// lower-casing, trimming, splitting and flattening of byte strings.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "VyxUtils/Source/base/Errors.h"  // VYX_PRINTF_FORMAT

namespace vyx {

// The whitespace set of the text helpers (vertical tab is not whitespace).
inline const std::string WHITESPACE_CHARACTERS = " \t\n\f\r";

// The longest text the formatters produce; longer results are cut.
constexpr size_t kMaxFormattedLength = 2047;

// printf-style formatting into a new text of at most 2,047 characters.
std::string FormatString(const char* format, ...) VYX_PRINTF_FORMAT(1, 2);
// Replaces `output` with the formatted text (at most 2,047 characters); a
// format error leaves it empty.
void FormatStringV(std::string& output, const char* format, va_list args);

std::string ToLower(const std::string& text);
// Whitespace is exactly " \t\n\f\r" (vertical tab is not whitespace).
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);

// Puts the trimmed text from `position` up to the next `delimiter` into
// `token` and returns the position after the delimiter, or std::string::npos
// when the text ends without one.
std::string::size_type NextToken(const std::string& text, std::string& token,
                                 std::string::size_type position, char delimiter);

// Trimmed, carriage returns removed, line feeds replaced by one space.
std::string Flatten(const std::string& text);

const char* GetPlatformName();

// Reads the whole text as an unsigned decimal number: an optional "+", then
// one or more digits and nothing else. False (and `out` unchanged) for any
// other text or for a value above `max`.
bool ParseUnsignedDecimal(std::string_view text, std::uint64_t max, std::uint64_t& out);

// The texts separated by "," (empty list: empty text).
std::string JoinScopes(const std::vector<std::string>& scopes);

}  // namespace vyx
