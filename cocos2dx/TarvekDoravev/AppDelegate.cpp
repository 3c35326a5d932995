#include "cocos2dx/TarvekDoravev/AppDelegate.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include <GLES2/gl2.h>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/TarvekDoravev/CrashHandler.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/WindowManager.h"

namespace app {

using namespace cocos2d;

namespace {

FirstSceneFactory firstSceneFactory;

// Counts frames for the frame-limit and screenshot options.
class FrameWatcher : public CCObject {
public:
    explicit FrameWatcher(AppDelegate* app) : app_(app) {}
    void tick(float dt) { app_->afterFrame(dt); }

private:
    AppDelegate* app_;
};

bool writeScreenshot(const std::string& path) {
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    if (view->isHeadless()) return false;
    const int w = static_cast<int>(view->getFrameSize().width);
    const int h = static_cast<int>(view->getFrameSize().height);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom to top; the image runs top to bottom.
    std::vector<uint8_t> flipped(pixels.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.data() + static_cast<std::size_t>(h - 1 - y) * row, row,
                    flipped.data() + static_cast<std::size_t>(y) * row);
    CCImage image;
    if (!image.initWithImageData(flipped.data(), static_cast<int>(flipped.size()),
                                 CCImage::kFmtRawData, w, h))
        return false;
    return image.saveToFile(path.c_str(), false);
}

}  // namespace

void setFirstSceneFactory(FirstSceneFactory factory) {
    firstSceneFactory = std::move(factory);
}

void EventUpdater::update(float) {
    emu::dispatchEmulatorEvents();
}

AppDelegate::AppDelegate(StartOptions options) : options_(std::move(options)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setFatalError(const std::string& message) {
    fatalError_ = message;
    std::fprintf(stderr, "TarvekDoravev: %s\n", message.c_str());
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
    updater->release();
    director->setAnimationInterval(1.0 / 60);

    shell::WindowManager& wm = shell::WindowManager::instance();
    const bool portrait = shell::settingsStore().getBoolForKey("tateMode", false) ||
                          shell::gameConfig().landscape.load() == 0;
    wm.setTateMode(portrait ? 1 : 0);
    wm.applyPendingMode();
    wm.probeOrientation();

    CCFileUtils::sharedFileUtils()->addSearchPath("resources");
    shell::AudioPlayer::instance().createAudioSystem();

    if (options_.frames > 0 || !options_.screenshot.empty()) {
        auto* watcher = new FrameWatcher(this);
        director->getScheduler()->scheduleSelector(schedule_selector(FrameWatcher::tick), watcher,
                                                   0, false);
        watcher->release();
    }

    if (!options_.startGame1 && firstSceneFactory) {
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
    if (options_.testCrash) std::raise(testCrashSignal());
    return true;
}

void AppDelegate::afterFrame(float) {
    ++frames_;
    if (options_.frames > 0 && frames_ >= options_.frames) {
        if (!options_.screenshot.empty()) {
            if (writeScreenshot(options_.screenshot)) {
                std::printf("Screenshot: %s\n", options_.screenshot.c_str());
            } else {
                std::fprintf(stderr, "TarvekDoravev: could not write %s\n",
                             options_.screenshot.c_str());
            }
        }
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
    CCDirector::sharedDirector()->end();
    shell::settingsStore().flush();
    CCEGLView::sharedOpenGLView()->WindowProc(WM_CLOSE, 0, 0);
}

bool startGame1(std::string& error) {
    emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
    shell::ScreenPresentation& presentation = shell::ScreenPresentation::instance();
    auto* board = new emu::EmuTarvek(&host);  // drivers live for the process
    emu::postEmulatorCommandAndWait(new emu::EmulatorBootCmd(board, "tarvek"));
    if (!board->isRunning()) {
        error = "game 1 could not start: " + (board->bootError().empty()
                                                  ? std::string("the board did not boot")
                                                  : board->bootError());
        return false;
    }
    shell::gameConfig().currentGame.store(emu::kGameCode1);
    shell::gameConfig().mode.store(emu::kGameModeSinglePlayer);
    emu::postEmulatorCommandAndWait(new emu::EmulatorStartSinglePlayerCmd());
    shell::GameHud& hud = shell::GameHud::instance();
    hud.attach(&host, &presentation);
    hud.init();
    hud.loadLayout();
    host.setMode(emu::EmulatorHost::kModeGame);
    host.setStopped(false);
    host.setAwaitingStart(true);

    CCScene* scene = CCScene::create();
    shell::CCGameLayer* layer = shell::CCGameLayer::create(&host, &presentation);
    if (layer == nullptr) {
        error = "game 1 could not be shown";
        return false;
    }
    scene->addChild(layer, shell::kGameLayerZOrder, shell::kGameLayerTag);
    CCDirector::sharedDirector()->runWithScene(scene);
    return true;
}

}  // namespace app
