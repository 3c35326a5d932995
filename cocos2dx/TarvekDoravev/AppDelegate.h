// The application delegate, the per-frame event drain and the window
// procedure hook of the game executable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cocos2dx/TarvekDoravev/StartOptions.h"
#include "cocos2dx/TarvekDoravev/TestScript.h"
#include "platform/cocos2d/cocos2d.h"

namespace emu {
class EmulatorHost;
}

namespace shell {
class WindowManager;
}

namespace app {

// Hands every queued emulator event to the current handler once a frame.
class EventUpdater : public cocos2d::CCObject {
public:
    void update(float dt) override;
};

class AppDelegate : public cocos2d::CCApplication {
public:
    explicit AppDelegate(StartOptions options);
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    // Ends the director, flushes the settings and closes the window.
    void quit();

    // A fatal start-up problem (for example missing ROM files): the message,
    // shown on stderr; the process then exits non-zero.
    const std::string& fatalError() const { return fatalError_; }
    void setFatalError(const std::string& message);

    // The test script to run from the first frame (start option --script).
    void setScript(std::vector<ScriptStep> steps);

    // Called after every frame while a frame limit, a screenshot or a script
    // is asked for.
    void afterFrame(float dt);

private:
    StartOptions options_;
    std::string fatalError_;
    int frames_ = 0;
    std::unique_ptr<TestScriptRunner> script_;
};

// The menus' first scene: when set, the normal start runs the scene it makes;
// without it (or with the game-1 start option) the game starts straight into
// game 1.
using FirstSceneFactory = std::function<cocos2d::CCScene*()>;
void setFirstSceneFactory(FirstSceneFactory factory);

// Connects the menus to the application: the HUD preparation and the game
// mode of a game start, the display wake-up, the quit of game select (the
// delegate's quit) and the online screens (none in this build).
void connectMenuServices(AppDelegate* application);

// Saves the window's contents as PNG; false, with `why` (when given) saying
// why, when there is no window or the file cannot be written.
bool writeScreenshot(const std::string& path, std::string* why = nullptr);

// The window procedure hook that the engine's view calls for every message.
cocos2d::LRESULT windowProcedure(cocos2d::UINT message, cocos2d::WPARAM wParam,
                                 cocos2d::LPARAM lParam, cocos2d::BOOL* processed);
// The host the window procedure pauses, the delegate it sends to background
// and foreground (may be null) and the window manager it feeds; null host and
// window manager mean the process-wide ones.
void setWindowProcedureTargets(emu::EmulatorHost* host, cocos2d::CCApplication* application,
                               shell::WindowManager* windowManager = nullptr);

// Boots game 1 on the process-wide host and shows it in a new scene. False
// with `error` set when the board cannot boot (missing ROM files).
bool startGame1(std::string& error);

}  // namespace app
