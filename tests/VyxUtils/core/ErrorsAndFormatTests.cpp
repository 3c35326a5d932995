/*
 * Checks the vyx error types and the text helpers. Errors must report their most derived name and
 * a printf-formatted message, whether caught through a base interface or copied. ToString joins
 * name, message and details with fixed separators. FormatString and FormatStringV cap output at
 * 2047 characters, return an empty string only when the formatter fails, and replace rather than
 * append. Trim, NextToken, Flatten, ToLower and JoinScopes are pinned by small tables of inputs
 * and outputs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"

namespace {

// An error kind with details, as a derived class may set them.
class DetailedError : public vyx::Error<vyx::IRuntimeError> {
public:
    // Sets message and details through the base's setters, giving an error that carries details,
    // which the built-in kinds below are not given here.
    DetailedError(const std::string& message, const std::string& details) {
        SetMessage(message);
        SetDetails(details);
    }
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

}  // namespace

// ToString(true) appends "; " and the details only when the details are non-empty; an error with
// no message gives the bare name.
TEST(Errors, ToStringWithAndWithoutDetails) {
    const DetailedError withDetails("X", "D");
    EXPECT_EQ(withDetails.ToString(false), "Error: X");
    EXPECT_EQ(withDetails.ToString(true), "Error: X; D");
    const DetailedError noDetails("X", "");
    EXPECT_EQ(noDetails.ToString(true), "Error: X");
    EXPECT_EQ(vyx::RuntimeError("X").ToString(true), "RuntimeError: X");
    EXPECT_EQ(vyx::RuntimeError().ToString(true), "RuntimeError");
}

TEST(Errors, CaughtThroughTheInterfaceReportsTheMostDerivedName) {
    struct Case {
        void (*thrower)();
        const char* name;
    };
    // Each entry throws one kind; catching all of them through IError checks that GetName reports
    // the thrown class rather than the base.
    const Case cases[] = {
        {[] { throw vyx::RuntimeError("m"); }, "RuntimeError"},
        {[] { throw vyx::InvalidArgumentError("m"); }, "InvalidArgumentError"},
        {[] { throw vyx::InvalidStateError("m"); }, "InvalidStateError"},
        {[] { throw vyx::NotImplementedError("m"); }, "NotImplementedError"},
        {[] { throw vyx::UnauthorizedAccessError("m"); }, "UnauthorizedAccessError"},
        {[] { throw vyx::RakPeerError("m"); }, "RakPeerError"},
    };
    for (const Case& c : cases) {
        try {
            c.thrower();
            ADD_FAILURE() << "nothing thrown";
        } catch (const vyx::IError& e) {
            EXPECT_STREQ(e.GetName(), c.name);
            EXPECT_STREQ(e.GetMsg(), "m");
        }
    }
    // InvalidStateError must not match the IRuntimeError handler, so that handler runs only if the
    // hierarchy is wrong.
    try {
        throw vyx::InvalidStateError("Already initialized");
    } catch (const vyx::IRuntimeError&) {
        ADD_FAILURE() << "caught by the wrong kind";
    } catch (const vyx::IInvalidStateError& e) {
        EXPECT_EQ(e.ToString(false), "InvalidStateError: Already initialized");
    }
}

TEST(Errors, PrintfStyleMessageAndCopies) {
    const vyx::RakPeerError e("Startup returned %d", 42);
    EXPECT_STREQ(e.GetMsg(), "Startup returned 42");
    const vyx::RakPeerError copy(e);
    EXPECT_STREQ(copy.GetMsg(), "Startup returned 42");
    // A 5000-character argument comes back as 2047 characters, the same cap FormatString applies.
    const vyx::RuntimeError longOne("%s", Repeat('a', 5000).c_str());
    EXPECT_EQ(std::string(longOne.GetMsg()).size(), 2047u);
}

TEST(FormatString, LengthLimitTable) {
    struct Case {
        size_t produced;
        size_t expected;
    };
    // Lengths around the cap: up to 2047 pass whole, while 2048 and 5000 are cut to their first
    // 2047 characters.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2046, 2046}, Case{2047, 2047},
                          Case{2048, 2047}, Case{5000, 2047}}) {
        const std::string source = Repeat('x', c.produced);
        const std::string text = vyx::FormatString("%s", source.c_str());
        EXPECT_EQ(text.size(), c.expected) << c.produced;
        EXPECT_EQ(text, source.substr(0, c.expected));
    }
    EXPECT_EQ(vyx::FormatString("%d-%s-%.2f", 7, "a", 1.5), "7-a-1.50");
}

TEST(FormatString, OnlyANegativeFormatterResultIsAnError) {
    // A wide character the "C" locale cannot convert makes the formatter fail
    // (negative result): the output is empty. Long output is never an error.
    EXPECT_EQ(vyx::FormatString("abc%ls", L"\u00e9"), "");
    // A width of 5000 makes long output rather than a formatter failure, so the result is cut to
    // 2047 instead of coming back empty.
    EXPECT_EQ(vyx::FormatString("%5000d", 1).size(), 2047u);
}

TEST(FormatString, OutputIsReplacedNotAppended) {
    std::string out = "old";
    // The variadic lambda builds the va_list that FormatStringV takes; the earlier "old" must be
    // gone afterwards.
    auto call = [&out](const char* format, ...) {
        va_list args;
        va_start(args, format);
        vyx::FormatStringV(out, format, args);
        va_end(args);
    };
    call("%d", 5);
    EXPECT_EQ(out, "5");
}

TEST(TextHelpers, TrimFamily) {
    struct Case {
        const char* in;
        const char* trim;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"  \t ", "", "", ""},
        {"", "", "", ""},
        {" \t\n\f\rab c\r\n", "ab c", "ab c\r\n", " \t\n\f\rab c"},
        {"\vab\v", "\vab\v", "\vab\v", "\vab\v"},  // vertical tab is not whitespace
        {"x", "x", "x", "x"},
    };
    // Trim strips both ends, while TrimLeft and TrimRight strip one end each, so "\r\n" stays on
    // the right for TrimLeft.
    for (const Case& c : cases) {
        EXPECT_EQ(vyx::Trim(c.in), c.trim) << c.in;
        EXPECT_EQ(vyx::TrimLeft(c.in), c.left) << c.in;
        EXPECT_EQ(vyx::TrimRight(c.in), c.right) << c.in;
    }
}

TEST(TextHelpers, NextTokenSplitsAndTrims) {
    const std::string text = "a, b,,c";
    std::vector<std::string> tokens;
    std::string token;
    std::string::size_type position = 0;
    // NextToken returns the position after the delimiter, or npos after the last token. The space
    // after a comma is trimmed and ",," yields an empty token, giving a, b, empty, c.
    while (position != std::string::npos) {
        position = vyx::NextToken(text, token, position, ',');
        tokens.push_back(token);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "c"}));

    // A text ending with the delimiter: the last call starts at its length.
    const std::string trailing = "a,";
    // 2 is the length of "a,", so the next call starts at the end and yields an empty token with
    // npos.
    EXPECT_EQ(vyx::NextToken(trailing, token, 0, ','), 2u);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(vyx::NextToken(trailing, token, 2, ','), std::string::npos);
    EXPECT_EQ(token, "");
}

TEST(TextHelpers, FlattenLowerJoinPlatform) {
    // A lone "\r" is dropped, "\n" becomes a space, and the ends are trimmed: "  a\rb\nc \n" gives
    // "ab c" and "\r\n" gives one space.
    EXPECT_EQ(vyx::Flatten("first\r\nsecond"), "first second");
    EXPECT_EQ(vyx::Flatten("  a\rb\nc \n"), "ab c");
    // Only ASCII letters are lowered; the byte 0xC9 is left as it is.
    EXPECT_EQ(vyx::ToLower("MiXeD 123 \xC9"), "mixed 123 \xC9");
    // Scopes are joined with a bare comma, and an empty list gives an empty string.
    EXPECT_EQ(vyx::JoinScopes({}), "");
    EXPECT_EQ(vyx::JoinScopes({"a"}), "a");
    EXPECT_EQ(vyx::JoinScopes({"a", "b", "c"}), "a,b,c");
    EXPECT_STREQ(vyx::GetPlatformName(), "Windows_32bit");
}
