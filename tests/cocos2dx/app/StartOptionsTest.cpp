// Start options of the executable, the move to the resource folder and the
// guarded entry.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cocos2dx/TarvekDoravev/MainRoutine.h"
#include "cocos2dx/TarvekDoravev/StartOptions.h"
#include "cocos2dx/TarvekDoravev/TestScript.h"
#include "cocos2dx/common/shell/BriskoFileUtilsWin32.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "platform/cocos2d/CCFileUtils.h"

namespace app::test {
namespace {

// Puts the program name in front as argv[0], the way main receives it, and points argv into the
// strings of args; args is a by-value parameter, so those pointers stay valid until
// parseStartOptions returns.
std::optional<StartOptions> parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "TarvekDoravev");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parseStartOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(StartOptionsTest, NoOptionsIsTheNormalStart) {
    std::string error;
    const auto o = parse({}, error);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->startGame1);
    // Zero is only the default: the bad-options cases show the parser refuses "--frames 0" from
    // the command line.
    EXPECT_EQ(o->frames, 0);
    EXPECT_TRUE(o->screenshot.empty());
    EXPECT_FALSE(o->testCrash);
}

TEST(StartOptionsTest, TestingOptions) {
    std::string error;
    // "--size 1280x720" must come back split into width 1280 and height 720.
    const auto o = parse({"--start-game1", "--data-dir", "/tmp/x", "--frames", "120",
                          "--screenshot", "shot.png", "--size", "1280x720", "--checksum-log",
                          "sums.log", "--netplay-disconnect-timeout", "8000"},
                         error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->startGame1);
    EXPECT_EQ(o->dataDirectory, "/tmp/x");
    EXPECT_EQ(o->frames, 120);
    EXPECT_EQ(o->screenshot, "shot.png");
    EXPECT_EQ(o->width, 1280);
    EXPECT_EQ(o->height, 720);
    EXPECT_EQ(o->checksumLog, "sums.log");
    EXPECT_EQ(o->netplayDisconnectTimeoutMs, 8000);
}

TEST(StartOptionsTest, BadOptionsAreRefusedWithAReason) {
    // Each case is a missing value, an unknown flag, or a value the parser refuses: 0 frames,
    // "12x" with trailing text, a size with no "x" or no width, 10x10, and timeouts of 999 and
    // 300001, while 8000 passes in TestingOptions.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--frames"},
        {"--frames", "0"},
        {"--frames", "12x"},
        {"--size", "1280"},
        {"--size", "10x10"},
        {"--size", "x720"},
        {"--data-dir"},
        {"--screenshot"},
        {"--checksum-log"},
        {"--netplay-disconnect-timeout"},
        {"--netplay-disconnect-timeout", "999"},
        {"--netplay-disconnect-timeout", "300001"}};
    for (const auto& c : cases) {
        std::string error;
        // c[0], the first argument, labels which case failed.
        EXPECT_FALSE(parse(c, error)) << c[0];
        EXPECT_FALSE(error.empty()) << c[0];
    }
}

TEST(StartOptionsTest, ScreenshotsAreTakenFromTheStartFolder) {
    const struct {
        std::string given;
        std::string resolved;
    } cases[] = {{"shot.png", "/start/here/shot.png"},
                 {"../shots/a.png", "/start/shots/a.png"},
                 {"/elsewhere/b.png", "/elsewhere/b.png"},
                 {"", ""}};
    // A relative path is joined to the start folder and ".." is folded, so "../shots/a.png" under
    // /start/here becomes /start/shots/a.png. An absolute path is left as it is, and an empty one
    // stays empty. The data folder is left untouched here.
    for (const auto& c : cases) {
        StartOptions options;
        options.screenshot = c.given;
        options.checksumLog = c.given;
        options.dataDirectory = "data";
        resolveStartPaths(options, "/start/here");
        EXPECT_EQ(options.screenshot, c.resolved) << c.given;
        EXPECT_EQ(options.checksumLog, c.resolved) << c.given;
        EXPECT_EQ(options.dataDirectory, "data") << "resolved where the game enters it";
        // The empty case asks for no file, so it has no script step to check.
        if (c.given.empty()) continue;
        // A test script's screenshots, the same way.
        std::vector<ScriptStep> steps(2);
        steps[0].kind = ScriptStep::Kind::kScreenshot;
        steps[0].path = c.given;
        steps[1].kind = ScriptStep::Kind::kPress;
        steps[1].keyName = "Return";
        // Only kScreenshot steps get a path; the kPress step must keep its empty one.
        resolveScriptPaths(steps, "/start/here");
        EXPECT_EQ(steps[0].path, c.resolved) << c.given;
        EXPECT_EQ(steps[1].path, "") << "only screenshot steps name files";
    }
}

// --help (or -h) prints every option on stdout and ends the start with status 0,
// before anything is opened or written; a bad option still gives status 2.
TEST(StartOptionsTest, HelpPrintsTheOptionsAndExitsZero) {
    for (const char* flag : {"--help", "-h"}) {
        std::string error;
        // Help given after "--frames 5" still parses and sets help, so the flag is seen wherever
        // it stands.
        const auto o = parse({"--frames", "5", flag}, error);
        ASSERT_TRUE(o) << error;
        EXPECT_TRUE(o->help) << flag;

        std::vector<std::string> args = {"TarvekDoravev", flag};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // Both streams are captured, because help must write only to stdout and leave stderr
        // empty.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mainRoutine(static_cast<int>(argv.size()), argv.data()), 0) << flag;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << flag;
        for (const char* option :
             {"--start-game1", "--data-dir", "--frames", "--screenshot", "--script", "--size",
              "--test-crash", "--checksum-log", "--netplay-disconnect-timeout", "--help"})
            EXPECT_NE(out.find(option), std::string::npos) << flag << " lists " << option;
    }
    std::vector<std::string> args = {"TarvekDoravev", "--bogus"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // An unknown option makes mainRoutine return 2, and stderr must name the option.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mainRoutine(static_cast<int>(argv.size()), argv.data()), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown option --bogus"),
              std::string::npos);
}

// The start-up moves to the data folder; a relative one names the folder under
// the one the game was started in, not the same name under itself.
class ResourceRootTest : public ::testing::Test {
protected:
    // Builds start_/data/resources/translations with one English table, then moves into start_.
    // The previous folder is kept so TearDown can return to it. The pid in the folder name keeps
    // test processes that run at the same time apart.
    void SetUp() override {
        start_ = std::filesystem::temp_directory_path() /
                 ("resource_root_" + std::to_string(::getpid()));
        std::filesystem::remove_all(start_);
        const std::filesystem::path tables = start_ / "data" / "resources" / "translations";
        std::filesystem::create_directories(tables);
        std::ofstream(tables / "tarvek_strings_en.xml")
            << R"(<resources><string name="play_label">Play</string></resources>)";
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(start_);
    }
    // The test returns to the previous folder before removing start_. It also resets the file
    // utilities' root, archive path and shared instance, because enterResourceRoot changes them
    // for the whole process and later tests would otherwise inherit them.
    void TearDown() override {
        std::filesystem::current_path(previous_);
        shell::BriskoFileUtilsWin32::sharedFileUtils()->init();
        shell::BriskoFileUtilsWin32::sharedFileUtils()->setArchivePath("");
        cocos2d::CCFileUtils::purgeFileUtils();
        std::filesystem::remove_all(start_);
    }

    std::filesystem::path start_;
    std::filesystem::path previous_;
};

TEST_F(ResourceRootTest, RelativeDataFolderFindsTheStringTables) {
    std::string error;
    // "data" is taken from the current folder, start_. After the move the file root must be
    // data/resources with a trailing "/".
    ASSERT_TRUE(enterResourceRoot("data", error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), start_ / "data");
    EXPECT_EQ(shell::BriskoFileUtilsWin32::sharedFileUtils()->rootPath(),
              (start_ / "data" / "resources").string() + "/");
    shell::StringsLoader strings;
    testing::internal::CaptureStderr();
    // Loading must print nothing, and the only table present is the one SetUp wrote, so "Play" can
    // come only from it.
    strings.loadLanguage(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(strings.getString("play_label"), "Play") << "a label shows its text, not its key";
}

TEST_F(ResourceRootTest, MissingDataFolderIsAClearErrorAndNoMove) {
    std::string error;
    // On failure the error names the absolute path, and the current folder must not change.
    EXPECT_FALSE(enterResourceRoot("no-such-folder", error));
    EXPECT_NE(error.find((start_ / "no-such-folder").string()), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::current_path(), start_);
}

TEST(GuardedEntryTest, EscapedExceptionsExitNonZeroWithAMessage) {
    ::testing::internal::CaptureStderr();
    // An escaped std::exception prints its what() and a newline, and the status is 1.
    EXPECT_EQ(runGuarded([]() -> int { throw std::runtime_error("disk on fire"); }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "disk on fire\n");
    ::testing::internal::CaptureStderr();
    // An exception that is not a std::exception still gives 1, with a fixed message.
    EXPECT_EQ(runGuarded([]() -> int { throw 42; }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown exception reached.\n");
    // A normal return passes its own status through unchanged.
    EXPECT_EQ(runGuarded([] { return 3; }), 3);
}

}  // namespace
}  // namespace app::test
