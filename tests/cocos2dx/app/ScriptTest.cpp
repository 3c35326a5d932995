// The test script of the executable: the parser's good and bad lines, and
// the runner's frame-by-frame steps against recorded actions.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "cocos2dx/TarvekDoravev/StartOptions.h"
#include "cocos2dx/TarvekDoravev/TestScript.h"

namespace app::test {
namespace {

using Kind = ScriptStep::Kind;

// The text is wrapped in a string stream so each case can feed parseTestScript an inline script,
// and error receives the parser's message for the assertion output.
std::optional<std::vector<ScriptStep>> parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return parseTestScript(in, error);
}

TEST(ScriptParserTest, GoodLines) {
    struct Case {
        std::string line;
        Kind kind;
        int frames;
        int key;
        ScriptScreen screen;
        std::string path;
    };
    // Here frames holds a wait's count or a step's frame bound, and key is an SDL keycode that is
    // 0 for steps without a key. A screen step with no number gets kDefaultScreenBound, and so
    // does match-frames with only one number. With two numbers, match-frames stores the second
    // (7200) as frames. Multi-word key names such as "Left Ctrl" read as a single key, and a
    // screenshot path keeps its inner space.
    const Case cases[] = {
        {"wait 1", Kind::kWait, 1, 0, ScriptScreen::kSplash, ""},
        {"  wait\t120  ", Kind::kWait, 120, 0, ScriptScreen::kSplash, ""},
        {"press Return", Kind::kPress, 0, SDLK_RETURN, ScriptScreen::kSplash, ""},
        {"press Left Ctrl", Kind::kPress, 0, SDLK_LCTRL, ScriptScreen::kSplash, ""},
        {"press Escape", Kind::kPress, 0, SDLK_ESCAPE, ScriptScreen::kSplash, ""},
        {"press Down", Kind::kPress, 0, SDLK_DOWN, ScriptScreen::kSplash, ""},
        {"hold Right", Kind::kHold, 0, SDLK_RIGHT, ScriptScreen::kSplash, ""},
        {"release Right", Kind::kRelease, 0, SDLK_RIGHT, ScriptScreen::kSplash, ""},
        {"screen tap-to-start", Kind::kScreen, kDefaultScreenBound, 0, ScriptScreen::kTapToStart,
         ""},
        {"screen main-menu 600", Kind::kScreen, 600, 0, ScriptScreen::kMainMenu, ""},
        {"screen sign-in-popup 10", Kind::kScreen, 10, 0, ScriptScreen::kSignInPopup, ""},
        {"screen pause-menu 1", Kind::kScreen, 1, 0, ScriptScreen::kPauseMenu, ""},
        {"screen quit-confirm 9", Kind::kScreen, 9, 0, ScriptScreen::kQuitConfirm, ""},
        {"match-frames 2000", Kind::kMatchFrames, kDefaultScreenBound, 0, ScriptScreen::kSplash,
         ""},
        {"match-frames 2000 7200", Kind::kMatchFrames, 7200, 0, ScriptScreen::kSplash, ""},
        {"screenshot /tmp/a b.png", Kind::kScreenshot, 0, 0, ScriptScreen::kSplash, "/tmp/a b.png"},
        {"quit", Kind::kQuit, 0, 0, ScriptScreen::kSplash, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto steps = parse("# a comment\n\n" + c.line + "\n", error);
        ASSERT_TRUE(steps) << c.line << ": " << error;
        ASSERT_EQ(steps->size(), 1u) << c.line;
        const ScriptStep& s = steps->front();
        EXPECT_EQ(s.kind, c.kind) << c.line;
        EXPECT_EQ(s.line, 3) << c.line;
        EXPECT_EQ(s.frames, c.frames) << c.line;
        EXPECT_EQ(s.key, c.key) << c.line;
        // The screen field is compared only for screen steps; the other rows give kSplash, which
        // is never checked.
        if (c.kind == Kind::kScreen) {
            EXPECT_EQ(s.screen, c.screen) << c.line;
        }
        EXPECT_EQ(s.path, c.path) << c.line;
    }
}

TEST(ScriptParserTest, EveryScreenNameReadsBack) {
    std::set<std::string> names;
    // The loop assumes the screen values run without gaps from 0 to kScriptScreenCount - 1. The
    // round trip checks that each name parses back to its own screen, and the set's size
    // separately reports two screens that share one name.
    for (int i = 0; i < kScriptScreenCount; ++i) {
        const auto screen = static_cast<ScriptScreen>(i);
        EXPECT_EQ(scriptScreenFromName(scriptScreenName(screen)), screen)
            << scriptScreenName(screen);
        names.insert(scriptScreenName(screen));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kScriptScreenCount)) << "a name is used twice";
}

TEST(ScriptParserTest, BadLinesNameTheLineAndTheFault) {
    const std::pair<std::string, std::string> cases[] = {
        {"jump 3", "script line 2: unknown step 'jump'"},
        {"Wait 3", "script line 2: unknown step 'Wait'"},
        {"wait", "script line 2: wait needs a number of frames"},
        {"wait 0", "script line 2: wait needs a number of frames"},
        {"wait -4", "script line 2: wait needs a number of frames"},
        {"wait 12x", "script line 2: wait needs a number of frames"},
        {"wait 99999999999", "script line 2: wait needs a number of frames"},
        {"press", "script line 2: press needs a key name"},
        {"press NoSuchKey", "script line 2: unknown key 'NoSuchKey'"},
        {"hold", "script line 2: hold needs a key name"},
        {"release NoSuchKey", "script line 2: unknown key 'NoSuchKey'"},
        {"screen", "script line 2: unknown screen ''"},
        {"screen credits", "script line 2: unknown screen 'credits'"},
        {"screen main-menu soon", "script line 2: the frame bound of screen must be a number"},
        {"screen main-menu 0", "script line 2: the frame bound of screen must be a number"},
        {"match-frames", "script line 2: match-frames needs a number of frames"},
        {"match-frames 0", "script line 2: match-frames needs a number of frames"},
        {"match-frames 20 soon", "script line 2: the frame bound of match-frames must be a number"},
        {"screenshot", "script line 2: screenshot needs a file"},
        {"quit now", "script line 2: quit takes nothing after it"},
    };
    for (const auto& [line, message] : cases) {
        std::string error;
        EXPECT_FALSE(parse("wait 1\n" + line + "\nquit\n", error)) << line;
        // An rfind starting at 0 returns 0 only when error begins with message, so the parser may
        // add more text after the expected prefix.
        EXPECT_EQ(error.rfind(message, 0), 0u) << line << " gave: " << error;
    }
}

TEST(ScriptParserTest, AnUnreadableFileIsAnError) {
    std::string error;
    // A path that cannot be opened yields no steps, and the message quotes the path exactly as it
    // was given.
    EXPECT_FALSE(loadTestScript("/nonexistent/td_script.txt", error));
    EXPECT_EQ(error, "cannot read the script /nonexistent/td_script.txt");
}

TEST(ScriptParserTest, TheStartOptionTakesTheFile) {
    std::vector<std::string> args = {"TarvekDoravev", "--script", "walk.txt"};
    std::vector<char*> argv;
    // The argv pointers point into the strings held by args, so args must stay alive and unchanged
    // while argv is used.
    for (std::string& a : args) argv.push_back(a.data());
    std::string error;
    const auto options = parseStartOptions(static_cast<int>(argv.size()), argv.data(), error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->script, "walk.txt");
    // Dropping "walk.txt" leaves --script as the last argument with nothing after it to take as
    // its value.
    argv.pop_back();
    EXPECT_FALSE(parseStartOptions(static_cast<int>(argv.size()), argv.data(), error));
    EXPECT_EQ(error, "--script needs a value");
    EXPECT_NE(std::string(startOptionsUsage()).find("--script FILE"), std::string::npos);
}

// The runner against recorded actions: one record per frame.
class ScriptRunnerTest : public ::testing::Test {
protected:
    // Every action either records into log_ or reads a fixture field that a test can change
    // between frames. If parsing fails, the EXPECT reports it and the runner gets an empty step
    // list, so the test still runs to its checks.
    TestScriptRunner make(const std::string& text) {
        std::string error;
        auto steps = parse(text, error);
        EXPECT_TRUE(steps) << error;
        TestScriptRunner::Actions actions;
        // Each key event is logged by its SDL name as "down X" or "up X". The event reports
        // success only while keysWork_ is true, which lets a case make key sends fail.
        actions.pushKey = [this](int key, bool down) {
            log_.push_back(std::string(down ? "down " : "up ") + SDL_GetKeyName(key));
            return keysWork_;
        };
        actions.screenOnTop = [this](ScriptScreen screen) { return screen == onTop_; };
        // This supplies the name of the current top screen, which the runner's failure message
        // prints in its "on top:" part.
        actions.screenNowOnTop = [this] { return std::string(scriptScreenName(onTop_)); };
        actions.matchFrames = [this] { return matchFrames_; };
        // The path is logged even when the shot fails. The why text then appears in parentheses in
        // the runner's error.
        actions.screenshot = [this](const std::string& path, std::string& why) {
            log_.push_back("shot " + path);
            if (!shotsWork_) why = "No such file or directory";
            return shotsWork_;
        };
        return TestScriptRunner(steps ? *steps : std::vector<ScriptStep>{}, actions);
    }

    std::vector<std::string> log_;
    // By default the splash is on top, the match has advanced 0 frames, and keys and screenshots
    // succeed.
    ScriptScreen onTop_ = ScriptScreen::kSplash;
    int matchFrames_ = 0;
    bool keysWork_ = true;
    bool shotsWork_ = true;
};

TEST_F(ScriptRunnerTest, StepsTakeTheirFramesInOrder) {
    TestScriptRunner runner = make("wait 3\npress Return\nscreenshot a.png\nquit\nwait 1\n");
    std::vector<TestScriptRunner::Status> statuses;
    std::vector<std::size_t> logSizes;
    for (int frame = 0; frame < 8; ++frame) {
        statuses.push_back(runner.runFrame());
        logSizes.push_back(log_.size());
    }
    using S = TestScriptRunner::Status;
    // Three frames of waiting, the key down and up on two frames, the
    // screenshot, then the quit ends the run (the step after it never runs).
    EXPECT_EQ(statuses, (std::vector<S>{S::kRunning, S::kRunning, S::kRunning, S::kRunning,
                                        S::kRunning, S::kRunning, S::kFinished, S::kFinished}));
    // Trace of the log sizes: frames 0 to 2 are the wait (0 entries), frame 3 sends down Return
    // (1), frame 4 sends up Return (2), frame 5 takes the shot (3). Frame 6 runs quit and returns
    // kFinished, and frame 7 stays finished, so the trailing "wait 1" never runs.
    EXPECT_EQ(logSizes, (std::vector<std::size_t>{0, 0, 0, 1, 2, 3, 3, 3}));
    EXPECT_EQ(log_, (std::vector<std::string>{"down Return", "up Return", "shot a.png"}));
}

TEST_F(ScriptRunnerTest, AHeldKeyStaysDownUntilItsRelease) {
    TestScriptRunner runner = make("hold Right\nwait 2\nrelease Right\nquit\n");
    std::vector<std::size_t> logSizes;
    for (int frame = 0; frame < 5; ++frame) {
        runner.runFrame();
        logSizes.push_back(log_.size());
    }
    EXPECT_EQ(log_, (std::vector<std::string>{"down Right", "up Right"}));
    // The hold sends its key down on frame 0, the wait takes frames 1 and 2, the release sends up
    // on frame 3, and quit finishes on frame 4.
    EXPECT_EQ(logSizes, (std::vector<std::size_t>{1, 1, 1, 2, 2})) << "down for the wait's frames";
}

TEST_F(ScriptRunnerTest, TheEndOfTheScriptFinishes) {
    // Here there is no quit step: the single wait uses the first frame, and the next call finds no
    // steps left and reports kFinished.
    TestScriptRunner runner = make("wait 1\n");
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kFinished);
}

// With a bound of 5, three frames pass without the main menu and without failing. Once the menu is
// on top, within two more frames the screen step completes and the screenshot is taken.
TEST_F(ScriptRunnerTest, AScreenIsAwaitedUpToItsBound) {
    TestScriptRunner runner = make("screen main-menu 5\nscreenshot m.png\n");
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_TRUE(log_.empty()) << "nothing before the screen comes";
    onTop_ = ScriptScreen::kMainMenu;
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_EQ(log_, (std::vector<std::string>{"shot m.png"}));
}

TEST_F(ScriptRunnerTest, TheMatchIsAwaitedUntilItHasAdvancedEnoughFrames) {
    // The step waits until matchFrames reports at least 100 frames; 99 is one short, so the step
    // keeps waiting inside its bound of 5 frames.
    TestScriptRunner runner = make("match-frames 100 5\nscreenshot m.png\n");
    matchFrames_ = 99;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_TRUE(log_.empty());
    matchFrames_ = 100;
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kRunning);
    EXPECT_EQ(log_, (std::vector<std::string>{"shot m.png"}));
}

TEST_F(ScriptRunnerTest, FailuresNameTheLineAndWhatWentWrong) {
    struct Case {
        std::string script;
        int frames;
        std::string error;
    };
    const Case cases[] = {
        {"wait 1\nscreen main-menu 4\n", 5,
         "script line 2: the screen main-menu was not on top after 4 frames (on top: splash)"},
        {"# keys\npress Escape\n", 1, "script line 2: the key Escape could not be sent"},
        {"hold Up\n", 1, "script line 1: the key Up could not be sent"},
        {"screenshot /x/y.png\n", 1,
         "script line 1: could not write the screenshot /x/y.png (No such file or directory)"},
        {"match-frames 50 3\n", 3,
         "script line 1: the online match had advanced 0 of 50 frames after 3 frames"},
    };
    for (const Case& c : cases) {
        // Keys and screenshots fail in every case, and cases that use neither action are
        // unaffected; a new runner is built each time.
        keysWork_ = false;
        shotsWork_ = false;
        TestScriptRunner runner = make(c.script);
        TestScriptRunner::Status status = TestScriptRunner::Status::kRunning;
        for (int frame = 0; frame < c.frames; ++frame) {
            // Every call before the last must still return kRunning, so the failure happens on
            // exactly the counted frame and no sooner.
            ASSERT_EQ(status, TestScriptRunner::Status::kRunning) << c.script << frame;
            status = runner.runFrame();
        }
        EXPECT_EQ(status, TestScriptRunner::Status::kFailed) << c.script;
        EXPECT_EQ(runner.error(), c.error);
        // Once the runner has failed, later frames do not resume the script.
        EXPECT_EQ(runner.runFrame(), TestScriptRunner::Status::kFailed) << "stays failed";
    }
}

}  // namespace
}  // namespace app::test
