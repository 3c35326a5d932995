// The shell in a real window (run under xvfb-run): focus changes and Alt+Enter
// arrive as injected SDL events through the view and the game's window
// procedure; shaders are built from resource files with the desktop-GL retry;
// the game layer shows an RGB565 frame in its viewport.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/SDLJoystickHandler.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/WindowManager.h"
#include "platform/cocos2d/cocos2d.h"
#include "tests/cocos2dx/window/X11Window.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"

namespace shell::test {
namespace {

// These windows answer focus changes: an X server of the program's own keeps
// other tests' windows from taking their focus (gtest owns the environment).
const ::testing::Environment* const kOwnDisplay =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDisplayForThisProgram);

using namespace cocos2d;
namespace fs = std::filesystem;

// File utilities whose writable path is the test's temporary folder; SetUp installs one as the
// shared instance and TearDown purges it.
class TempFileUtils : public CCFileUtils {
public:
    explicit TempFileUtils(std::string folder) : folder_(std::move(folder)) { init(); }
    std::string getWritablePath() override { return folder_; }

private:
    std::string folder_;
};

// Maps a position in pixels to clip space: with screenSize 800 x 600, (400, 300) gives (0, 0) and
// (800, 600) gives (1, 1); the precision line counts only when GL_ES is set.
constexpr const char* kVertexShader = R"(#if GL_ES
precision highp float;
#endif
attribute vec2 position;
attribute vec2 texcoord;
uniform vec2 screenSize;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(position / screenSize * 2.0 - 1.0, 0.0, 1.0);
    v_texcoord = texcoord;
}
)";

// Every uniform is read yet the colour stays the picture's, or all but: sourceSize is multiplied
// and divided out, and the scanline colour is mixed in with weight scan.a * 0.0001; a uniform the
// shader never uses can be dropped by the linker, and glGetUniformLocation then gives -1.
constexpr const char* kFragmentShader = R"(#if GL_ES
precision highp float;
#endif
uniform sampler2D sampler;
uniform sampler2D scanline_sampler;
uniform vec2 textureSize;
uniform vec2 sourceSize;
varying vec2 v_texcoord;
void main() {
    vec4 scan = texture2D(scanline_sampler, v_texcoord * textureSize);
    vec3 picture = texture2D(sampler, v_texcoord * sourceSize / sourceSize).rgb;
    gl_FragColor = vec4(mix(picture, vec3(scan.r), scan.a * 0.0001), 1.0);
}
)";

// Builds a real window view, a director driven by a clock the test sets, an emulator host without
// its own thread, the screen presentation and the window manager, then routes the view's window
// messages to the game's window procedure.
class WindowShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without DISPLAY the test is skipped before director_ is set, and TearDown then returns
        // at once because director_ is still null.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        // The folder name holds the process id and the test's name, so runs side by side and tests
        // one after another never share files.
        temp_ = fs::temp_directory_path() /
                ("td_window_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run left under the same name before the folders are made
        // again.
        fs::remove_all(temp_);
        fs::create_directories(temp_ / "resources/game");
        previousDir_ = fs::current_path();
        // The current directory is changed before emu::initResourcePath runs; previousDir_ is kept
        // so TearDown can go back to it.
        fs::current_path(temp_);
        emu::initResourcePath();
        emu::setWritableDirectoryOverride((temp_ / "writable").string());
        // An in-memory store, so each test starts with no keys; checks like contains("fullScreen")
        // depend on that.
        installSettingsStore(&settings_);
        CCFileUtils::setSharedFileUtils(new TempFileUtils((temp_ / "writable/").string()));
        gameConfig().landscape.store(1);
        ScreenMetrics& m = screenMetrics();
        // The metrics are reset to a default-constructed value before initScreenMetrics, so no
        // field survives from an earlier test.
        m = ScreenMetrics();
        initScreenMetrics(600, 800, 800, 600);

        // The backend has to be chosen before sharedOpenGLView creates the view.
        CCEGLView::setBackend(CCViewBackend::Window);
        view_ = CCEGLView::sharedOpenGLView();
        view_->setFrameSize(800, 600);
        ASSERT_TRUE(view_->isOpenGLReady());
        view_->setDesignResolutionSize(800, 600, kResolutionNoBorder);
        director_ = CCDirector::sharedDirector();
        director_->setOpenGLView(view_);
        // The director reads now_, which only frame() advances, so its timing depends on the
        // frames run and not on wall time.
        director_->setClock([this] { return now_; });

        online_.netplay = &netplay_;
        emu::EmulatorHost::Options options;
        options.commands = &commands_;
        options.events = &events_;
        options.online = &online_;
        // No emulator thread: the host changes state only when the tests call it.
        options.startThread = false;
        host_ = std::make_unique<emu::EmulatorHost>(options);
        host_->setDriver(&driver_);
        presentation_ = std::make_unique<ScreenPresentation>(host_.get());
        host_->setPresentation(presentation_.get());
        windows_ = std::make_unique<WindowManager>(presentation_.get());
        // No application is given here; a test that needs one sets its own and sets the targets
        // back before it goes out of scope.
        app::setWindowProcedureTargets(host_.get(), nullptr, windows_.get());
        view_->setWndProc(app::windowProcedure);
        frame();  // whatever the X server reported about the new window
    }

    void TearDown() override {
        // Matches the early return of a skipped SetUp; the window procedure is unhooked first so
        // that events polled while ending reach no object being destroyed.
        if (!director_) return;
        view_->setWndProc(nullptr);
        app::setWindowProcedureTargets(nullptr, nullptr, nullptr);
        director_->end();
        // The loop run after end() lets the director carry out the end it was asked for.
        director_->mainLoop();
        windows_.reset();
        // Shaders are released while the view, and with it its GL context, still exists.
        presentation_->releaseShaders();
        presentation_.reset();
        host_->setDriver(nullptr);
        host_.reset();
        CCEGLView::purgeSharedOpenGLView();
        CCPoolManager::sharedPoolManager()->pop();
        CCTextureCache::purgeSharedTextureCache();
        CCFileUtils::purgeFileUtils();
        installSettingsStore(nullptr);
        emu::setWritableDirectoryOverride("");
        // The scanline type is static to ScreenPresentation, so it is reset for the next test.
        ScreenPresentation::resetScanlineType();
        // The previous directory is restored before the temporary one is removed.
        fs::current_path(previousDir_);
        fs::remove_all(temp_);
    }

    // One frame is 1/60 s of the test clock; events are polled after the director's loop, so the
    // effect of an event pushed beforehand shows once frame() returns.
    void frame() {
        now_ += 1.0 / 60;
        director_->mainLoop();
        view_->pollEvents();
    }

    // An ASSERT inside a helper leaves only the helper; the test goes on. SDL_PushEvent gives 1
    // when the event is queued.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // The size the X server gives the window (the test's own reading).
    CCSize realSize() {
        // Start at zero, so a failed query reads as a 0 x 0 window.
        int w = 0;
        int h = 0;
        EXPECT_TRUE(x11WindowSize(view_->getWindow(), &w, &h)) << "not an X11 window";
        return CCSize(static_cast<float>(w), static_cast<float>(h));
    }
    // Frames until the view's frame has the window's real size (bounded):
    // the X server and a window manager, if any, act in their own time.
    void untilTheFrameIsTheRealSize() {
        // At most 100 frames with 10 ms waits between them, so about a second; it returns without
        // failing, and expectDesignShownWhole then reports the difference.
        for (int i = 0; i < 100; ++i) {
            frame();
            const CCSize real = realSize();
            if (view_->getFrameSize().width == real.width &&
                view_->getFrameSize().height == real.height)
                return;
            SDL_Delay(10);
        }
    }
    // The frame is the window's real size, and the whole design is shown in
    // it, in its shape, as large as fits.
    void expectDesignShownWhole(float width, float height) {
        const CCSize real = realSize();
        const CCSize frame = view_->getFrameSize();
        EXPECT_EQ(frame.width, real.width) << "laid out for the window's real size";
        EXPECT_EQ(frame.height, real.height) << "laid out for the window's real size";
        const CCRect viewport = view_->getViewPortRect();
        // Half a pixel of tolerance on each edge. Example: a 1000 x 500 frame with an 800 x 600
        // design gives a viewport of about 666.7 x 500 at x 166.7, so the larger fill ratio is
        // max(0.667, 1.0) = 1.0.
        EXPECT_GE(viewport.origin.x, -0.5f) << "nothing cut off";
        EXPECT_GE(viewport.origin.y, -0.5f) << "nothing cut off";
        EXPECT_LE(viewport.getMaxX(), frame.width + 0.5f) << "nothing cut off";
        EXPECT_LE(viewport.getMaxY(), frame.height + 0.5f) << "nothing cut off";
        EXPECT_NEAR(viewport.size.width / viewport.size.height, width / height, 0.01f);
        EXPECT_GT(std::max(viewport.size.width / frame.width, viewport.size.height / frame.height),
                  0.99f)
            << "fills the window one way";
        EXPECT_EQ(view_->getDesignResolutionSize().width, width);
        EXPECT_EQ(view_->getDesignResolutionSize().height, height);
    }

    void windowEvent(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The window id routes the event to this view's window.
        e.window.windowID = SDL_GetWindowID(view_->getWindow());
        e.window.event = static_cast<Uint8>(id);
        push(e);
    }

    void key(Uint32 type, SDL_Scancode scancode) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(view_->getWindow());
        // Only the scancode is set; the key's state follows the event type.
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        push(e);
    }

    void writeResource(const std::string& name, const std::string& text) {
        // The temporary stream writes and closes the file by the end of the statement, before any
        // load reads it.
        std::ofstream(temp_ / "resources/game" / name) << text;
    }

    void startGame() {
        // Boot, game mode, unstopped, then resume, in that order; the assertion makes sure the
        // pause tests start from a running game.
        host_->bootDriver("fake");
        host_->setMode(emu::EmulatorHost::kModeGame);
        host_->setStopped(false);
        host_->resume();
        ASSERT_FALSE(host_->isPaused());
    }

    fs::path temp_;
    fs::path previousDir_;
    MemorySettingsStore settings_;
    // The clock starts at 10 seconds, not at zero.
    double now_ = 10;
    CCEGLView* view_ = nullptr;
    CCDirector* director_ = nullptr;
    emu::EmuCommandQueue commands_;
    emu::EmuEventQueue events_;
    emu::test::FakeNetplay netplay_;
    emu::OnlineServices online_;
    emu::test::FakeDriver driver_;
    std::unique_ptr<emu::EmulatorHost> host_;
    std::unique_ptr<ScreenPresentation> presentation_;
    std::unique_ptr<WindowManager> windows_;
};

TEST_F(WindowShellTest, FocusLossInGamePausesTheEmulatorAndClearsBothPads) {
    startGame();
    settings_.setBoolForKey("isInGame", true);
    // Nonzero words on both pads, so clearing them can be seen.
    host_->setInputWord(0, 0x101);
    host_->setInputWord(1, 0x8);

    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    frame();
    EXPECT_TRUE(host_->isPaused());
    EXPECT_EQ(host_->inputWord(0), 0u);
    EXPECT_EQ(host_->inputWord(1), 0u);
    EXPECT_EQ(applicationActiveFlag().load(), 0);
    EXPECT_TRUE(settings_.getBoolForKey("pauseApplication", false));
    // Exactly one event is queued for the whole focus loss.
    EXPECT_EQ(events_.size(), 1u) << "the pause event for the in-game scene";

    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    frame();
    EXPECT_EQ(applicationActiveFlag().load(), 1);
    // The default true in the lookup means the key must have been written as false, not removed.
    EXPECT_FALSE(settings_.getBoolForKey("pauseApplication", true));
}

// Records the background and foreground calls of the window procedure.
class RecordingApplication : public CCApplication {
public:
    // Launching does nothing and reports success; only the two focus calls are recorded.
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    std::vector<std::string> calls;
};

TEST_F(WindowShellTest, FocusLossOnAMenuSendsTheApplicationToTheBackground) {
    RecordingApplication application;
    // The local application is a target only for this test; the targets are set back without it
    // before it goes out of scope.
    app::setWindowProcedureTargets(host_.get(), &application, windows_.get());
    startGame();
    // isInGame false stands for a menu, where the game must keep running.
    settings_.setBoolForKey("isInGame", false);
    host_->setInputWord(0, 0x2);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    frame();
    EXPECT_EQ(application.calls, (std::vector<std::string>{"background"}));
    EXPECT_FALSE(host_->isPaused()) << "only a game in progress is paused";
    EXPECT_EQ(host_->inputWord(0), 0u) << "the pads are cleared in any case";

    // Regaining the focus with no running scene leaves the resolution alone.
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    frame();
    EXPECT_EQ(application.calls, (std::vector<std::string>{"background", "foreground"}));
    EXPECT_FALSE(settings_.contains("resolutionWidth"));
    // With a running scene it sets the resolution again from the landscape pair.
    director_->runWithScene(CCScene::create());
    frame();
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    frame();
    EXPECT_EQ(settings_.getIntegerForKey("resolutionWidth", 0), 800);
    EXPECT_EQ(settings_.getIntegerForKey("resolutionHeight", 0), 600);
    // Puts back the SetUp targets so no later event reaches the destroyed local application.
    app::setWindowProcedureTargets(host_.get(), nullptr, windows_.get());
}

TEST_F(WindowShellTest, MouseMovesAreDroppedWhileTheApplicationIsPaused) {
    // Counts moves only; button calls are ignored.
    struct Listener : BriskoMouseDelegate {
        void mouseMoved(const CCPoint&) override { ++moves; }
        void buttonsPressed(unsigned int) override {}
        void buttonsReleased(unsigned int) override {}
        int moves = 0;
    } listener;
    windows_->setMouseListener(&listener);
    settings_.setBoolForKey("pauseApplication", true);
    // lParam packs x in the low word and y in the high word: (20 << 16) | 10 is x 10, y 20, the
    // position checked below.
    view_->WindowProc(WM_MOUSEMOVE, 0, (20 << 16) | 10);
    EXPECT_EQ(listener.moves, 0);
    settings_.setBoolForKey("pauseApplication", false);
    view_->WindowProc(WM_MOUSEMOVE, 0, (20 << 16) | 10);
    EXPECT_EQ(listener.moves, 1);
    EXPECT_FLOAT_EQ(windows_->mousePosition().x, 10);
    EXPECT_FLOAT_EQ(windows_->mousePosition().y, 20);
    // The listener is a local, so the manager must stop pointing to it before the test ends.
    windows_->setMouseListener(nullptr);
}

TEST_F(WindowShellTest, AltEnterTogglesFullScreenAndAltAloneDoesNothing) {
    director_->runWithScene(CCScene::create());
    frame();
    // Alt pressed and released alone must neither toggle nor write the fullScreen key at all.
    key(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    key(SDL_KEYUP, SDL_SCANCODE_LALT);
    frame();
    EXPECT_FALSE(windows_->isFullScreen());
    EXPECT_FALSE(settings_.contains("fullScreen"));

    // Alt held while Return goes down and up is the toggle; the key state is handled within one
    // frame's poll.
    key(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_LALT);
    frame();
    EXPECT_TRUE(windows_->isFullScreen());
    EXPECT_TRUE(settings_.getBoolForKey("fullScreen", false));
    EXPECT_TRUE(presentation_->layoutChanged) << "the game layer recomputes its viewport";

    key(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    key(SDL_KEYUP, SDL_SCANCODE_LALT);
    frame();
    EXPECT_FALSE(windows_->isFullScreen());
    EXPECT_FALSE(settings_.getBoolForKey("fullScreen", true));
    // Leaving full screen puts the window back at the 800 x 600 set in SetUp.
    EXPECT_EQ(view_->getFrameSize().width, 800);
    EXPECT_EQ(view_->getFrameSize().height, 600);
}

TEST_F(WindowShellTest, JoystickEventsStayQueuedForTheGameLayersPoll) {
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    // The joystick index and button are arbitrary values, checked again after the poll.
    e.jbutton.which = 7;
    e.jbutton.button = 3;
    e.jbutton.state = SDL_PRESSED;
    push(e);
    // A window event pushed after it shows that polling still handles window events while joystick
    // events are left in the queue.
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    frame();
    EXPECT_EQ(applicationActiveFlag().load(), 1) << "window events are still handled";
    SDL_Event left{};
    // SDL_GETEVENT over the type range from axis motion to button up removes the first joystick
    // event still queued.
    ASSERT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYBUTTONUP), 1);
    EXPECT_EQ(left.type, SDL_JOYBUTTONDOWN);
    EXPECT_EQ(left.jbutton.button, 3);
}

TEST_F(WindowShellTest, SetResolutionKeepsTheWindowModeAtTheNewSize) {
    director_->runWithScene(CCScene::create());
    frame();
    // In a window, a new resolution is stored, sets the landscape and portrait metrics, resizes
    // the window and the running scene.
    windows_->setResolution(1024, 640);
    EXPECT_FALSE(windows_->isFullScreen());
    EXPECT_EQ(settings_.getIntegerForKey("resolutionWidth", 0), 1024);
    EXPECT_EQ(settings_.getIntegerForKey("resolutionHeight", 0), 640);
    EXPECT_EQ(screenMetrics().landscapeWidth, 1024);
    EXPECT_EQ(screenMetrics().portraitWidth, 640);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(view_->getWindow(), &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 640);
    EXPECT_EQ(director_->getRunningScene()->getContentSize().width, 1024);

    windows_->toggleFullScreen();
    ASSERT_TRUE(windows_->isFullScreen());
    // While full screen, a new resolution leaves full screen on at the new size.
    windows_->setResolution(800, 600);
    EXPECT_TRUE(windows_->isFullScreen()) << "full screen is entered again at the new size";
    untilTheFrameIsTheRealSize();
    expectDesignShownWhole(800, 600);
    windows_->toggleFullScreen();
    EXPECT_FALSE(windows_->isFullScreen());
    untilTheFrameIsTheRealSize();
    expectDesignShownWhole(800, 600);
}

// Without a window manager nothing keeps the window on the screen: a window
// that a new resolution makes reach past the screen's edge comes back onto
// it, just enough (the video mode's confirmation, in its middle, with it); one
// that still fits where it is stays there.
TEST_F(WindowShellTest, AWindowGrownByANewResolutionStaysOnTheScreen) {
    director_->runWithScene(CCScene::create());
    frame();
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    const struct {
        const char* name;
        // Where the window is placed at 800 x 600; -1: centred, as it starts.
        int x;
        int y;
        int width;
        int height;
    } cases[] = {
        {"centred, then the screen's size", -1, -1, screen.w, screen.h},
        {"near the bottom right corner", screen.w - 850, screen.h - 650, 1024, 768},
        {"past the right edge only", screen.w - 850, 20, 1024, 640},
        {"still fits where it is", 10, 20, 1024, 768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from 800 x 600 at its own place, so the cases don't depend on each
        // other.
        windows_->setResolution(800, 600);
        // -1 means centred: on a 1280 x 1024 screen an 800 x 600 window sits at (240, 212).
        const int placedX = c.x < 0 ? (screen.w - 800) / 2 : c.x;
        const int placedY = c.y < 0 ? (screen.h - 600) / 2 : c.y;
        SDL_SetWindowPosition(view_->getWindow(), placedX, placedY);
        frame();
        int x = -1;
        int y = -1;
        ASSERT_TRUE(x11WindowPosition(view_->getWindow(), &x, &y));
        // The starting place is checked before the resize, so any move afterwards comes from
        // setResolution.
        ASSERT_EQ(x, placedX);
        ASSERT_EQ(y, placedY);

        windows_->setResolution(c.width, c.height);
        frame();
        ASSERT_EQ(realSize().width, c.width);
        ASSERT_EQ(realSize().height, c.height);
        ASSERT_TRUE(x11WindowPosition(view_->getWindow(), &x, &y));
        // Example on a 1280 x 1024 screen: placed at x 430, a 1024-wide window must move to 1280 -
        // 1024 = 256; placed at 10 it stays at 10; a centred one at the screen's size moves to 0.
        EXPECT_EQ(x, std::min(placedX, screen.w - c.width)) << "moved just enough";
        EXPECT_EQ(y, std::min(placedY, screen.h - c.height)) << "moved just enough";
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + c.width, screen.w) << "on the screen";
        EXPECT_LE(y + c.height, screen.h) << "on the screen";
    }
}

// The window's real size differs from the one asked for (a window manager
// imposed it): the frame follows it and the 800 x 600 design is scaled into
// it whole, with borders where the shapes differ.
TEST_F(WindowShellTest, ViewportFollowsTheRealWindowSizeScaledNeverCropped) {
    director_->runWithScene(CCScene::create());
    frame();
    // Resizes the window directly on the X server, not through SDL, as a window manager would.
    ASSERT_TRUE(x11ResizeWindow(view_->getWindow(), 1000, 500));
    untilTheFrameIsTheRealSize();
    EXPECT_EQ(view_->getFrameSize().width, 1000);
    EXPECT_EQ(view_->getFrameSize().height, 500);
    expectDesignShownWhole(800, 600);
    const CCRect viewport = view_->getViewPortRect();
    // 1000 x 500 is wider than 4:3, so the height is filled: about 666.7 x 500, with 166.7 pixels
    // of border on each side.
    EXPECT_NEAR(viewport.size.height, 500, 0.5) << "fills the height";
    EXPECT_NEAR(viewport.origin.x, (1000 - viewport.size.width) / 2, 0.5) << "centred";
}

// A size SDL reports that the window does not have (it reports the display's
// size after a full-screen request that no window manager carried out): the
// frame keeps the size the window really has.
TEST_F(WindowShellTest, ASizeTheWindowDoesNotHaveIsNotFollowed) {
    director_->runWithScene(CCScene::create());
    frame();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(view_->getWindow());
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // A size the window never takes; only the X server's own reading is followed.
    e.window.data1 = 1280;
    e.window.data2 = 1024;
    push(e);
    frame();
    EXPECT_EQ(view_->getFrameSize().width, 800);
    EXPECT_EQ(view_->getFrameSize().height, 600);
    expectDesignShownWhole(800, 600);
}

// Full screen, with the display's mode switched or at the desktop's mode: the
// screen is laid out for the size the window really has afterwards, whatever
// the window manager did (under Xvfb there is none, and the window keeps its
// size), and so again back in a window.
struct FullScreenCase {
    const char* name;
    // Passed to refuseExclusiveModeSwitch; true forces the desktop-mode full screen.
    bool refuseModeSwitch;
};
// Lets gtest print a case by its name.
void PrintTo(const FullScreenCase& c, std::ostream* os) {
    *os << c.name;
}
class FullScreenTest : public WindowShellTest,
                       public ::testing::WithParamInterface<FullScreenCase> {};

TEST_P(FullScreenTest, LaidOutForTheSizeTheWindowReallyHas) {
    director_->runWithScene(CCScene::create());
    frame();
    windows_->refuseExclusiveModeSwitch(GetParam().refuseModeSwitch);
    windows_->toggleFullScreen();
    ASSERT_TRUE(windows_->isFullScreen());
    untilTheFrameIsTheRealSize();
    expectDesignShownWhole(800, 600);
    windows_->toggleFullScreen();
    ASSERT_FALSE(windows_->isFullScreen());
    untilTheFrameIsTheRealSize();
    expectDesignShownWhole(800, 600);
}

// The names become the instantiated tests' suffixes, mode_switch and desktop_mode.
INSTANTIATE_TEST_SUITE_P(Modes, FullScreenTest,
                         ::testing::Values(FullScreenCase{"mode_switch", false},
                                           FullScreenCase{"desktop_mode", true}),
                         [](const ::testing::TestParamInfo<FullScreenCase>& info) {
                             return std::string(info.param.name);
                         });

// The switch to the chosen resolution's mode fails: full screen comes at the
// desktop's mode, the stored setting stays full screen, and the picture is
// scaled into the window.
TEST_F(WindowShellTest, FullScreenFallsBackToTheDesktopModeWhenTheModeSwitchFails) {
    director_->runWithScene(CCScene::create());
    frame();
    // The mode switch is refused, so full screen has to fall back to the desktop mode.
    windows_->refuseExclusiveModeSwitch(true);
    windows_->toggleFullScreen();
    untilTheFrameIsTheRealSize();
    ASSERT_TRUE(windows_->isFullScreen());
    EXPECT_TRUE(windows_->isDesktopFullScreen());
    EXPECT_TRUE(settings_.getBoolForKey("fullScreen", false));
    // In SDL2 the desktop full-screen flag includes the plain full-screen bit, so this holds for
    // either kind.
    EXPECT_TRUE(SDL_GetWindowFlags(view_->getWindow()) & SDL_WINDOW_FULLSCREEN);
    expectDesignShownWhole(800, 600);

    windows_->toggleFullScreen();
    EXPECT_FALSE(windows_->isFullScreen());
    EXPECT_FALSE(windows_->isDesktopFullScreen());
    EXPECT_FALSE(settings_.getBoolForKey("fullScreen", true));
    untilTheFrameIsTheRealSize();
    // Back in a window, the frame is again the 800 x 600 of SDL's setup.
    EXPECT_EQ(view_->getFrameSize().width, 800);
    EXPECT_EQ(view_->getFrameSize().height, 600);
}

// Full screen puts the window over the display itself only where no window
// manager runs: one that names itself on the root window places its
// full-screen windows, and the game leaves the window to it. A mark left by
// a manager that has ended names a window that is gone, and counts as none.
TEST_F(WindowShellTest, TheWindowIsPutOverTheDisplayOnlyWhereNoWindowManagerRuns) {
    director_->runWithScene(CCScene::create());
    frame();
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    const struct {
        const char* name;
        // The mark is the root window's _NET_SUPPORTING_WM_CHECK property naming a window; the
        // ended case destroys that window and leaves the property.
        bool manager;       // a manager's mark on the root window
        bool managerEnded;  // its window gone since
        bool putOverDisplay;
    } cases[] = {
        {"no window manager", false, false, true},
        {"a window manager", true, false, false},
        {"the mark of a window manager that has ended", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long marking = 0;
        // Without a manager, marking stays 0, which x11DestroyWindow ignores.
        if (c.manager) marking = x11MarkAWindowManager(view_->getWindow());
        if (c.managerEnded) x11DestroyWindow(view_->getWindow(), marking);
        int x = -1;
        int y = -1;
        ASSERT_TRUE(x11WindowPosition(view_->getWindow(), &x, &y));
        // Position and size are read before the toggle so the managed case can be compared with
        // them.
        const CCSize before = realSize();
        windows_->toggleFullScreen();
        ASSERT_TRUE(windows_->isFullScreen());
        frame();
        int nowX = -1;
        int nowY = -1;
        ASSERT_TRUE(x11WindowPosition(view_->getWindow(), &nowX, &nowY));
        // Without a live manager, the window must cover the display's bounds exactly; with one, it
        // must keep both its place and its size.
        if (c.putOverDisplay) {
            EXPECT_EQ(nowX, screen.x);
            EXPECT_EQ(nowY, screen.y);
            EXPECT_EQ(realSize().width, screen.w);
            EXPECT_EQ(realSize().height, screen.h);
        } else {
            EXPECT_EQ(nowX, x) << "moved under a window manager";
            EXPECT_EQ(nowY, y) << "moved under a window manager";
            EXPECT_EQ(realSize().width, before.width);
            EXPECT_EQ(realSize().height, before.height);
        }
        untilTheFrameIsTheRealSize();
        expectDesignShownWhole(800, 600);
        // Removes the mark, destroys the marker window unless the case already did, and leaves
        // full screen, so each case starts windowed with no mark.
        x11ClearWindowManagerMark(view_->getWindow());
        if (!c.managerEnded) x11DestroyWindow(view_->getWindow(), marking);
        windows_->toggleFullScreen();
        ASSERT_FALSE(windows_->isFullScreen());
        untilTheFrameIsTheRealSize();
    }
}

TEST_F(WindowShellTest, TateRotationIsRefusedAndStoresTheUnchangedState) {
    // Refused: nothing is rotated, and the lookup's default true shows that false was stored.
    EXPECT_FALSE(windows_->setTateMode(1));
    EXPECT_FALSE(windows_->isTate());
    EXPECT_FALSE(settings_.getBoolForKey("tateMode", true));
}

TEST_F(WindowShellTest, DisplayModesAreUniqueAndAtLeastTheMinimumSize) {
    const std::vector<DisplayMode> modes = windows_->listDisplayModes(true, true);
    ASSERT_FALSE(modes.empty()) << "Xvfb reports its screen mode";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // The longer side must be at least 640 and the shorter at least 480, so modes in either
        // orientation count.
        EXPECT_GE(std::max(modes[i].width, modes[i].height), 640);
        EXPECT_GE(std::min(modes[i].width, modes[i].height), 480);
        for (std::size_t j = i + 1; j < modes.size(); ++j)
            EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height);
    }
    // A minimum no mode meets: a list passed false as its first argument keeps the earlier count,
    // while one passed true is rebuilt and comes out empty.
    windows_->setMinimumModeSize(100000, 100000);
    EXPECT_EQ(windows_->listDisplayModes(false, true).size(), modes.size()) << "cached";
    EXPECT_TRUE(windows_->listDisplayModes(true, true).empty());
}

TEST_F(WindowShellTest, ShadersBuildWithTheirUniformsForEachFrameSize) {
    writeResource("default.vsh", kVertexShader);
    writeResource("default.fsh", kFragmentShader);
    writeResource("hud.vsh", kVertexShader);
    writeResource("hud.fsh", kFragmentShader);
    // Both programs are built from the files just written: default for the game, hud for the HUD.
    presentation_->initShaders();
    ASSERT_TRUE(presentation_->shadersReady);
    ASSERT_NE(presentation_->gameProgram, 0u);
    ASSERT_NE(presentation_->hudProgram, 0u);
    EXPECT_FALSE(presentation_->stripGlesLines);
    EXPECT_NE(presentation_->scanlineTexture, 0u);

    auto uniform = [](unsigned int program, const char* name) {
        // Starts at -1, so a failed read shows as -1 rather than a plausible size.
        GLfloat v[2] = {-1, -1};
        glGetUniformfv(program, glGetUniformLocation(program, name), v);
        return std::pair<float, float>(v[0], v[1]);
    };
    const unsigned int p = presentation_->gameProgram;
    // Each texture side is the power of two at or above the source's: 256 x 240 gives 256 x 256,
    // and the 320-wide driver below gives 512 x 256.
    EXPECT_EQ(uniform(p, "textureSize"), (std::pair<float, float>(256, 256)));
    EXPECT_EQ(uniform(p, "sourceSize"), (std::pair<float, float>(256, 240)));
    EXPECT_EQ(uniform(p, "screenSize"), (std::pair<float, float>(800, 600)));

    emu::test::FakeDriver wide(320);
    host_->setDriver(&wide);
    // The uniforms are set again from the host's current driver.
    presentation_->setShaderUniforms(p);
    EXPECT_EQ(uniform(p, "textureSize"), (std::pair<float, float>(512, 256)));
    EXPECT_EQ(uniform(p, "sourceSize"), (std::pair<float, float>(320, 240)));
    // The fixture's driver goes back before the local wide one is destroyed.
    host_->setDriver(&driver_);
}

TEST_F(WindowShellTest, ShaderThatFailsIsRetriedWithTheGlEsLinesCommentedOut) {
    // The first line names a macro that GLSL ES refuses in #if; commented out
    // (with its #endif) the source compiles.
    writeResource("default.vsh", std::string("#if GL_ES_ONLY_IN_THIS_TEST\n#endif\n") +
                                     "attribute vec2 position;\nattribute vec2 texcoord;\n"
                                     "varying vec2 v_texcoord;\nvoid main() {\n"
                                     "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                     "    v_texcoord = texcoord;\n}\n");
    writeResource("default.fsh",
                  "precision mediump float;\nuniform sampler2D sampler;\n"
                  "varying vec2 v_texcoord;\nvoid main() {\n"
                  "    gl_FragColor = texture2D(sampler, v_texcoord);\n}\n");
    // The first compile fails; the retry with the GL ES lines commented out succeeds, and
    // stripGlesLines stays set for later loads.
    const unsigned int program = presentation_->createShaderProgram("default");
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(presentation_->stripGlesLines);
    // Later loads comment the lines out at once: a vertex shader keeps working.
    writeResource("later.vsh", kVertexShader);
    writeResource("later.fsh",
                  "precision mediump float;\nvoid main() {\n"
                  "    gl_FragColor = vec4(1.0);\n}\n");
    // The #if GL_ES block of kVertexShader is commented out at once here.
    const unsigned int later = presentation_->createShaderProgram("later");
    EXPECT_NE(later, 0u);
    // A missing file gives no program and no crash.
    EXPECT_EQ(presentation_->createShaderProgram("missing"), 0u);
    // The test deletes the two programs it made.
    glDeleteProgram(program);
    glDeleteProgram(later);
}

TEST_F(WindowShellTest, GameLayerShowsTheRgb565FrameInItsViewport) {
    settings_.setIntegerForKey("aspectRatioState", 1);  // 4:3 in the 800 x 600 window
    host_->bootDriver("fake");
    driver_.screenValue = 0xF800;  // pure red
    CCScene* scene = CCScene::create();
    CCGameLayer* layer = CCGameLayer::create(host_.get(), presentation_.get());
    ASSERT_NE(layer, nullptr);
    scene->addChild(layer, kGameLayerZOrder, kGameLayerTag);
    director_->runWithScene(scene);
    // A 256 x 240 frame, written with the driver's screen at a stride of 256 pixels per row.
    host_->frameBuffer().allocate(256, 240);
    host_->frameBuffer().write([this](uint16_t* pixels) { driver_.copyScreen(pixels, 256); });
    frame();
    // The 240-row frame is held in a 256 x 256 texture, the power of two at or above each side.
    EXPECT_EQ(layer->textureWidth(), 256);
    EXPECT_EQ(layer->textureHeight(), 256);
    // At 4:3 in an 800 x 600 window, the game fills the whole window.
    EXPECT_TRUE(layer->fullWindow());
    CCRenderer* renderer = director_->getRenderer();
    // Draws the scene by hand into the window's framebuffer so its pixels can be read back.
    renderer->beginFrame(view_->getViewPortRect(), director_->getWinSize());
    scene->visit();
    renderer->endFrame();
    std::vector<unsigned char> pixels(800 * 600 * 4);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // glReadPixels counts rows from the bottom; (400, 300) is at byte (300 * 800 + 400) * 4 =
    // 961600. Red at 240 or more and green and blue at 10 or less leave room for conversion from
    // 565.
    for (auto [x, y] : {std::pair{10, 10}, {400, 300}, {790, 590}}) {
        const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * 800 + x) * 4];
        EXPECT_GE(p[0], 240) << x << "," << y;
        EXPECT_LE(p[1], 10) << x << "," << y;
        EXPECT_LE(p[2], 10) << x << "," << y;
    }
    // With no new frame written since the last upload, uploadFrame reports nothing uploaded.
    EXPECT_FALSE(layer->uploadFrame()) << "no new frame: the texture keeps the last one";
}

}  // namespace
}  // namespace shell::test
