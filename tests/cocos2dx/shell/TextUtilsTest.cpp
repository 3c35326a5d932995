// Text utilities: conversions between UTF-8, UTF-16 and wide texts,
// upper-casing, value substitution and the SDL2 clipboard.
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/common/shell/TextUtils.h"

namespace {

// back equals utf8 for valid input. For invalid input it holds the replacement characters that the
// conversion put in.
struct Utf8Case {
    const char* label;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // UTF-8 after a round trip through UTF-16
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
    *out << c.label;
}

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, ToUtf16AndBack) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(shell::utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(shell::utf16ToUtf8(shell::utf8ToUtf16(c.utf8)), c.back);
    // The wide-string path must give the same UTF-8 as the UTF-16 path, invalid input included.
    EXPECT_EQ(shell::wideToUtf8(shell::utf8ToWide(c.utf8)), c.back);
}

// Each invalid byte becomes one U+FFFD. The lone continuation byte gives one, the overlong form
// two, the sequence cut after two of its three bytes two, and the encoded surrogate three.
const Utf8Case kUtf8[] = {
    {"Empty", "", u"", ""},
    {"Ascii", "Player 1", u"Player 1", "Player 1"},
    {"TwoAndThreeBytes", "\xc3\xa9\xe3\x82\xbf", u"\u00e9\u30bf", "\xc3\xa9\xe3\x82\xbf"},
    {"SurrogatePair", "\xf0\x9f\x8e\xae", u"\xd83c\xdfae", "\xf0\x9f\x8e\xae"},
    {"LoneContinuationByte", "a\x80z", u"a\ufffdz", "a\xef\xbf\xbdz"},
    {"OverlongSlash", "\xc0\xaf", u"\ufffd\ufffd", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"CutSequence", "ab\xe3\x82", u"ab\ufffd\ufffd", "ab\xef\xbf\xbd\xef\xbf\xbd"},
    {"EncodedSurrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd",
     "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Conversion, ::testing::ValuesIn(kUtf8),
                         [](const auto& info) { return std::string(info.param.label); });

// A high surrogate with no low half after it turns into one U+FFFD.
TEST(TextUtilsTest, LoneUtf16SurrogateBecomesReplacement) {
    EXPECT_EQ(shell::utf16ToUtf8(u"a\xd800"), "a\xef\xbf\xbd");
}

TEST(TextUtilsTest, UpperCasing) {
    EXPECT_EQ(shell::toUpperForLanguage("select mode 2"), "SELECT MODE 2");
    EXPECT_EQ(shell::toUpperForLanguageW(L"abc"), L"ABC");
}

TEST(TextUtilsTest, SubstitutionIsBoundedOnACharacterBoundary) {
    // 510 ASCII bytes, then a two-byte character that would end at 512.
    std::string text = std::string(510, 'a') + "\xc3\xa9%s";
    const shell::FormatArg values[] = {shell::FormatArg("tail")};
    std::string out = shell::substituteValues(text, values);
    // 510 plus 2 reaches 512, so the two-byte character is dropped whole rather than split, and
    // the %s after it is never reached.
    EXPECT_EQ(out, std::string(510, 'a'));
    // %d takes the only value, "tail", and %% becomes %. With no values left, %s stays as text,
    // and the unknown %q is kept as well.
    EXPECT_EQ(shell::substituteValues("%d%%%s%q", values), "tail%%s%q");
}

// The clipboard call fails before SDL video starts. The dummy driver lets it work with no display,
// and once video stops, pasting gives an empty text.
TEST(TextUtilsTest, ClipboardThroughSdl) {
    EXPECT_FALSE(shell::setClipboardText(L"before video"));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_TRUE(shell::setClipboardText(L"Lobby \u00e9\U0001F3AE"));
    EXPECT_EQ(shell::getClipboardText(), L"Lobby \u00e9\U0001F3AE");
    EXPECT_EQ(shell::pasteClipboardUtf8(), "Lobby \xc3\xa9\xf0\x9f\x8e\xae");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(shell::pasteClipboardUtf8(), "");
}

}  // namespace
