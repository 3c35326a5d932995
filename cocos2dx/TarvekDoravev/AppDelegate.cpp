/*
 * Sets up the game's engine state at launch, then either runs the menus' first scene or boots game
 * 1 directly, and drives optional per-frame automation. applicationDidFinishLaunching prepares the
 * director, the per-frame EventUpdater, the window orientation and audio. It schedules a
 * FrameWatcher when a frame limit, a screenshot or a script is set, and that watcher calls
 * afterFrame on every frame. The menus only start when a first-scene factory was set and
 * connectMenuServices leaves no seam unset. setScript has to run before launch for its script to
 * get a watcher.
 */
#include "cocos2dx/TarvekDoravev/AppDelegate.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include <GLES2/gl2.h>
#include <SDL.h>

#include "Emulator/boards/BoardFactory.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/TarvekDoravev/CrashHandler.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/WindowManager.h"
#include "online/netplay/NetplayHost.h"

namespace app {

using namespace cocos2d;

namespace {

// Empty until setFirstSceneFactory runs; while it is empty the normal start falls through to game
// 1.
FirstSceneFactory firstSceneFactory;

// Counts frames for the frame-limit and screenshot options.
class FrameWatcher : public CCObject {
public:
    // Holds a raw pointer, so the delegate has to outlive the scheduled watcher.
    explicit FrameWatcher(AppDelegate* app) : app_(app) {}
    // Scheduled with interval 0, so this runs on every frame the director draws.
    void tick(float dt) { app_->afterFrame(dt); }

private:
    AppDelegate* app_;
};

// The HUD over the running game, attached to the process-wide host and
// presentation, with its layout loaded.
void prepareGameHud() {
    shell::GameHud& hud = shell::GameHud::instance();
    hud.attach(&emu::EmulatorHost::getInstance(), &shell::ScreenPresentation::instance());
    hud.init();
    hud.loadLayout();
}

// A key event in SDL's queue, as the keyboard would have sent it to the window.
bool pushKeyEvent(int key, bool down) {
    // Returns false when the view has no window to address the event to.
    SDL_Window* window = CCEGLView::sharedOpenGLView()->getWindow();
    if (window == nullptr) return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = SDL_GetWindowID(window);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDL_Keycode>(key);
    // A keycode with no scancode on the current layout is refused rather than queued half-filled.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(key));
    if (event.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return false;
    // SDL_PushEvent returns 1 when queued; both 0 (filtered out) and a negative error give false.
    return SDL_PushEvent(&event) == 1;
}

}  // namespace

bool writeScreenshot(const std::string& path, std::string* why) {
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    if (view->isHeadless()) {
        if (why != nullptr) *why = "there is no window";
        return false;
    }
    const int w = static_cast<int>(view->getFrameSize().width);
    const int h = static_cast<int>(view->getFrameSize().height);
    // Four bytes per RGBA pixel, sized in size_t so large frames do not overflow int: 1280x720
    // gives 3,686,400 bytes.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    // Alignment 1 packs rows tightly, so each row is exactly w*4 bytes, the stride the flip below
    // assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom to top; the image runs top to bottom.
    std::vector<uint8_t> flipped(pixels.size());
    // With h = 720, output row 0 takes GL row 719 and output row 719 takes GL row 0.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.data() + static_cast<std::size_t>(h - 1 - y) * row, row,
                    flipped.data() + static_cast<std::size_t>(y) * row);
    CCImage image;
    if (!image.initWithImageData(flipped.data(), static_cast<int>(flipped.size()),
                                 CCImage::kFmtRawData, w, h)) {
        if (why != nullptr) *why = "the window's pixels could not be read";
        return false;
    }
    return image.saveToFile(path.c_str(), false, why);
}

void setFirstSceneFactory(FirstSceneFactory factory) {
    firstSceneFactory = std::move(factory);
}

void connectMenuServices(AppDelegate* application) {
    menus::MenuServices& services = menus::MenuServices::instance();
    services.prepareHud = prepareGameHud;
    // Stored in the shared game config, which the emulator host's config source reads on its own
    // thread.
    services.setGameMode = [](int mode) { shell::gameConfig().mode.store(mode); };
    // While the screen saver is disabled, SDL keeps the desktop's idle timer
    // reset as it pumps the window's events (and holds the session's
    // inhibition where there is one); asking again puts it back should
    // anything have turned the screen saver on.
    services.wakeDisplay = [] { SDL_DisableScreenSaver(); };
    menus::ScreenHooks& hooks = menus::ScreenHooks::instance();
    // With a null delegate only the director is ended: the settings are not flushed and the window
    // is not closed by this hook.
    hooks.quitApplication = [application] {
        if (application != nullptr)
            application->quit();
        else
            CCDirector::sharedDirector()->end();
    };
    menus::registerOnlineScreens();
}

void EventUpdater::update(float) {
    // Runs on the main thread, once per frame, from the director's scheduler.
    emu::dispatchEmulatorEvents();
}

AppDelegate::AppDelegate(StartOptions options) : options_(std::move(options)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setFatalError(const std::string& message) {
    fatalError_ = message;
    // A later call replaces the message; any non-empty message makes fatalError report failure.
    shell::logWarning("TarvekDoravev: " + message);
}

bool AppDelegate::applicationDidFinishLaunching() {
    CCDirector* director = CCDirector::sharedDirector();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    director->setOpenGLView(view);
    const CCSize frame = view->getFrameSize();
    view->setDesignResolutionSize(frame.width, frame.height, kResolutionNoBorder);
    director->setContentScaleFactor(2.0f);
    director->setDepthTest(false);

    // The scheduler keeps the updater for as long as the director runs.
    auto* updater = new EventUpdater();
    director->getScheduler()->scheduleUpdateForTarget(updater, 0, false);
    // Drops the reference taken by new, leaving the scheduler as the updater's only owner.
    updater->release();
    director->setAnimationInterval(1.0 / 60);

    shell::WindowManager& wm = shell::WindowManager::instance();
    // Portrait when the stored tateMode is set or the config already says not landscape, for
    // instance because the desktop was taller than it was wide.
    const bool portrait = shell::settingsStore().getBoolForKey("tateMode", false) ||
                          shell::gameConfig().landscape.load() == 0;
    wm.setTateMode(portrait ? 1 : 0);
    wm.applyPendingMode();
    wm.probeOrientation();

    CCFileUtils::sharedFileUtils()->addSearchPath("resources");
    shell::AudioPlayer::instance().createAudioSystem();

    // script_ is only set when setScript ran before launch, and then the frame watcher is
    // scheduled too.
    if (options_.frames > 0 || !options_.screenshot.empty() || script_) {
        auto* watcher = new FrameWatcher(this);
        director->getScheduler()->scheduleSelector(schedule_selector(FrameWatcher::tick), watcher,
                                                   0, false);
        // Same ownership hand-over as the updater: the scheduler keeps the watcher alive.
        watcher->release();
    }

    // The menus need both: no game-1 start option and a factory to build their first scene.
    if (!options_.startGame1 && firstSceneFactory) {
        connectMenuServices(this);
        // Checked after wiring, so any seam still empty stops the start; several names are joined
        // as "a, b".
        if (const std::vector<std::string> unset = menus::unsetMenuSeams(); !unset.empty()) {
            std::string names;
            for (const std::string& name : unset) names += (names.empty() ? "" : ", ") + name;
            setFatalError("the menus are not wired: " + names);
            return false;
        }
        CCScene* scene = firstSceneFactory();
        if (scene == nullptr) {
            setFatalError("the first scene could not be built");
            return false;
        }
        director->runWithScene(scene);
    } else {
        std::string error;
        if (!startGame1(error)) {
            setFatalError(error);
            return false;
        }
    }
    // Raised only after a successful start, so the handler installed for the test signal records a
    // running game.
    if (options_.testCrash) std::raise(testCrashSignal());
    return true;
}

void AppDelegate::setScript(std::vector<ScriptStep> steps) {
    TestScriptRunner::Actions actions;
    actions.pushKey = pushKeyEvent;
    actions.screenOnTop = scriptScreenOnTop;
    actions.screenNowOnTop = scriptScreenNowOnTop;
    actions.screenshot = [](const std::string& path, std::string& why) {
        if (!writeScreenshot(path, &why)) return false;
        std::printf("Screenshot: %s\n", path.c_str());
        std::fflush(stdout);
        return true;
    };
    actions.matchFrames = [] { return online::NetplayHost::instance().matchFramesAdvanced(); };
    // Replaces any script set earlier.
    script_ = std::make_unique<TestScriptRunner>(std::move(steps), std::move(actions));
}

void AppDelegate::afterFrame(float) {
    // Counts every watched frame, including those spent running a script.
    ++frames_;
    if (script_) {
        const TestScriptRunner::Status status = script_->runFrame();
        // A finished or failed script ends the run at once, and that frame never reaches the
        // frame-limit check.
        if (status != TestScriptRunner::Status::kRunning) {
            if (status == TestScriptRunner::Status::kFailed) setFatalError(script_->error());
            // Dropped before quit so that no later frame steps the script again.
            script_.reset();
            quit();
            return;
        }
    }
    // With frames set to 300, the run quits on the 300th call.
    if (options_.frames > 0 && frames_ >= options_.frames) {
        if (!options_.screenshot.empty()) {
            std::string why;
            if (writeScreenshot(options_.screenshot, &why)) {
                std::printf("Screenshot: %s\n", options_.screenshot.c_str());
            } else {
                // The run was asked for the picture: without it, it failed.
                setFatalError("could not write the screenshot " + options_.screenshot + " (" + why +
                              ")");
            }
        }
        // Quits even after a failed screenshot; the fatal error set above makes the run report
        // failure.
        quit();
    }
}

void AppDelegate::applicationDidEnterBackground() {
    CCDirector::sharedDirector()->stopAnimation();
    shell::AudioPlayer::instance().pause();
}

void AppDelegate::applicationWillEnterForeground() {
    CCDirector::sharedDirector()->startAnimation();
    shell::AudioPlayer::instance().foreground();
}

void AppDelegate::quit() {
    // The director ends first, then the settings are written, and only then is the window closed.
    CCDirector::sharedDirector()->end();
    shell::settingsStore().flush();
    CCEGLView::sharedOpenGLView()->WindowProc(WM_CLOSE, 0, 0);
}

bool startGame1(std::string& error) {
    emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
    shell::ScreenPresentation& presentation = shell::ScreenPresentation::instance();
    // Precondition: boardByCode knows kGameCode1, since the result is dereferenced unchecked.
    const emu::BoardInfo& game1 = *emu::boardByCode(emu::kGameCode1);
    // Waits for the emulator thread, so the driver below reflects the finished boot.
    emu::postEmulatorCommandAndWait(
        std::make_unique<emu::EmulatorBootCmd>(emu::makeBoard(game1.index, &host), game1.name));
    // The boot command has run: the emulator thread is back waiting for work.
    const emu::Board* board = host.driver();
    if (board == nullptr || !board->isRunning()) {
        // An empty boot error, or no board at all, falls back to "the board did not boot".
        const std::string why = board != nullptr ? board->bootError() : std::string();
        error = "game 1 could not start: " +
                (why.empty() ? std::string("the board did not boot") : why);
        return false;
    }
    // The config only changes after a successful boot, so a failed start leaves the previous game
    // and mode in place.
    shell::gameConfig().currentGame.store(emu::kGameCode1);
    shell::gameConfig().mode.store(emu::kGameModeSinglePlayer);
    emu::postEmulatorCommandAndWait(std::make_unique<emu::EmulatorStartSinglePlayerCmd>());
    prepareGameHud();
    host.setMode(emu::EmulatorHost::kModeGame);
    host.setStopped(false);
    host.setAwaitingStart(true);

    CCScene* scene = CCScene::create();
    shell::CCGameLayer* layer = shell::CCGameLayer::create(&host, &presentation);
    // On this failure the host has already been switched into game mode.
    if (layer == nullptr) {
        error = "game 1 could not be shown";
        return false;
    }
    scene->addChild(layer, shell::kGameLayerZOrder, shell::kGameLayerTag);
    CCDirector::sharedDirector()->runWithScene(scene);
    return true;
}

}  // namespace app
