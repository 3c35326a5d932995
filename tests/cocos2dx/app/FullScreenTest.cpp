// Full screen on an X server that switches display modes and runs no window
// manager (a cabinet or kiosk set-up; here the standard X server with its
// dummy video driver): the game started in full screen, and FULL SCREEN
// chosen on the video options, show the whole picture on the display in its
// new mode: the window at the display's origin with the mode's size, what the
// display shows equal to what the game drew, the confirmation popup's frame
// and its KEEP and REVERT buttons whole on the display. Back in a window, the
// window is whole on the desktop. Read from the X server as another client
// while the real game runs its test script.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cocos2d/CCImage.h"
#include "tests/cocos2dx/app/DisplayReader.h"
#include "tests/cocos2dx/app/GameFolder.h"
#include "tests/cocos2dx/app/GameProcess.h"
#include "tests/cocos2dx/app/Screenshot.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ModeSwitchingDisplay.h"
#include "tools/reskit/ImageWriter.h"

namespace app::test {

// As X geometry is written: 800x600+0+0.
std::ostream& operator<<(std::ostream& out, const ScreenRect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

namespace fs = std::filesystem;
using testsupport::ModeSwitchingDisplay;

constexpr const char* kTitle = "Tarvek Doravev";

bool near(const uint8_t* p, Colour c, int tolerance) {
    return near(Colour{p[0], p[1], p[2]}, c, tolerance);
}

Colour placeholder(const char* name) {
    const reskit::Rgba c = reskit::colourForName(name);
    return {c.r, c.g, c.b};
}

// A PNG the game saved, as RGB bytes.
ScreenPixels loadShot(const fs::path& path) {
    ScreenPixels out;
    cocos2d::CCImage image;
    if (!image.initWithImageFile(path.c_str()) || image.getWidth() <= 0) return out;
    const int bpp = image.getDataLen() / (image.getWidth() * image.getHeight());
    if (bpp < 3) return out;
    out.width = image.getWidth();
    out.height = image.getHeight();
    out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int i = 0; i < out.width * out.height; ++i)
        for (int c = 0; c < 3; ++c) out.rgb.push_back(image.getData()[i * bpp + c]);
    return out;
}

// The smallest rectangle holding every pixel of the colour; width 0 when
// there is none.
ScreenRect boxOf(const ScreenPixels& pixels, Colour colour) {
    int left = pixels.width;
    int top = pixels.height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            if (!near(pixels.rgb.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 3,
                      colour, 4))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Pixels of `shown` (the display from its origin) that differ from the
// game's own picture, in the picture's area.
int differences(const ScreenPixels& shown, const ScreenPixels& drawn) {
    int count = 0;
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const uint8_t* d =
                drawn.rgb.data() + (static_cast<std::size_t>(y) * drawn.width + x) * 3;
            if (x >= shown.width || y >= shown.height) {
                ++count;
                continue;
            }
            const uint8_t* s =
                shown.rgb.data() + (static_cast<std::size_t>(y) * shown.width + x) * 3;
            if (!near(s, {d[0], d[1], d[2]}, 8)) ++count;
        }
    }
    return count;
}

// A moment of the run: the script saves a screenshot, and the test reads the
// display while the script waits.
struct Checkpoint {
    const char* name;
    // Full screen at this mode; else a window of this size on the desktop.
    bool fullScreen;
    int width;
    int height;
    // The confirmation popup is up.
    bool popup;
};

struct RunCase {
    const char* name;
    bool startFullScreen;
    int startWidth;
    int startHeight;
    // Script steps; "@NAME" saves the screenshot of the checkpoint NAME and
    // gives the test time to read the display.
    std::vector<std::string> steps;
    std::vector<Checkpoint> checkpoints;
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<std::string> kToVideoOptions = {
    "screen tap-to-start 1800", "press Return", "screen game-select 1200", "press Left Ctrl",
    "screen sign-in-popup 1800", "press Escape", "screen main-menu 600", "press Down",
    "press Left Ctrl", "screen settings 600",
    // Volume is highlighted; video options is three above it.
    "press Up", "press Up", "press Up", "press Left Ctrl", "wait 30"};

RunCase startedInFullScreen() {
    return {"started in full screen",
            true,
            800,
            600,
            {"screen tap-to-start 1800", "wait 10", "@title"},
            {{"title", true, 800, 600, false}}};
}

RunCase fullScreenFromTheMenu() {
    std::vector<std::string> steps = kToVideoOptions;
    // The cursor starts on the mode in use (1152 x 768, right column): to the
    // left column, then down to FULL SCREEN.
    for (const char* step : {"press Left", "press Down", "press Down", "press Down", "press Down",
                             "press Left Ctrl", "wait 20", "@confirm-full-screen",
                             // KEEP (the cursor starts on REVERT).
                             "press Left", "press Left Ctrl", "wait 20", "@kept-full-screen",
                             // FULL SCREEN again, whose button the cursor stands on.
                             "press Left Ctrl", "wait 20", "@confirm-window", "press Left",
                             "press Left Ctrl", "wait 20", "@kept-window"})
        steps.push_back(step);
    return {"FULL SCREEN from the video options, kept, then a window again",
            false,
            1152,
            768,
            steps,
            {{"confirm-full-screen", true, 1152, 768, true},
             {"kept-full-screen", true, 1152, 768, false},
             {"confirm-window", false, 1152, 768, true},
             {"kept-window", false, 1152, 768, false}}};
}

class FullScreenWithoutWindowManager : public ::testing::TestWithParam<RunCase> {
protected:
    static void SetUpTestSuite() { display_ = new ModeSwitchingDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        if (!display_->skipReason().empty()) GTEST_SKIP() << display_->skipReason();
        folder_ = fs::temp_directory_path() / ("td_full_screen_" + std::to_string(::getpid()) +
                                               "_" + std::to_string(counter_++));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "xdg/TarvekDoravev");
        ASSERT_TRUE(writeGameFolder(folder_));
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path shot(const std::string& name) const { return folder_ / (name + ".png"); }

    // Waits for the checkpoint's screenshot (the script then waits for the
    // test), or for the game to end first.
    bool waitForShot(const std::string& name, std::future<RunResult>& game) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(shot(name))) return true;
            if (game.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                return fs::exists(shot(name));
        }
        return false;
    }

    void check(const Checkpoint& c, DisplayReader& x) {
        SCOPED_TRACE(c.name);
        const ScreenRect screen = x.screen();
        const std::optional<ScreenRect> window = x.window(kTitle);
        const ScreenPixels shown = x.pixels(screen.width, screen.height);
        const ScreenPixels drawn = loadShot(shot(c.name));
        ASSERT_TRUE(window.has_value()) << "no window titled " << kTitle;
        ASSERT_GT(drawn.width, 0) << "the game's screenshot";
        if (c.fullScreen) {
            const ScreenRect mode{0, 0, c.width, c.height};
            EXPECT_EQ(screen, mode) << "the display switched to the mode";
            EXPECT_EQ(*window, mode) << "the window covers the mode from the display's origin";
            EXPECT_EQ(drawn.width, c.width);
            EXPECT_EQ(drawn.height, c.height);
            // What the display shows is the whole picture the game drew (the
            // countdown's text may have moved on meanwhile).
            EXPECT_LT(differences(shown, drawn), drawn.width * drawn.height / 50)
                << "the display shows another picture than the game drew";
        } else {
            EXPECT_EQ(screen, (ScreenRect{0, 0, ModeSwitchingDisplay::kDesktopWidth,
                                          ModeSwitchingDisplay::kDesktopHeight}))
                << "the desktop's mode is back";
            EXPECT_EQ(window->width, c.width);
            EXPECT_EQ(window->height, c.height);
            EXPECT_GE(window->x, 0) << *window << " is whole on the desktop";
            EXPECT_GE(window->y, 0) << *window << " is whole on the desktop";
            EXPECT_LE(window->x + window->width, screen.width) << *window;
            EXPECT_LE(window->y + window->height, screen.height) << *window;
        }
        if (!c.popup) return;
        // The popup's frame and buttons as the game drew them, and where the
        // display shows them: whole, at the same place (offset by the
        // window's place on the screen). KEEP has its own picture's colour;
        // REVERT, which the cursor is on, mirrors it across the frame, in
        // the colour of its highlight.
        const ScreenRect frame = boxOf(drawn, placeholder("tarvek_popup_bkg"));
        const ScreenRect keep = boxOf(drawn, placeholder("tarvek_popup_btn_left"));
        ASSERT_GT(frame.width, 20) << "no popup frame in the game's screenshot";
        ASSERT_GT(keep.width, 20) << "no KEEP button in the game's screenshot";
        const int revertX = 2 * frame.x + frame.width - keep.x - keep.width / 2;
        const int revertY = keep.y + keep.height / 2;
        const uint8_t* at =
            drawn.rgb.data() + (static_cast<std::size_t>(revertY) * drawn.width + revertX) * 3;
        const struct {
            const char* name;
            Colour colour;
        } parts[] = {{"frame", placeholder("tarvek_popup_bkg")},
                     {"KEEP", placeholder("tarvek_popup_btn_left")},
                     {"REVERT", {at[0], at[1], at[2]}}};
        for (const auto& part : parts) {
            SCOPED_TRACE(part.name);
            ScreenRect inWindow = boxOf(drawn, part.colour);
            ASSERT_GT(inWindow.width, 20) << "not found in the game's screenshot";
            inWindow.x += window->x;
            inWindow.y += window->y;
            EXPECT_EQ(boxOf(shown, part.colour), inWindow) << "not shown whole";
            EXPECT_GE(inWindow.x, 0);
            EXPECT_GE(inWindow.y, 0);
            EXPECT_LE(inWindow.x + inWindow.width, screen.width) << inWindow;
            EXPECT_LE(inWindow.y + inWindow.height, screen.height) << inWindow;
        }
    }

    static ModeSwitchingDisplay* display_;
    static int counter_;
    fs::path folder_;
};

ModeSwitchingDisplay* FullScreenWithoutWindowManager::display_ = nullptr;
int FullScreenWithoutWindowManager::counter_ = 0;

TEST_P(FullScreenWithoutWindowManager, ThePictureCoversTheDisplaysModeAndAWindowStaysOnIt) {
    const RunCase& c = GetParam();
    std::ofstream(folder_ / "xdg/TarvekDoravev/UserDefault.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>"
        << "<numVersion>109</numVersion><doOnceAgain>true</doOnceAgain>"
        << "<fullScreen>" << (c.startFullScreen ? "true" : "false") << "</fullScreen>"
        << "<resolutionWidth>" << c.startWidth << "</resolutionWidth>"
        << "<resolutionHeight>" << c.startHeight << "</resolutionHeight></userDefaultRoot>\n";
    std::string script;
    for (const std::string& step : c.steps) {
        if (step[0] == '@') {
            // Time for the test to read the display; the popup's countdown
            // is far longer.
            script += "screenshot " + shot(step.substr(1)).string() + "\nwait 90\n";
        } else {
            script += step + "\n";
        }
    }
    script += "quit\n";
    std::ofstream(folder_ / "script.txt") << script;

    DisplayReader x(display_->name());
    ASSERT_TRUE(x.connected());
    std::future<RunResult> game = std::async(std::launch::async, [&] {
        return runGame(
            {"--data-dir", folder_.string(), "--script", (folder_ / "script.txt").string()},
            folder_, std::chrono::seconds(120), display_->name());
    });
    for (const Checkpoint& checkpoint : c.checkpoints) {
        if (!waitForShot(checkpoint.name, game)) {
            ADD_FAILURE() << "the script never reached " << checkpoint.name;
            break;
        }
        check(checkpoint, x);
    }
    const RunResult r = game.get();
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err.find("script line"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, FullScreenWithoutWindowManager,
                         ::testing::Values(startedInFullScreen(), fullScreenFromTheMenu()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return td::test::caseName(info.param.name);
                         });

}  // namespace
}  // namespace app::test
