// UTF-8 cuts, the browser's row names, the default lobby name, width
// shortening and the reading of numbers from other players' lobby data.
#include <string>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/online/OnlineText.h"
#include "cocos2dx/common/shell/TextUtils.h"

namespace menus {
namespace {

// "é" is two bytes, "€" three, "😀" four.
TEST(OnlineTextTest, CutsNeverSplitACharacter) {
    // Each case gives a text, a byte limit and the expected prefix; for "abc" then "é" with limit
    // 4, the two-byte "é" starts at byte 3 and would end at byte 5, so the cut falls back to 3
    // bytes.
    const struct {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc\xC3\xA9", 4, "abc"},          // the cut falls inside "é"
        {"abc\xC3\xA9", 5, "abc\xC3\xA9"},  // "é" ends at the cut
        {"ab\xE2\x82\xAC", 4, "ab"},        // inside "€"
        {"a\xF0\x9F\x98\x80z", 4, "a"},     // inside "😀"
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
        {"\x80\x80\x80\x80", 2, "\x80\x80"},  // stray bytes: cut, no overrun
        {"", 3, ""},
    };
    // Streaming the text names the failing case.
    for (const auto& c : cases) EXPECT_EQ(cutUtf8(c.text, c.max), c.expected) << c.text;
}

TEST(OnlineTextTest, DropLastCharacterTakesContinuationsThenTheLead) {
    // Six bytes: "a", the three of "€", the two of "é".
    std::string text = "a\xE2\x82\xAC\xC3\xA9";
    dropLastUtf8Char(text);
    EXPECT_EQ(text, "a\xE2\x82\xAC");
    dropLastUtf8Char(text);
    EXPECT_EQ(text, "a");
    dropLastUtf8Char(text);
    // The fourth call runs on an empty string and must leave it empty.
    dropLastUtf8Char(text);
    EXPECT_EQ(text, "");
}

TEST(OnlineTextTest, BrowserRowNames) {
    EXPECT_EQ(browserRowName(std::string(19, 'n')), std::string(19, 'n')) << "19 bytes shown whole";
    // Twenty bytes become sixteen plus "...", nineteen in all.
    EXPECT_EQ(browserRowName(std::string(20, 'n')), std::string(16, 'n') + "...");
    // 15 bytes, then "é" over bytes 16 and 17: the cut keeps 15 bytes.
    const std::string name = std::string(15, 'x') + "\xC3\xA9" + "yyy";
    // 15 + 2 + 3 = 20 bytes, so the name takes the shortening path.
    ASSERT_EQ(name.size(), 20u);
    EXPECT_EQ(browserRowName(name), std::string(15, 'x') + "...");
}

TEST(OnlineTextTest, DefaultLobbyNameIsCutTo255Bytes) {
    // An empty user name gives an empty lobby name, with no "'s lobby".
    EXPECT_EQ(defaultLobbyName(""), "");
    EXPECT_EQ(defaultLobbyName("Ann"), "Ann's lobby");
    // 253 bytes plus "'s lobby" would be 261; cut to 255, only "'s" is kept.
    const std::string longName = std::string(250, 'a') + "\xE2\x82\xAC";
    const std::string name = defaultLobbyName(longName);
    EXPECT_LE(name.size(), kMaxLobbyNameBytes);
    EXPECT_EQ(name, longName + "'s");
}

TEST(OnlineTextTest, ShorteningByWidthEndsInDotsOnABoundary) {
    // One unit per byte.
    const auto width = [](const std::string& text) { return static_cast<float>(text.size()); };
    EXPECT_EQ(shortenToWidth("short", 10, width), "short");
    EXPECT_EQ(shortenToWidth("abcdefgh\xC3\xA9", 10, width), "abcdefgh\xC3\xA9") << "fits";
    // At width 9, "abcdef..." is the longest prefix with dots that fits: 6 + 3 = 9 units.
    EXPECT_EQ(shortenToWidth("abcdefgh\xC3\xA9", 9, width), "abcdef...");
    // "ab" plus two "é" plus "..." would be 9 units, so only one "é" stays.
    EXPECT_EQ(shortenToWidth("ab\xC3\xA9\xC3\xA9\xC3\xA9", 7, width), "ab\xC3\xA9...");
}

TEST(OnlineTextTest, UpperCasingLeavesMultiByteCharactersWhole) {
    const std::string name = "caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_EQ(shell::toUpperForLanguage(name), "CAF\xC3\xA9 \xE2\x82\xAC");
}

TEST(OnlineTextTest, LobbyNumbersAreRangeChecked) {
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"2", true, 2},
        {"", true, 0},
        {"-1", true, -1},
        {"3", false, 0},
        {"-2", false, 0},
        {"1x", false, 0},
        {" 1", false, 0},
        {"-", false, 0},
        {"+1", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 42 proves that each accepted case, the empty one too, writes its value.
        int value = 42;
        EXPECT_EQ(readLobbyNumber(c.text, -1, 2, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    int value = 0;
    // A null text fails, unlike an empty one, which reads as 0.
    EXPECT_FALSE(readLobbyNumber(nullptr, 0, 2, value));
    EXPECT_TRUE(lobbyStarted("1"));
    EXPECT_FALSE(lobbyStarted("0"));
    EXPECT_FALSE(lobbyStarted(""));
}

}  // namespace
}  // namespace menus
