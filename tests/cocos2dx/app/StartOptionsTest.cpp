// Start options of the executable and the guarded entry.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/TarvekDoravev/MainRoutine.h"
#include "cocos2dx/TarvekDoravev/StartOptions.h"

namespace app::test {
namespace {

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
    EXPECT_EQ(o->frames, 0);
    EXPECT_TRUE(o->screenshot.empty());
    EXPECT_FALSE(o->testCrash);
}

TEST(StartOptionsTest, TestingOptions) {
    std::string error;
    const auto o = parse({"--start-game1", "--data-dir", "/tmp/x", "--frames", "120",
                          "--screenshot", "shot.png", "--size", "1280x720"},
                         error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->startGame1);
    EXPECT_EQ(o->dataDirectory, "/tmp/x");
    EXPECT_EQ(o->frames, 120);
    EXPECT_EQ(o->screenshot, "shot.png");
    EXPECT_EQ(o->width, 1280);
    EXPECT_EQ(o->height, 720);
}

TEST(StartOptionsTest, BadOptionsAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},         {"--frames"},       {"--frames", "0"},
        {"--frames", "12x"}, {"--size", "1280"}, {"--size", "10x10"},
        {"--size", "x720"},  {"--data-dir"},     {"--screenshot"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c, error)) << c[0];
        EXPECT_FALSE(error.empty()) << c[0];
    }
}

TEST(GuardedEntryTest, EscapedExceptionsExitNonZeroWithAMessage) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runGuarded([]() -> int { throw std::runtime_error("disk on fire"); }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "disk on fire\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runGuarded([]() -> int { throw 42; }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown exception reached.\n");
    EXPECT_EQ(runGuarded([] { return 3; }), 3);
}

}  // namespace
}  // namespace app::test
