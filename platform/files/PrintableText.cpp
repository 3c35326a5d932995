/*
 * Copies at most limit bytes, keeping printable ASCII other than the backslash and writing any
 * other byte as \xHH from its two nibbles, so byte 0x1B becomes "\x1b"; "..." marks a cut.
 */
#include "platform/files/PrintableText.h"

namespace files {

std::string printableText(std::string_view bytes, std::size_t limit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string_view shown = bytes.substr(0, limit);
    std::string out;
    out.reserve(shown.size());
    for (const char byte : shown) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += byte;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (shown.size() < bytes.size()) out += "...";
    return out;
}

}  // namespace files
