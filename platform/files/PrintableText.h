// Bytes from outside the game (a damaged file, a parser's message quoting
// one, a name read from a store file) made safe for the terminal and the
// log: printable ASCII stays as it is, every other byte, and the backslash,
// becomes "\xHH", so no escape sequence or control character of the input
// reaches a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// The printable form of `bytes`; past `limit` input bytes it is cut and
// ends in "...".
std::string printableText(std::string_view bytes, std::size_t limit = std::string_view::npos);

}  // namespace files
