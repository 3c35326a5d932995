// The gameplay web-API client over a recording HTTP client: request shapes of
// the nine calls, answers (lists, locked achievements, bad items), transfer
// failures, the client identifier check and a late answer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/WebApi/GameplayWebApiHttpClient.h"
#include "tests/ZentraPeer/webapi/WebApiTestSupport.h"

namespace {

using vyx::HttpRequest;
using webapitest::EventRecorder;
using webapitest::FixedIdentity;
using webapitest::LinesOf;
using webapitest::RecordingHttpClient;
using zentra::common::GameplayWebApiHttpClient;

// User 77, built from its real ID. Read calls put 77 into the request path.
const vyx::UserID kGameplayUser77(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, 77));
// 2015-06-01T12:30:05Z and a quarter second.
const vyx::TimePoint kUnlockTime(1433161805250000ull);

// Members are initialized in declaration order, and the client is built in the body once log,
// http, endpoint, registry and identity exist. The identity 123 is the signed-in user, and its ID
// forms the path of every write call.
struct GameplayFixture {
    explicit GameplayFixture(const std::string& clientId = "C") {
        client = std::make_shared<GameplayWebApiHttpClient>(log.root, http, endpoint, registry,
                                                            identity, clientId);
    }

    backendtest::CapturingLog log;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry =
        std::make_shared<zentra::common::InternalListenerRegistry>(log.root);
    // Records each listener callback on the registry as a text line, for example
    // OnUpdateUserStatSuccess(12).
    EventRecorder recorder{registry};
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>();
    std::shared_ptr<FixedIdentity> identity = std::make_shared<FixedIdentity>(123);
    vyx::ServiceEndpoint endpoint{true, "gameplay.test", 0};
    std::shared_ptr<GameplayWebApiHttpClient> client;

    // The "::" prefix leaves out the request-start line, so only lines logged while handling an
    // answer or a failure remain.
    std::vector<std::string> ListenerLines() const {
        return LinesOf(*log.output, "GameplayWebApiHttpClient::");
    }
};

using GameplayCall = std::function<void(GameplayWebApiHttpClient&)>;

// Builds one stat item. value is inserted unquoted, and extra goes before the closing brace. For
// example, Stat("wins","int","7") gives {"stat_id":"9","stat_key":"wins","type":"int","value":7}.
std::string Stat(const std::string& key, const std::string& type, const std::string& value,
                 const std::string& extra = "") {
    return R"({"stat_id":"9","stat_key":")" + key + R"(","type":")" + type + R"(","value":)" +
           value + extra + "}";
}

// date is inserted raw, so the caller passes either a quoted string or null.
std::string Achievement(const std::string& key, const std::string& date) {
    return R"({"achievement_id":"5","achievement_key":")" + key +
           R"(","name":"N","description":"D","image_url_locked":"l","image_url_unlocked":"u",)"
           R"("visible":true,"date_unlocked":)" +
           date + "}";
}

// Every call is a single authenticated HTTP/1.1 request with JSON headers, no query parameters, 3
// retries and timeout 3. Write calls use the signed-in user 123 in the path, and read calls use
// the user they are given. Both day counts give the same path, and no day count reaches the
// request.
TEST(GameplayWebApi, RequestShapes) {
    struct Row {
        const char* name;
        GameplayCall call;
        HttpRequest::Method method;
        std::string path;
        std::string body;
        std::string startLog;
    };
    // Real values: 2.5f gives 2.5, and 3.0f gives 3.0, keeping the decimal point. 0.1f is written
    // as its exact float value to 16 digits, 0.1000000014901161, while the log uses six decimals.
    // A stat ID of 2^64−1 is written unsigned. The unlock time drops its quarter second, and clear
    // sends null.
    const Row rows[] = {
        {"user stats", [](auto& c) { c.GetUserStats(kGameplayUser77); }, HttpRequest::GET,
         "clients/C/users/77/stats", "", "D Performing a get user stats request: userID=77"},
        {"update, integer", [](auto& c) { c.UpdateUserStat(12, -5); }, HttpRequest::POST,
         "clients/C/users/123/stats/12", "{\"value\":-5}\n",
         "D Performing an update user stat request: statID=12, value=-5"},
        {"update, real 2.5", [](auto& c) { c.UpdateUserStat(12, 2.5f); }, HttpRequest::POST,
         "clients/C/users/123/stats/12", "{\"value\":2.5}\n",
         "D Performing an update user stat request: statID=12, value=2.500000"},
        {"update, real 3", [](auto& c) { c.UpdateUserStat(12, 3.0f); }, HttpRequest::POST,
         "clients/C/users/123/stats/12", "{\"value\":3.0}\n",
         "D Performing an update user stat request: statID=12, value=3.000000"},
        {"update, real 0.1", [](auto& c) { c.UpdateUserStat(12, 0.1f); }, HttpRequest::POST,
         "clients/C/users/123/stats/12", "{\"value\":0.1000000014901161}\n",
         "D Performing an update user stat request: statID=12, value=0.100000"},
        {"update, widest stat id", [](auto& c) { c.UpdateUserStat(18446744073709551615ull, 1); },
         HttpRequest::POST, "clients/C/users/123/stats/18446744073709551615", "{\"value\":1}\n",
         "D Performing an update user stat request: statID=18446744073709551615, value=1"},
        {"delete stats", [](auto& c) { c.DeleteUserStats(); }, HttpRequest::DELETE,
         "clients/C/users/123/stats", "", "D Performing a delete user stats request"},
        {"global stats, 7 days", [](auto& c) { c.GetGlobalStats(7); }, HttpRequest::GET,
         "clients/C/global_stats", "", "D Performing a get global stats request: days=7"},
        {"global stats, 30 days", [](auto& c) { c.GetGlobalStats(30); }, HttpRequest::GET,
         "clients/C/global_stats", "", "D Performing a get global stats request: days=30"},
        {"achievements", [](auto& c) { c.GetUserAchievements(kGameplayUser77); }, HttpRequest::GET,
         "clients/C/users/77/achievements", "",
         "D Performing a get user achievements request: userID=77"},
        {"unlock", [](auto& c) { c.UnlockUserAchievement(5, kUnlockTime); }, HttpRequest::POST,
         "clients/C/users/123/achievements/5",
         "{\"date_unlocked\":\"2015-06-01T12:30:05+00:00\"}\n",
         "D Performing an unlock user achievement request: achievementID=5"},
        {"clear", [](auto& c) { c.ClearUserAchievement(5); }, HttpRequest::POST,
         "clients/C/users/123/achievements/5", "{\"date_unlocked\":null}\n",
         "D Performing a clear user achievement request: achievementID=5"},
        {"delete achievements", [](auto& c) { c.DeleteUserAchievements(); }, HttpRequest::DELETE,
         "clients/C/users/123/achievements", "", "D Performing a delete user achievements request"},
    };
    // A fresh fixture per row, so the row's request is always calls[0] and its start line is the
    // only log line.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameplayFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        const HttpRequest& r = f.http->calls[0].request;
        EXPECT_EQ(r.GetMethod(), row.method);
        EXPECT_EQ(r.GetPath(), row.path);
        EXPECT_EQ(r.GetBody(), row.body);
        EXPECT_EQ(r.GetVersion(), vyx::HttpMessage::HTTP_1_1);
        EXPECT_EQ(r.GetEndpoint(), f.endpoint);
        EXPECT_TRUE(r.RequiresAuthentication());
        EXPECT_TRUE(r.GetQueryParameters().empty());
        EXPECT_EQ(r.GetRetries(), 3);
        EXPECT_EQ(r.GetTimeout(), 3);
        const vyx::HttpHeaders expected{{"Accept", "application/json"},
                                        {"Content-Type", "application/json"}};
        EXPECT_EQ(r.GetHeaders(), expected);
        EXPECT_EQ(LinesOf(*f.log.output, "GameplayWebApiHttpClient"),
                  std::vector<std::string>{row.startLog});
    }
}

// Each row answers its single request and checks that exactly one listener event follows, together
// with the answer-handling log lines.
TEST(GameplayWebApi, Answers) {
    struct Row {
        const char* name;
        GameplayCall call;
        int status;
        std::string body;
        std::string event;
        std::vector<std::string> lines;
    };
    const auto stats = [](auto& c) { c.GetUserStats(kGameplayUser77); };
    const auto globals = [](auto& c) { c.GetGlobalStats(7); };
    const auto achievements = [](auto& c) { c.GetUserAchievements(kGameplayUser77); };
    // The recorded text lists items ordered by key, not in the answer's order. The extra "next"
    // field is ignored, and an avgrate item carries its window. A single bad item, such as type
    // "INT" or a non-object at index 0, fails the whole answer even when other items are valid.
    // 5000000000 survives, though it is wider than 32 bits.
    const Row rows[] = {
        {"stats",
         stats,
         200,
         "{\"items\":[" + Stat("wins", "int", "7") + "," + Stat("acc", "float", "0.75") + "," +
             Stat("rate", "avgrate", "0.5", R"(,"window":3.0)") + "],\"next\":1}",
         "OnGetUserStatsSuccess(77,acc#9:2=0.75,rate#9:3=0.5/3.0,wins#9:1=7)",
         {"D Succeeded to get user stats: userID=77"}},
        {"stats, empty",
         stats,
         200,
         R"({"items":[]})",
         "OnGetUserStatsSuccess(77)",
         {"D Succeeded to get user stats: userID=77"}},
        {"stats, array",
         stats,
         200,
         "[]",
         "OnGetUserStatsFailure(77)",
         {"W The root of parsed JSON is not an object",
          "W Failed to get user stats: invalid data; userID=77"}},
        {"stats, no items",
         stats,
         200,
         "{}",
         "OnGetUserStatsFailure(77)",
         {"W There is no field called \"items\" of desired type",
          "W Failed to get user stats: invalid data; userID=77"}},
        {"stats, unknown type",
         stats,
         200,
         "{\"items\":[" + Stat("wins", "int", "7") + "," + Stat("x", "INT", "1") + "]}",
         "OnGetUserStatsFailure(77)",
         {"W Failed to parse field \"type\": INT as specified type",
          "W Failed to get user stats: invalid data; userID=77"}},
        {"stats, status",
         stats,
         404,
         "",
         "OnGetUserStatsFailure(77)",
         {"W Failed to get user stats: invalid response code of 404; userID=77"}},
        {"global",
         globals,
         200,
         "{\"items\":[" + Stat("total", "int", "5000000000") + "," + Stat("avg", "float", "1.5") +
             "]}",
         "OnGetGlobalStatsSuccess(avg:2=1.5,total:1=5000000000)",
         {"D Succeeded to get global stats"}},
        {"global, not found",
         globals,
         404,
         "",
         "OnGetGlobalStatsFailure()",
         {"W Failed to get global stats: invalid response code of 404"}},
        {"global, bad item",
         globals,
         200,
         R"({"items":[5]})",
         "OnGetGlobalStatsFailure()",
         {"W There is no item of desired type at index 0",
          "W Failed to get global stats: invalid data"}},
        {"achievements, locked and unlocked",
         achievements,
         200,
         "{\"items\":[" + Achievement("won", "\"2015-06-01T12:30:05.5+00:00\"") + "," +
             Achievement("locked", "null") + "]}",
         "OnGetUserAchievementsSuccess(77,locked#5:locked,won#5:2015-06-01T12:30:05+00:00)",
         {"D Succeeded to get user achievements: userID=77"}},
        {"achievements, bad date",
         achievements,
         200,
         "{\"items\":[" + Achievement("won", "\"2015-06-01\"") + "]}",
         "OnGetUserAchievementsFailure(77)",
         {"W Failed to parse field \"date_unlocked\": 2015-06-01 as specified type",
          "W Failed to get user achievements: invalid data; userID=77"}},
        {"achievements, status",
         achievements,
         500,
         "",
         "OnGetUserAchievementsFailure(77)",
         {"W Failed to get user achievements: invalid response code of 500; userID=77"}},
        {"update",
         [](auto& c) { c.UpdateUserStat(12, 1); },
         200,
         "",
         "OnUpdateUserStatSuccess(12)",
         {"D Succeeded to update user stat"}},
        {"update, refused",
         [](auto& c) { c.UpdateUserStat(12, 1.5f); },
         400,
         "",
         "OnUpdateUserStatFailure(12)",
         {"W Failed to update user stat"}},
        {"delete stats",
         [](auto& c) { c.DeleteUserStats(); },
         204,
         "",
         "OnDeleteUserStatsSuccess()",
         {"D Succeeded to delete user stats"}},
        {"delete stats, refused",
         [](auto& c) { c.DeleteUserStats(); },
         400,
         "",
         "OnDeleteUserStatsFailure()",
         {"W Failed to delete user stats"}},
        {"unlock",
         [](auto& c) { c.UnlockUserAchievement(5, kUnlockTime); },
         200,
         "{}",
         "OnUnlockUserAchievementSuccess(5)",
         {"D Succeeded to unlock user achievement"}},
        {"unlock, refused",
         [](auto& c) { c.UnlockUserAchievement(5, kUnlockTime); },
         403,
         "",
         "OnUnlockUserAchievementFailure(5)",
         {"W Failed to unlock user achievement"}},
        {"clear",
         [](auto& c) { c.ClearUserAchievement(5); },
         200,
         "",
         "OnClearUserAchievementSuccess(5)",
         {"D Succeeded to clear user achievement"}},
        {"clear, refused",
         [](auto& c) { c.ClearUserAchievement(5); },
         404,
         "",
         "OnClearUserAchievementFailure(5)",
         {"W Failed to clear user achievement"}},
        {"delete achievements",
         [](auto& c) { c.DeleteUserAchievements(); },
         204,
         "",
         "OnDeleteUserAchievementsSuccess()",
         {"D Succeeded to delete user achievements"}},
        {"delete achievements, refused",
         [](auto& c) { c.DeleteUserAchievements(); },
         400,
         "",
         "OnDeleteUserAchievementsFailure()",
         {"W Failed to delete user achievements"}},
    };
    // Answer(0, …) delivers status and body to the only request made.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GameplayFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        f.http->Answer(0, row.status, row.body);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), row.lines);
    }
}

// A transport failure, rather than a status, gives the call's failure event and one error-level
// line for each of the eight call kinds.
TEST(GameplayWebApi, TransferFailures) {
    struct Row {
        GameplayCall call;
        std::string event;
        std::string line;
    };
    const Row rows[] = {
        {[](auto& c) { c.GetUserStats(kGameplayUser77); }, "OnGetUserStatsFailure(77)",
         "E Got an error on a get user stats request: userID=77"},
        {[](auto& c) { c.UpdateUserStat(12, 1); }, "OnUpdateUserStatFailure(12)",
         "E Got an error on an update user stat request"},
        {[](auto& c) { c.DeleteUserStats(); }, "OnDeleteUserStatsFailure()",
         "E Got an error on a delete user stats request"},
        {[](auto& c) { c.GetGlobalStats(1); }, "OnGetGlobalStatsFailure()",
         "E Got an error on a get global stats request"},
        {[](auto& c) { c.GetUserAchievements(kGameplayUser77); },
         "OnGetUserAchievementsFailure(77)",
         "E Got an error on a get user achievements request: userID=77"},
        {[](auto& c) { c.UnlockUserAchievement(5, kUnlockTime); },
         "OnUnlockUserAchievementFailure(5)",
         "E Got an error on an unlock user achievement request"},
        {[](auto& c) { c.ClearUserAchievement(5); }, "OnClearUserAchievementFailure(5)",
         "E Got an error on a clear user achievement request"},
        {[](auto& c) { c.DeleteUserAchievements(); }, "OnDeleteUserAchievementsFailure()",
         "E Got an error on an delete user achievements request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        GameplayFixture f;
        row.call(*f.client);
        // Fail(0) ends the only request with an error instead of an answer.
        f.http->Fail(0);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), std::vector<std::string>{row.line});
    }
}

// Identifiers tried: empty, a parent segment, a slash, a query, a fragment, a space and a percent
// escape. Each call fails at once through its listener, no request is made, and one error line is
// logged per call, nine in all.
TEST(GameplayWebApi, ClientIdMustBeAPlainPathSegment) {
    // Each literal is copied into a std::string that SCOPED_TRACE and the fixture can use.
    for (const std::string bad : {"", "..", "C/users/1", "C?x=1", "C#", "C d", "C%2F"}) {
        SCOPED_TRACE(bad);
        GameplayFixture f(bad);
        f.client->GetUserStats(kGameplayUser77);
        f.client->UpdateUserStat(1, 1);
        f.client->UpdateUserStat(1, 1.0f);
        f.client->DeleteUserStats();
        f.client->GetGlobalStats(1);
        f.client->GetUserAchievements(kGameplayUser77);
        f.client->UnlockUserAchievement(5, kUnlockTime);
        f.client->ClearUserAchievement(5);
        f.client->DeleteUserAchievements();
        EXPECT_TRUE(f.http->calls.empty());
        EXPECT_EQ(f.recorder.events,
                  (std::vector<std::string>{
                      "OnGetUserStatsFailure(77)", "OnUpdateUserStatFailure(1)",
                      "OnUpdateUserStatFailure(1)", "OnDeleteUserStatsFailure()",
                      "OnGetGlobalStatsFailure()", "OnGetUserAchievementsFailure(77)",
                      "OnUnlockUserAchievementFailure(5)", "OnClearUserAchievementFailure(5)",
                      "OnDeleteUserAchievementsFailure()"}));
        EXPECT_EQ(f.log.output->Count("Not sending the request: the client identifier",
                                      vyx::LOG_LEVEL_ERROR),
                  9u);
    }
}

// Two requests from the first client are still pending when identity and client are replaced.
TEST(GameplayWebApi, LateAnswerAfterTheClientWasReplaced) {
    GameplayFixture f;
    f.client->GetUserAchievements(kGameplayUser77);
    f.client->DeleteUserStats();
    // A second sign-in: new identity, new client; the old ones are gone.
    f.identity = std::make_shared<FixedIdentity>(456);
    f.client = std::make_shared<GameplayWebApiHttpClient>(f.log.root, f.http, f.endpoint,
                                                          f.registry, f.identity, "C");
    // The new client's request is calls[2], and its path uses user 456.
    f.client->DeleteUserStats();
    // Answers to the replaced client's requests still reach listeners through the shared registry,
    // in answer order. The achievements event keeps user 77, the user that was asked for.
    f.http->Answer(0, 200, "{\"items\":[" + Achievement("a", "null") + "]}");
    f.http->Answer(1, 204, "");
    f.http->Answer(2, 400, "");
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{
                                     "OnGetUserAchievementsSuccess(77,a#5:locked)",
                                     "OnDeleteUserStatsSuccess()", "OnDeleteUserStatsFailure()"}));
    EXPECT_EQ(f.http->calls[2].request.GetPath(), "clients/C/users/456/stats");
}

}  // namespace
