// Text helpers beside the string tables: upper-casing, the clipboard through
// SDL2, UTF-8 / UTF-16 / wide conversions, and the bounded substitution of
// values into translated texts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace shell {

// Each byte through the C library's upper-casing (the language does not
// change the result).
std::string toUpperForLanguage(const std::string& text);
// Each character through the wide upper-casing.
std::wstring toUpperForLanguageW(const std::wstring& text);

// The clipboard through SDL2 (its video subsystem must be running); false or
// empty when it is not, or the clipboard cannot be had.
bool setClipboardText(const std::wstring& text);
std::wstring getClipboardText();
std::string pasteClipboardUtf8();

// Conversions; an invalid sequence becomes U+FFFD, an empty input gives an
// empty text. Wide texts hold one code point per character.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
std::u16string utf8ToUtf16(const std::string& text);

// Longest formatted text, in bytes, without the terminator.
inline constexpr size_t kFormattedTextLimit = 511;

// One value for a "%s" or "%d" place.
class FormatArg {
public:
    FormatArg(int value) : value_(static_cast<long long>(value)) {}
    FormatArg(long value) : value_(static_cast<long long>(value)) {}
    FormatArg(long long value) : value_(value) {}
    FormatArg(unsigned value) : value_(static_cast<long long>(value)) {}
    FormatArg(const char* value) : value_(std::string(value != nullptr ? value : "")) {}
    FormatArg(std::string value) : value_(std::move(value)) {}
    FormatArg(std::string_view value) : value_(std::string(value)) {}

    std::string text() const;

private:
    std::variant<long long, std::string> value_;
};

// Puts the values, in order, into the "%s" and "%d" places of `text` ("%%" is
// one "%"). The text is never handed to printf: any other "%" sequence and
// places beyond the values stay as written, and surplus values are dropped.
// The result is cut to kFormattedTextLimit bytes on a character boundary.
std::string substituteValues(std::string_view text, std::span<const FormatArg> values);

}  // namespace shell
