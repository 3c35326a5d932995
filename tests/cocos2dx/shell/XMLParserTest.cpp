// The event-style XML reader: the events of well-formed documents, and one
// error event alone for malformed, truncated and empty input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/common/shell/XMLParser.h"

namespace {

using shell::XMLParser;

// parses is the value parse() must return. events is the exact list of lines that record() must
// collect, in order.
struct Case {
    const char* label;
    std::string input;
    bool parses;
    std::vector<std::string> events;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.label;
}

// Records every event as a line of text.
std::vector<std::string> record(XMLParser& parser, const std::string& input, bool& result) {
    std::vector<std::string> events;
    parser.setBeginCallback([&](const shell::XMLParserBeginEvent& e) {
        std::string line = "begin " + e.name;
        for (const auto& [name, value] : e.attributes) line += " " + name + "=" + value;
        events.push_back(line);
    });
    parser.setValueCallback(
        [&](const shell::XMLParserValueEvent& e) { events.push_back("text [" + e.text + "]"); });
    parser.setCDataValueCallback(
        [&](const shell::XMLParserValueEvent& e) { events.push_back("cdata [" + e.text + "]"); });
    parser.setCloseCallback(
        [&](const shell::XMLParserCloseEvent& e) { events.push_back("close " + e.name); });
    parser.setErrorCallback([&](const shell::XMLParserErrorEvent& e) {
        events.push_back("error line " + std::to_string(e.line));
    });
    // parse reads a pointer and a length, not a terminated string.
    result = parser.parse(input.data(), input.size());
    return events;
}

class XMLParserEvents : public ::testing::TestWithParam<Case> {};

TEST_P(XMLParserEvents, GiveTheExpectedEvents) {
    const Case& c = GetParam();
    XMLParser parser;
    bool result = false;
    std::vector<std::string> events = record(parser, c.input, result);
    EXPECT_EQ(result, c.parses);
    EXPECT_EQ(events, c.events);
}

const Case kCases[] = {
    {"Attributes",
     R"(<a x="1" y="two"><b/></a>)",
     true,
     {"begin a x=1 y=two", "begin b", "close b", "close a"}},
    {"NoAttributesGiveAnEmptyMap", "<a></a>", true, {"begin a", "close a"}},
    {"TextKeepsSpacesAndLineBreaks",
     "<a>  two\n lines </a>",
     true,
     {"begin a", "text [  two\n lines ]", "close a"}},
    {"CDataGoesToItsOwnCallable",
     "<a><![CDATA[<raw> & text]]></a>",
     true,
     {"begin a", "cdata [<raw> & text]", "close a"}},
    {"EntitiesAreProcessed", "<a>&lt;&amp;&gt;</a>", true, {"begin a", "text [<&>]", "close a"}},
    {"CommentsAndDeclarationsGiveNothing",
     "<?xml version=\"1.0\"?><!-- c --><a/>",
     true,
     {"begin a", "close a"}},
    {"UnknownNodeIsAnError", "<a><!DOCTYPE x></a>", true, {"begin a", "error line 1", "close a"}},
    {"MismatchedClose", "<a><b></a>", false, {"error line 1"}},
    {"TruncatedDocument", "<strings>\n<string name=\"k\">te", false, {"error line 2"}},
    {"TruncatedTag", "<a x=\"1", false, {"error line 1"}},
    {"EmptyInput", "", false, {"error line 0"}},
    {"TwoRoots", "<a/><b/>", true, {"begin a", "close a", "begin b", "close b"}},
    {"NotXml", "just words", false, {"error line 1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserEvents, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(XMLParserTest, LengthBoundsTheInput) {
    // The text continues past the given length with junk and no terminator.
    const char text[] = {'<', 'a', '/', '>', '<', '!', '!'};
    XMLParser parser;
    bool result = false;
    // record copies only the first four characters.
    std::vector<std::string> events = record(parser, std::string(text, 4), result);
    EXPECT_TRUE(result);
    EXPECT_EQ(events, (std::vector<std::string>{"begin a", "close a"}));
    // Given the raw array with length 4, the parser must stop there and never reach the "<!!"
    // after it.
    EXPECT_TRUE(XMLParser().parse(text, 4));
}

// With no callables set, parse still checks the text: the unclosed "<a>" returns false.
TEST(XMLParserTest, NoCallablesParsesSilently) {
    XMLParser parser;
    std::string text = "<a x=\"1\">t<![CDATA[c]]></a>";
    EXPECT_TRUE(parser.parse(text.data(), text.size()));
    EXPECT_FALSE(parser.parse("<a>", 3));
}

struct User {
    int begins = 0;
    void onBegin(const shell::XMLParserBeginEvent&) { ++begins; }
};

TEST(XMLParserTest, MemberOperationsCanBeBound) {
    User user;
    XMLParser parser;
    // bind joins the object and its member function into one callable, which the parser then calls
    // on each begin.
    parser.setBeginCallback(XMLParser::bind(&user, &User::onBegin));
    std::string text = "<a><b/><c/></a>";
    ASSERT_TRUE(parser.parse(text.data(), text.size()));
    // Each of a, b and c gives one begin event, self-closing elements included.
    EXPECT_EQ(user.begins, 3);
}

}  // namespace
