/*
 * Converts between UTF-8, UTF-16 and wide text through one encoder (appendUtf8) and one strict
 * decoder (nextCodePoint), each of which turns bad input into U+FFFD. The clipboard calls go
 * through SDL2 only once its video subsystem is running. substituteValues walks a translated text,
 * copies it byte by byte and puts the FormatArg values into "%s" and "%d" places, then cuts the
 * result on a character boundary.
 */
#include "cocos2dx/common/shell/TextUtils.h"

#include <cctype>
#include <cwctype>

#include <SDL.h>

namespace shell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    // Code points past U+10FFFF and lone surrogates are written as U+FFFD (EF BF BD), so the
    // output is always valid UTF-8.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example, U+00E9: 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the code point at `at`, advancing it; invalid, overlong, surrogate
// and cut sequences give U+FFFD for their first byte.
char32_t nextCodePoint(std::string_view text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Leads 0x80 to 0xC1 get length 0: these are continuation bytes and the two leads that could
    // only start an overlong 2-byte form.
    int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4) length = 0;
    // Only the lead byte is consumed. The continuation bytes that follow then fail one by one, so
    // a cut "\xE2\x82" at the end becomes two U+FFFD.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    // Keeps the lead's payload bits. For example, a 3-byte lead is masked with 0xFF >> 4 = 0x0F.
    char32_t c = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, the overlong E0 80 80 decodes to 0, below the 3-byte minimum 0x800, and is
    // replaced.
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += length;
    return c;
}

}  // namespace

std::string toUpperForLanguage(const std::string& text) {
    std::string out = text;
    // Works one byte at a time, so a multi-byte UTF-8 character is never upper-cased as a whole.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::wstring toUpperForLanguageW(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

bool setClipboardText(const std::wstring& text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // SDL_SetClipboardText returns 0 on success.
    return SDL_SetClipboardText(wideToUtf8(text).c_str()) == 0;
}

std::wstring getClipboardText() {
    return utf8ToWide(pasteClipboardUtf8());
}

std::string pasteClipboardUtf8() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() != SDL_TRUE) return {};
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string out = text;
    // SDL owns the returned buffer; it is freed only after the text has been copied.
    SDL_free(text);
    return out;
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) appendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring utf8ToWide(const std::string& text) {
    std::wstring out;
    for (size_t at = 0; at < text.size();) out += static_cast<wchar_t>(nextCodePoint(text, at));
    return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is combined. Lone halves go to appendUtf8
        // and become U+FFFD. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        char32_t c = nextCodePoint(text, at);
        // For example, U+1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 &
        // 0x3FF = 0x200 gives DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string FormatArg::text() const {
    // Numbers are written in decimal. "%s" and "%d" both take either kind of value.
    if (const long long* number = std::get_if<long long>(&value_)) return std::to_string(*number);
    return std::get<std::string>(value_);
}

std::string substituteValues(std::string_view text, std::span<const FormatArg> values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            char kind = text[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Once the values run out, further "%s" or "%d" are copied as written. A "%" as the
            // last byte is also copied.
            if ((kind == 's' || kind == 'd') && next < values.size()) {
                out += values[next++].text();
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    if (out.size() > kFormattedTextLimit) {
        size_t cut = kFormattedTextLimit;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace shell
