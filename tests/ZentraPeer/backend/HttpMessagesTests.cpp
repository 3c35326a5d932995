// HTTP records: defaults, PrepareResend, header and query ordering, status
// predicates, copies, the error body, and the pure helpers of the client
// (URL building, escaping, header-line splitting, redaction), the shared
// random generator and the common context's client factory.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "ZentraPeer/Source/Backend/RandomGenerator.h"
#include "tests/support/CaseNames.h"

namespace {

using vyx::ErrorResponse;
using vyx::HttpClient;
using vyx::HttpRequest;
using vyx::HttpResponse;

// Pins what a fresh request starts with: three retries, a timeout of 3, no receive speed limit,
// authentication required, an endpoint equal to a default ServiceEndpoint (not secure, empty host,
// port zero), and no headers or query parameters.
TEST(HttpRequestTest, Defaults) {
    HttpRequest request;
    EXPECT_EQ(request.GetRetries(), 3);
    EXPECT_EQ(request.GetTimeout(), 3);
    EXPECT_EQ(request.GetReceiveSpeedLimit(), 0u);
    EXPECT_TRUE(request.RequiresAuthentication());
    EXPECT_EQ(request.GetEndpoint(), vyx::ServiceEndpoint());
    EXPECT_FALSE(request.GetEndpoint().secure);
    EXPECT_TRUE(request.GetEndpoint().host.empty());
    EXPECT_EQ(request.GetEndpoint().port, 0);
    EXPECT_TRUE(request.GetHeaders().empty());
    EXPECT_TRUE(request.GetQueryParameters().empty());
}

// Each successful PrepareResend spends one retry and doubles the timeout, so from the defaults the
// timeout runs 3→6→12→24 over three calls. The fourth call finds no retries left, returns false
// and leaves the timeout at 24.
TEST(HttpRequestTest, PrepareResendDoubles3To24ThenStops) {
    HttpRequest request;
    std::vector<int> timeouts;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(request.PrepareResend());
        timeouts.push_back(request.GetTimeout());
    }
    EXPECT_EQ(timeouts, (std::vector<int>{6, 12, 24}));
    EXPECT_FALSE(request.PrepareResend());
    EXPECT_EQ(request.GetRetries(), 0);
    EXPECT_EQ(request.GetTimeout(), 24);

    // A zero timeout stays zero when doubled (0 × 2 = 0), yet the resend still spends a retry,
    // taking three down to two.
    HttpRequest unlimited;
    unlimited.SetTimeout(0);
    EXPECT_TRUE(unlimited.PrepareResend());
    EXPECT_EQ(unlimited.GetTimeout(), 0);
    EXPECT_EQ(unlimited.GetRetries(), 2);

    // As the expectations show, SetRetryPolicy(2) leaves no retries, so the first PrepareResend
    // already fails, while SetRetryPolicy(1) restores the default of three.
    HttpRequest policy;
    policy.SetRetryPolicy(2);
    EXPECT_EQ(policy.GetRetries(), 0);
    EXPECT_FALSE(policy.PrepareResend());
    policy.SetRetryPolicy(1);
    EXPECT_EQ(policy.GetRetries(), 3);
}

// Header names compare without regard to case. Erasing "content-type" removes "Content-Type", and
// entries added as "X-A" and "x-a" fall under one key with both values kept in the order they were
// added.
TEST(HttpRequestTest, HeadersIgnoreCaseAndKeepInsertionOrder) {
    HttpRequest request;
    request.GetHeaders().emplace("Content-Type", "application/json");
    request.GetHeaders().erase("content-type");
    EXPECT_TRUE(request.GetHeaders().empty());
    request.GetHeaders().emplace("X-A", "1");
    request.GetHeaders().emplace("x-a", "2");
    auto range = request.GetHeaders().equal_range("X-A");
    std::vector<std::string> values;
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
    // ReplaceHeader, given yet another spelling, collapses both earlier entries into one holding
    // the new value, so count reports one and FindHeader points at "3".
    request.ReplaceHeader("X-a", "3");
    EXPECT_EQ(request.GetHeaders().count("x-A"), 1u);
    EXPECT_EQ(*request.FindHeader("X-A"), "3");
}

// Query names sort by byte value, not case-insensitively: 'A' (0x41) comes before 'a' (0x61) and
// 'b', giving "Aab" whatever the insertion order.
TEST(HttpRequestTest, QueryInByteOrder) {
    HttpRequest request;
    request.GetQueryParameters().emplace("b", "1");
    request.GetQueryParameters().emplace("a", "2");
    request.GetQueryParameters().emplace("A", "3");
    std::string order;
    for (const auto& [name, value] : request.GetQueryParameters()) order += name;
    EXPECT_EQ(order, "Aab");
}

// A copy must carry every field that was set. Later edits on the copy (an extra header, a cleared
// query, a spent retry) must leave the original with one header, one query parameter and three
// retries, so changes to a copy never reach its source.
TEST(HttpRequestTest, CopiesAreIndependent) {
    HttpRequest request;
    request.SetMethod(HttpRequest::POST);
    request.SetPath("lobbies");
    request.SetEndpoint({true, "h", 8443});
    request.GetHeaders().emplace("A", "1");
    request.GetQueryParameters().emplace("q", "v");
    request.SetTimeout(7);
    request.SetRequiresAuthentication(false);
    HttpRequest copy = request;
    EXPECT_EQ(copy.GetHeaders(), request.GetHeaders());
    EXPECT_EQ(copy.GetQueryParameters(), request.GetQueryParameters());
    EXPECT_EQ(copy.GetEndpoint(), request.GetEndpoint());
    EXPECT_EQ(copy.GetTimeout(), 7);
    EXPECT_FALSE(copy.RequiresAuthentication());
    copy.GetHeaders().emplace("B", "2");
    copy.GetQueryParameters().clear();
    copy.PrepareResend();
    EXPECT_EQ(request.GetHeaders().size(), 1u);
    EXPECT_EQ(request.GetQueryParameters().size(), 1u);
    EXPECT_EQ(request.GetRetries(), 3);
}

// Each row gives a status code and the predicates expected for it. The rows probe both edges of
// the 2xx range (199, 200, 299) and the first redirection code, and show that 600 still counts as
// a server error while a negative code matches none.
TEST(HttpResponseTest, StatusPredicates) {
    struct Case {
        int status;
        bool success, redirection, client, server;
    };
    for (const Case& c :
         {Case{199, false, false, false, false}, Case{200, true, false, false, false},
          Case{299, true, false, false, false}, Case{300, false, true, false, false},
          Case{404, false, false, true, false}, Case{500, false, false, false, true},
          Case{600, false, false, false, true}, Case{-1, false, false, false, false}}) {
        HttpResponse response;
        response.SetStatusCode(c.status);
        // Streaming the status into each expectation names the failing row in gtest output.
        EXPECT_EQ(response.IsSuccess(), c.success) << c.status;
        EXPECT_EQ(response.IsRedirection(), c.redirection) << c.status;
        EXPECT_EQ(response.IsClientError(), c.client) << c.status;
        EXPECT_EQ(response.IsServerError(), c.server) << c.status;
    }
}

// One row of the error-body table: the test name, the raw response body, and the text
// ErrorResponse::ToString must produce from it.
struct ErrorCase {
    std::string name;
    std::string body;
    std::string text;
};

// Prints at most the first 60 bytes of the body, adding an ellipsis when cut, so the 2002-byte
// nesting row keeps gtest output short.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.body.substr(0, 60) << (c.body.size() > 60 ? "..." : "");
}

class ErrorResponseTest : public ::testing::TestWithParam<ErrorCase> {};

// The ErrorResponse is built from a response holding only the row's body, so ToString sees nothing
// but that JSON text.
TEST_P(ErrorResponseTest, ToString) {
    HttpResponse response;
    response.SetBody(GetParam().body);
    EXPECT_EQ(ErrorResponse(response).ToString(), GetParam().text);
}

// Rows cover a complete error, a missing description, a non-string error name, an empty body, and
// non-object roots. The last row nests 1001 arrays, deeper than the reader accepts, and is
// reported as invalid JSON rather than parsed. The lambda names each test after the row's name
// field.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorResponseTest,
    ::testing::Values(ErrorCase{"both", R"({"error":"a","error_description":"b"})", "a: b"},
                      ErrorCase{"no_description", R"({"error":"a"})",
                                "a: (error description missing)"},
                      ErrorCase{"error_number", R"({"error":5,"error_description":"b"})",
                                "(error name missing): b"},
                      ErrorCase{"empty", "", "Invalid error response: Invalid JSON"},
                      ErrorCase{"array", "[]",
                                "Invalid error response: The root of parsed JSON is not an object"},
                      ErrorCase{"null", "null",
                                "Invalid error response: The root of parsed JSON is not an object"},
                      ErrorCase{"nested_too_deep", std::string(1001, '[') + std::string(1001, ']'),
                                "Invalid error response: Invalid JSON"}),
    [](const auto& info) { return info.param.name; });

// BuildUrl writes a "_vyx_request_id" query parameter into the request itself, so the test reads
// the id back from the request to build the expected URL. The id must be non-empty lowercase hex
// with no leading zero, unless it is the single digit "0". Port zero gives a URL with no port
// part.
TEST(HttpClientUrl, SchemeHostPortPathAndRequestId) {
    HttpRequest request;
    request.SetEndpoint({true, "api.example", 0});
    request.SetPath("lobbies");
    const std::string url = HttpClient::BuildUrl(request);
    const std::string first = request.GetQueryParameters().find("_vyx_request_id")->second;
    EXPECT_EQ(url, "https://api.example/lobbies?_vyx_request_id=" + first);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(first.size() == 1 || first[0] != '0');

    // A second build replaces the id instead of adding another. The query comes out in the map's
    // byte order: "1" (0x31), "A" (0x41), "_vyx_request_id" ('_' 0x5F), then "b". An empty value
    // yields a bare name with no '=', space and '&' become %20 and %26, and the unreserved "~-._"
    // pass through.
    request.SetEndpoint({false, "h", 8443});
    request.GetQueryParameters().emplace("b", "x y&z");
    request.GetQueryParameters().emplace("A", "");
    request.GetQueryParameters().emplace("1", "v~-._");
    const std::string url2 = HttpClient::BuildUrl(request);
    const std::string second = request.GetQueryParameters().find("_vyx_request_id")->second;
    EXPECT_EQ(request.GetQueryParameters().count("_vyx_request_id"), 1u);
    EXPECT_NE(first, second) << "every attempt draws a new identifier";
    EXPECT_EQ(url2, "http://h:8443/lobbies?1=v~-._&A&_vyx_request_id=" + second + "&b=x%20y%26z");
}

// Letters, digits and "-._~" are kept. Every other byte, including NUL, space, '+', '/' and the
// high byte 0xE9, becomes '%' plus two uppercase hex digits. The explicit length 5 keeps the
// leading NUL, at which a plain C string would end.
TEST(HttpClientUrl, EscapeEveryReservedByte) {
    EXPECT_EQ(HttpClient::Escape("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(HttpClient::Escape(std::string("\0 +/\xe9", 5)), "%00%20%2B%2F%E9");
}

// One row for ParseHeaderLine: the raw line, whether it should split, and the expected name and
// value.
struct HeaderLineCase {
    std::string line;
    bool parsed;
    std::string name;
    std::string value;
};

// PrintToString quotes the line and escapes its CR and LF, so each row prints on one line in gtest
// output.
void PrintTo(const HeaderLineCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.line);
}

class HeaderLineTest : public ::testing::TestWithParam<HeaderLineCase> {};

// Name and value start as "n" and "v". Only a parsed line has its outputs checked, so what a
// refused line leaves in them is not pinned.
TEST_P(HeaderLineTest, Splits) {
    std::string name = "n";
    std::string value = "v";
    EXPECT_EQ(HttpClient::ParseHeaderLine(GetParam().line, name, value), GetParam().parsed);
    if (GetParam().parsed) {
        EXPECT_EQ(name, GetParam().name);
        EXPECT_EQ(value, GetParam().value);
    }
}

// Rows show that the space after the colon is optional and a bare LF ending is accepted. Spaces
// and tabs around the value are trimmed while inner ones stay, and an empty value is valid. Only
// the first colon splits, so the URL keeps its own colons. A status line and a blank line are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLineTest,
    ::testing::Values(HeaderLineCase{"Content-Length: 12\r\n", true, "Content-Length", "12"},
                      HeaderLineCase{"Content-Length:12\r\n", true, "Content-Length", "12"},
                      HeaderLineCase{"Content-Length: 12\n", true, "Content-Length", "12"},
                      HeaderLineCase{"X:  a b \t\r\n", true, "X", "a b"},
                      HeaderLineCase{"Empty:\r\n", true, "Empty", ""},
                      HeaderLineCase{"Location: http://h:1/p\r\n", true, "Location",
                                     "http://h:1/p"},
                      HeaderLineCase{"HTTP/1.1 200 OK\r\n", false, "", ""},
                      HeaderLineCase{"\r\n", false, "", ""}),
    [](const ::testing::TestParamInfo<HeaderLineCase>& info) {
        // Each name is the row index followed by a name that caseName derives from the line.
        return "Line" + std::to_string(info.index) + "_" + td::test::caseName(info.param.line);
    });

// One row for the body-size setting: the test name, the raw text the lookup returns for
// ZENTRA_HTTP_MAX_BODY_BYTES (nullopt when unset), and the maxBodyBytes expected after FromLookup.
struct SettingCase {
    std::string name;
    std::optional<std::string> value;
    uint64_t maxBodyBytes;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << (c.value ? "\"" + *c.value + "\"" : std::string("unset"));
}

class BodyLimitSettingTest : public ::testing::TestWithParam<SettingCase> {};

// FromLookup is fed a lambda instead of real environment reads. It answers the CA file name and
// the row's body limit, and nullopt for any other name. The CA file check shows an unrelated
// setting is read in the same pass.
TEST_P(BodyLimitSettingTest, ReadOrDefault) {
    const vyx::HttpClientSettings settings = vyx::HttpClientSettings::FromLookup(
        [](const std::string& name) -> std::optional<std::string> {
            if (name == "ZENTRA_EXTRA_CA_FILE") return std::string("/tmp/ca.pem");
            if (name == "ZENTRA_HTTP_MAX_BODY_BYTES") return GetParam().value;
            return std::nullopt;
        });
    EXPECT_EQ(settings.maxBodyBytes, GetParam().maxBodyBytes);
    EXPECT_EQ(settings.extraCaFile, "/tmp/ca.pem");
}

// 16 MiB, that is 16 × 1024 × 1024 = 16777216 bytes, the value expected whenever the setting is
// absent or refused.
constexpr uint64_t kDefaultBody = 16 * 1024 * 1024;

// Accepted values are plain decimal digits from 1024 up to 1073741824 (1 GiB) inclusive. A value
// just outside that range falls back to kDefaultBody rather than being clamped, as do zero, empty
// text, a sign, a unit suffix, a leading space, and a number too long for 64 bits.
INSTANTIATE_TEST_SUITE_P(Table, BodyLimitSettingTest,
                         ::testing::Values(SettingCase{"unset", std::nullopt, kDefaultBody},
                                           SettingCase{"one_MiB", "1048576", 1048576},
                                           SettingCase{"smallest", "1024", 1024},
                                           SettingCase{"largest", "1073741824", 1073741824},
                                           SettingCase{"too_small", "1023", kDefaultBody},
                                           SettingCase{"too_large", "1073741825", kDefaultBody},
                                           SettingCase{"huge", "99999999999999999999999",
                                                       kDefaultBody},
                                           SettingCase{"zero", "0", kDefaultBody},
                                           SettingCase{"empty", "", kDefaultBody},
                                           SettingCase{"negative", "-5", kDefaultBody},
                                           SettingCase{"unit", "16M", kDefaultBody},
                                           SettingCase{"blank", " 2048", kDefaultBody}),
                         td::test::NameFromField());

// In a URL, the values of client_secret, password and username become "(redacted)", while
// client_id, grant_type and the request id stay readable. A URL without a query comes back
// unchanged.
TEST(HttpClientRedaction, SecretsLeaveNoTrace) {
    EXPECT_EQ(
        HttpClient::RedactUrl("https://h/token?client_id=game&client_secret=s3cr3t&grant_type="
                              "password&password=pw&username=ann&_vyx_request_id=1f"),
        "https://h/token?client_id=game&client_secret=(redacted)&grant_type=password&"
        "password=(redacted)&username=(redacted)&_vyx_request_id=1f");
    EXPECT_EQ(HttpClient::RedactUrl("https://h/lobbies"), "https://h/lobbies");
    // One buffer holds a request line, headers and a full response. Redaction must hide query
    // secrets on the request line, the authorization header value even in lower case, and token
    // values in the JSON body, even when a value contains an escaped quote.
    const std::string traffic =
        "GET /token?refresh_token=RT1&steam_ticket=%00%01 HTTP/1.1\r\n"
        "Host: h\r\nauthorization: Bearer AT1\r\nAccept: application/json\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n"
        "{\"access_token\" : \"AT\\\"2\",\"refresh_token\":\"RT2\",\"expires_in\":3600}";
    const std::string redacted = HttpClient::RedactTraffic(traffic);
    // Every secret must vanish, yet the request line, the header name, the expires_in member and
    // the unrelated headers must survive. Redaction therefore replaces values rather than blanking
    // whole lines.
    for (const char* secret : {"RT1", "%00%01", "AT1", "AT\\\"2", "RT2"}) {
        EXPECT_EQ(redacted.find(secret), std::string::npos) << secret << "\n" << redacted;
    }
    EXPECT_NE(
        redacted.find("GET /token?refresh_token=(redacted)&steam_ticket=(redacted) HTTP/1.1\r\n"),
        std::string::npos)
        << redacted;
    EXPECT_NE(redacted.find("authorization: (redacted)\r\n"), std::string::npos);
    EXPECT_NE(redacted.find("\"expires_in\":3600"), std::string::npos);
    EXPECT_NE(redacted.find("Accept: application/json\r\n"), std::string::npos);
}

// Logged traffic may be cut anywhere; a secret at the cut is still hidden.
TEST(HttpClientRedaction, TextCutInsideASecret) {
    // Each row holds logged text cut off inside a secret, the secret that must not appear, and a
    // prefix that must survive.
    const struct {
        std::string text;
        std::string secret;
        std::string kept;
    } cases[] = {
        {"GET /token?client_id=a&password=PW-SEC", "PW-SEC", "GET /token?client_id=a&password="},
        {"HTTP/1.1 200 OK\r\n\r\n{\"refresh_token\":\"RT-SEC", "RT-SEC", "{\"refresh_token\":\""},
        {"GET / HTTP/1.1\r\nAuthorization: Bearer AT-SEC", "AT-SEC", "GET / HTTP/1.1\r\n"},
    };
    // Each text ends right after the start of a secret (a query value, a JSON string value, a
    // header value), so the redactor must hide everything up to the end of the text when no
    // terminator follows.
    for (const auto& c : cases) {
        const std::string redacted = HttpClient::RedactTraffic(c.text);
        EXPECT_EQ(redacted.find(c.secret), std::string::npos) << redacted;
        EXPECT_NE(redacted.find(c.kept), std::string::npos) << redacted;
    }
    // A body line with a question mark is not taken for a request line.
    EXPECT_EQ(HttpClient::RedactTraffic("{\"q\":\"why? password=x\"}\n"),
              "{\"q\":\"why? password=x\"}\n");
}

}  // namespace

namespace {

// Seeding the shared generator and a boost mt19937 with 689 must give identical draws when both
// use uniform_int_distribution in the same interleaving: a 64-bit draw over [0, UINT64_MAX - 1],
// then a 32-bit draw over [3, 9], 100 times over. This pins both the engine and the distribution.
TEST(RandomGeneratorTest, SeededDrawsFollowMt19937AndStayInRange) {
    zentra::common::RandomGenerator::Seed(689u);
    boost::random::mt19937 reference(689u);
    for (int i = 0; i < 100; ++i) {
        // The distributions are rebuilt each round, so the engine is the only state carried
        // between draws.
        boost::random::uniform_int_distribution<uint64_t> d64(0, UINT64_MAX - 1);
        EXPECT_EQ(zentra::common::RandomGenerator::Draw64(0, UINT64_MAX - 1), d64(reference));
        boost::random::uniform_int_distribution<uint32_t> d32(3, 9);
        EXPECT_EQ(zentra::common::RandomGenerator::Draw(3, 9), d32(reference));
    }
    // Draws from two threads at once are serialised: no value is lost or torn.
    std::vector<uint32_t> a(5000);
    std::vector<uint32_t> b(5000);
    // The second thread and the main thread draw at the same time over the same bounds. Every
    // value must still land in the inclusive range [10, 20].
    std::thread other([&] {
        for (auto& v : a) v = zentra::common::RandomGenerator::Draw(10, 20);
    });
    for (auto& v : b) v = zentra::common::RandomGenerator::Draw(10, 20);
    // The join comes before the checks, so the other thread has finished writing every element of
    // a.
    other.join();
    for (uint32_t v : a) ASSERT_TRUE(v >= 10 && v <= 20);
    for (uint32_t v : b) ASSERT_TRUE(v >= 10 && v <= 20);
}

// Installs CreateThreadedHttpClient as the static client factory, initializes a context, and
// expects GetHttpClient to return an object whose dynamic type is ThreadedHttpClient.
TEST(ThreadedHttpClientFactory, CommonContextBuildsTheClient) {
    auto root = std::make_shared<vyx::LoggerRoot>(std::make_shared<vyx::LoggingCore>(), "t", "t");
    zentra::common::CommonContext::SetHttpClientFactory(&zentra::common::CreateThreadedHttpClient);
    {
        // The inner scope destroys the context before the factory is reset to nullptr, so later
        // tests in the same process do not inherit the factory.
        zentra::common::CommonContext context("id", "secret");
        context.Initialize(root, true, 1);
        EXPECT_NE(
            std::dynamic_pointer_cast<zentra::common::ThreadedHttpClient>(context.GetHttpClient()),
            nullptr);
    }
    zentra::common::CommonContext::SetHttpClientFactory(nullptr);
}

}  // namespace
