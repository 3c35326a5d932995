/*
 * Byte-level text helpers for the online screens. The cut helpers classify bytes as UTF-8 lead or
 * continuation bytes so that a cut always lands between characters, and the name helpers build on
 * cutUtf8. readLobbyNumber checks text read from lobby data before using it as an int. No state is
 * shared, and only dropLastUtf8Char changes its argument.
 */
#include "cocos2dx/common/menus/online/OnlineText.h"

#include <cstdio>

namespace menus {

namespace {

bool isContinuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Bytes that a character led by `lead` takes (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    // A lead byte below 0xC0 is ASCII or a stray continuation byte, and it counts as one byte.
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// Example: "aé" is 61 C3 A9 and maxBytes is 2. end=2 and text[2]=A9 is a continuation byte, so
// lead backs up to 1. The sequence there is 2 bytes long and 1+2 > 2, so end becomes 1 and the
// result is "a".
std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // text[end] is in range because size > maxBytes. If text[end] is a lead byte, lead stays at
    // end and the cut is unchanged.
    std::size_t end = maxBytes;
    // Back up to the lead byte of the character that the cut falls in...
    std::size_t lead = end;
    while (lead > 0 && isContinuation(static_cast<unsigned char>(text[lead]))) --lead;
    // ...and keep that character only when it ends before the cut.
    if (lead + sequenceLength(static_cast<unsigned char>(text[lead])) > end) end = lead;
    return std::string(text.substr(0, end));
}

void dropLastUtf8Char(std::string& text) {
    // If the text holds only continuation bytes, this loop empties it and the following pop is
    // skipped.
    while (!text.empty() && isContinuation(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (!text.empty()) text.pop_back();
}

std::string browserRowName(const std::string& name) {
    // A name of exactly 19 bytes is kept whole. A 20-byte name becomes at most 16 bytes plus
    // "...", so it is at most 19 bytes.
    if (name.size() <= kBrowserNameLimit) return name;
    return cutUtf8(name, kBrowserNameKept) + "...";
}

std::string defaultLobbyName(const std::string& userName) {
    if (userName.empty()) return {};
    // The cut is made after the suffix is added, so a very long user name loses the suffix, or
    // part of it.
    return cutUtf8(userName + "'s lobby", kMaxLobbyNameBytes);
}

// A name that already fits comes back unchanged, with no "...". Each pass drops one character and
// measures kept+"..." again. If every character is dropped, the result is "..." alone.
std::string shortenToWidth(const std::string& name, float limit,
                           const std::function<float(const std::string&)>& width) {
    std::string shown = name;
    std::string kept = name;
    while (!kept.empty() && width(shown) > limit) {
        dropLastUtf8Char(kept);
        shown = kept + "...";
    }
    return shown;
}

// Rejects "-", "+5", " 5" and "5x". The check against 1000000 stops long digit strings before they
// can overflow. Example: "-3" with min 0 reads as -3 and is rejected, and out is left unchanged.
bool readLobbyNumber(const char* text, int min, int max, int& out) {
    if (text == nullptr) return false;
    if (*text == '\0') {
        out = 0;
        return min <= 0 && 0 <= max;
    }
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p == '\0') return false;
    long long value = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > 1000000) return false;
    }
    if (negative) value = -value;
    if (value < min || value > max) return false;
    out = static_cast<int>(value);
    return true;
}

bool lobbyStarted(const char* start) {
    // Only the first character is checked, so "10" also counts as started. Null counts as not
    // started.
    return start != nullptr && start[0] == '1';
}

}  // namespace menus
