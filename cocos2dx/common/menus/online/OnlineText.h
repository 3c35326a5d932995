// Text and number helpers shared by the online screens: UTF-8 cuts that never
// split a character, the default lobby name, and the range-checked reading of
// numbers that other players wrote into a lobby.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace menus {

// The longest lobby name kept (bytes).
inline constexpr std::size_t kMaxLobbyNameBytes = 255;
// Names longer than this many bytes are shortened in the lobby browser...
inline constexpr std::size_t kBrowserNameLimit = 19;
// ...to this many bytes followed by "...".
inline constexpr std::size_t kBrowserNameKept = 16;

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a
// character boundary (continuation bytes 0x80 to 0xBF never start it).
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

// Removes the last UTF-8 character: the trailing continuation bytes, then
// the byte that leads them. Nothing when empty.
void dropLastUtf8Char(std::string& text);

// The lobby browser's row name: a name longer than 19 bytes becomes its
// first 16 bytes, cut back to a character boundary, followed by "...".
std::string browserRowName(const std::string& name);

// "<user>'s lobby", at most 255 bytes cut at a character boundary; empty
// when the user name is empty.
std::string defaultLobbyName(const std::string& userName);

// Shortens `name` to fit `limit` units of `width` (measured on the shown
// text): while too wide, drop the last character and show the rest followed
// by "...". The text to show.
std::string shortenToWidth(const std::string& name, float limit,
                           const std::function<float(const std::string&)>& width);

// A decimal number written by another player: the whole text must be an
// optional '-' and digits, and the value within [min, max]. A missing key
// (empty text) reads as 0, as the C library's conversion would.
bool readLobbyNumber(const char* text, int min, int max, int& out);

// Whether a lobby's "start" data says the game has started.
bool lobbyStarted(const char* start);

}  // namespace menus
