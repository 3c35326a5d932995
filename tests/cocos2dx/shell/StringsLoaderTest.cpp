// String tables: language choice, fallback to English, missing keys, empty
// texts, and values put into translated texts without printf.
#include <string>

#include <gtest/gtest.h>

#include "cocos2dx/common/shell/StringsLoader.h"
#include "tests/cocos2dx/shell/ShellFixture.h"

namespace {

using shell::StringsLoader;

// The fixture writes an English table with an empty text, a nameless entry, placeholders, printf
// conversions and a 600-character text. It also writes a Japanese and a Polish table, and a French
// one cut off inside an element so that the XML reader refuses it.
class StringsLoaderTest : public shelltest::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        write("translations/tarvek_strings_en.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<strings>\n"
              "  <string name=\"title\">Tarvek</string>\n"
              "  <string name=\"empty\"></string>\n"
              "  <string name=\"after_empty\">Next</string>\n"
              "  <string>no name</string>\n"
              "  <string name=\"score\">Score %d by %s (100%%)</string>\n"
              "  <string name=\"hostile\">%n%n%s%x%p %d</string>\n"
              "  <string name=\"long\">" +
                  std::string(600, 'x') + " %s</string>\n</strings>\n");
        write("translations/tarvek_strings_jp.xml",
              "<strings><string name=\"title\">\xe3\x82\xbf</string></strings>");
        write("translations/tarvek_strings_pl.xml",
              "<strings><string name=\"title\">Polski</string></strings>");
        // This cut-off file gives the parse failure behind the BrokenFileFallsBackToEnglish case.
        write("translations/tarvek_strings_fr.xml", "<strings><string name=\"title\">Tr");
        // bold_ keeps the last value passed to the bold switch, as 1 or 0. It stays -1 if the
        // loader never calls the switch, so a case can tell "off" from "never set".
        loader_.setBoldTextSwitch([this](bool on) { bold_ = on ? 1 : 0; });
    }

    StringsLoader loader_{&files_};
    int bold_ = -1;
};

// The English table has seven string elements, but the nameless one gets no key, which leaves six.
// The empty text still takes its key, and the text after it keeps its own value.
TEST_F(StringsLoaderTest, EmptyTextKeepsTheFollowingKeysInPlace) {
    loader_.loadLanguage(1);
    EXPECT_EQ(loader_.getString("title"), "Tarvek");
    EXPECT_EQ(loader_.getString("empty"), "");
    EXPECT_EQ(loader_.getString("after_empty"), "Next");
    EXPECT_EQ(loader_.size(), 6u);
}

// A missing key returns the key itself, both plain and formatted. Each lookup prints the message
// once, so two lookups give two lines.
TEST_F(StringsLoaderTest, MissingKeyGivesTheKeyAndTheMessage) {
    loader_.loadLanguage(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(loader_.getString("nope"), "nope");
    EXPECT_EQ(loader_.getFormattedString("nope", 3), "nope");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key not in map.\nKey not in map.\n");
}

TEST_F(StringsLoaderTest, ValuesGoIntoTheirPlacesWithoutPrintf) {
    loader_.loadLanguage(1);
    // Values fill %d and %s in order, and %% becomes a single %.
    EXPECT_EQ(loader_.getFormattedString("score", 1200, "P1"), "Score 1200 by P1 (100%)");
    // printf conversions in a translation stay text; nothing is read or
    // written through them.
    EXPECT_EQ(loader_.getFormattedString("hostile", "a", 5), "%n%na%x%p 5");
    // With no values, each placeholder stays as written, while %% still collapses.
    EXPECT_EQ(loader_.getFormattedString("score"), "Score %d by %s (100%)");
    // The text is 600 x's, then " %s". The result is cut at kFormattedTextLimit, and it is all
    // x's, so the cut falls inside the x's and "tail" never appears.
    std::string cut = loader_.getFormattedString("long", "tail");
    EXPECT_EQ(cut.size(), shell::kFormattedTextLimit);
    EXPECT_EQ(cut, std::string(shell::kFormattedTextLimit, 'x'));
}

// stored is written to the settings before init. expected is checked both as the current language
// and as the value init writes back under "language".
struct LanguageCase {
    const char* label;
    int stored;          // "language" before init, -1 for none
    int systemLanguage;  // the engine's numbering
    int expected;
    const char* title;
    int bold;
};

// Makes gtest print only the label when a case fails, not the raw title bytes.
void PrintTo(const LanguageCase& c, std::ostream* out) {
    *out << c.label;
}

class StringsLanguageTest : public StringsLoaderTest,
                            public ::testing::WithParamInterface<LanguageCase> {};

// init takes the stored language if there is one, otherwise it maps the system language. It loads
// that table, falls back to id 1 when the table can't be used, and stores the id it ended with.
TEST_P(StringsLanguageTest, InitChoosesAndLoads) {
    const LanguageCase& c = GetParam();
    if (c.stored >= 0) settings_.setIntegerForKey("language", c.stored);
    loader_.setSystemLanguageSource([&] { return c.systemLanguage; });
    loader_.init();
    EXPECT_EQ(loader_.currentLanguage(), c.expected);
    EXPECT_EQ(settings_.getIntegerForKey("language", -1), c.expected);
    EXPECT_EQ(loader_.getString("title"), c.title);
    EXPECT_EQ(bold_, c.bold);
}

// In JapaneseSystemFirstStart nothing is stored, so engine value 8 maps to 3, the Japanese table
// loads, and bold turns on. In StoredPolish the stored 9 wins over system 8. Ids 5 and 12 have no
// usable table, and neither does 2, whose file is broken, so all three end on 1.
const LanguageCase kLanguages[] = {
    {"JapaneseSystemFirstStart", -1, 8, 3, "\xe3\x82\xbf", 1},
    {"StoredPolish", 9, 8, 9, "Polski", 0},
    {"UnknownSystemLanguageIsEnglish", -1, 42, 1, "Tarvek", 0},
    {"MissingFileFallsBackToEnglish", 5, 0, 1, "Tarvek", 0},
    {"BrokenFileFallsBackToEnglish", 2, 0, 1, "Tarvek", 0},
    {"OutOfRangeIdIsEnglish", 12, 0, 1, "Tarvek", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StringsLanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.label); });

// Engine values 0, 9 and 11 all map to stored id 1. Because the map is not one-to-one, a stored id
// can't be turned back into a single engine value.
TEST(LanguageMapTest, EngineLanguagesMapToStoredIds) {
    const int engine[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const int stored[] = {1, 4, 2, 6, 5, 7, 10, 11, 3, 1, 8, 1};
    for (size_t i = 0; i < std::size(engine); ++i) {
        EXPECT_EQ(StringsLoader::languageForSystem(engine[i]), stored[i]) << engine[i];
    }
}

}  // namespace
