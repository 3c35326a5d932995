// The printable form of outside bytes: nothing but printable ASCII reaches
// the terminal or the log.
#include <string>

#include <gtest/gtest.h>

#include "platform/files/PrintableText.h"

namespace {

struct PrintableCase {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::string expected;
};

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, KeepsPrintableAsciiAndWritesEveryOtherByteInHex) {
    const PrintableCase& c = GetParam();
    const std::string shown = files::printableText(c.bytes, c.limit);
    EXPECT_EQ(shown, c.expected);
    for (const char byte : shown) {
        const auto u = static_cast<unsigned char>(byte);
        EXPECT_TRUE(u >= 0x20 && u < 0x7F) << "byte " << static_cast<int>(u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTextTest,
    ::testing::Values(
        PrintableCase{"plain", "line 3: <settings>", std::string::npos, "line 3: <settings>"},
        // A colour escape sequence and a bell: the terminal gets their hex.
        PrintableCase{"escape_sequence", "\x1b[31mred\a", std::string::npos, "\\x1b[31mred\\x07"},
        // The backslash itself is written in hex, so "\x41" in the input
        // cannot pass for an escaped byte.
        PrintableCase{"backslash", "a\\x41", std::string::npos, "a\\x5cx41"},
        PrintableCase{"utf8_and_nul", std::string("\xc2\xa0\0z", 4), std::string::npos,
                      "\\xc2\\xa0\\x00z"},
        PrintableCase{"delete", "\x7f", std::string::npos, "\\x7f"},
        PrintableCase{"cut_at_the_limit", "abcdef", 4, "abcd..."},
        PrintableCase{"exactly_the_limit", "abcd", 4, "abcd"},
        PrintableCase{"empty", "", std::string::npos, ""}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
