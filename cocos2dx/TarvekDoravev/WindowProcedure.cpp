/*
 * Handles the game window's messages. Focus changes pause or resume the application and the
 * emulated game, key and mouse messages go to the engine's keyboard dispatcher and the window
 * manager, and the key menu command with Return reading below zero toggles full screen. The host,
 * application and window manager come from setWindowProcedureTargets. A null host or window
 * manager falls back to the singleton, and a null application skips its foreground and background
 * calls. The pauseApplication setting is written and flushed on each focus change, and mouse moves
 * are dropped while it reads true.
 */
#include <SDL.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/TarvekDoravev/AppDelegate.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/SDLJoystickHandler.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/WindowManager.h"

namespace app {

using namespace cocos2d;

namespace {

emu::EmulatorHost* targetHost = nullptr;
CCApplication* targetApplication = nullptr;
shell::WindowManager* targetWindowManager = nullptr;

emu::EmulatorHost& host() {
    return targetHost != nullptr ? *targetHost : emu::EmulatorHost::getInstance();
}

}  // namespace

void setWindowProcedureTargets(emu::EmulatorHost* h, CCApplication* application,
                               shell::WindowManager* windowManager) {
    targetHost = h;
    targetApplication = application;
    targetWindowManager = windowManager;
}

LRESULT windowProcedure(UINT message, WPARAM wParam, LPARAM lParam, BOOL* processed) {
    // Every message is reported as not processed, whichever case runs below.
    if (processed != nullptr) *processed = 0;
    shell::ISettingsStore& settings = shell::settingsStore();
    shell::WindowManager& wm =
        targetWindowManager != nullptr ? *targetWindowManager : shell::WindowManager::instance();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    switch (message) {
        case WM_SETFOCUS:
        case WM_EXITMENULOOP:
            // Written and flushed before the resume calls, so the stored setting already reads
            // unpaused when they run.
            settings.setBoolForKey("pauseApplication", false);
            settings.flush();
            shell::applicationActiveFlag().store(1);
            if (targetApplication != nullptr) targetApplication->applicationWillEnterForeground();
            if (SDL_Window* window = view->getWindow()) {
                if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
            }
            // The resolution is applied again, from the landscape size in the screen metrics, only
            // once a scene is running.
            if (CCDirector::hasSharedDirector() &&
                CCDirector::sharedDirector()->getRunningScene() != nullptr) {
                const shell::ScreenMetrics& m = shell::screenMetrics();
                wm.setResolution(m.landscapeWidth, m.landscapeHeight);
            }
            break;
        case WM_KILLFOCUS:
        case WM_ENTERMENULOOP:
            shell::applicationActiveFlag().store(0);
            // Full screen gives back the display mode on losing focus; on regaining focus the
            // resolution is set again above.
            if (wm.isFullScreen()) wm.restoreDisplayMode();
            settings.setBoolForKey("pauseApplication", true);
            settings.flush();
            // In a game, the emulated game is paused; otherwise the application gets its
            // background call.
            if (settings.getBoolForKey("isInGame", false)) {
                host().pauseGame();
            } else if (targetApplication != nullptr) {
                targetApplication->applicationDidEnterBackground();
            }
            // Both input words are cleared on losing focus, so keys held at that moment do not
            // stay pressed for the emulated game.
            host().setInputWord(0, 0);
            host().setInputWord(1, 0);
            break;
        case WM_CLOSE:
            CocosDenshion::SimpleAudioEngine::end();
            break;
        case WM_ERASEBKGND:
            // Returning 1 tells Windows the background is already erased, so none is painted.
            return 1;
        case WM_ACTIVATEAPP:
            if (wParam == 0 && wm.isFullScreen()) {
                if (SDL_Window* window = view->getWindow()) SDL_MinimizeWindow(window);
            }
            break;
        case WM_KEYDOWN:
            CCDirector::sharedDirector()->getKeyboardDispatcher()->dispatchKeyboardMSG(
                static_cast<int>(wParam), true, 0);
            wm.onKeyDown(static_cast<int>(wParam));
            break;
        case WM_KEYUP:
            CCDirector::sharedDirector()->getKeyboardDispatcher()->dispatchKeyboardMSG(
                static_cast<int>(wParam), false, 0);
            wm.onKeyUp(static_cast<int>(wParam));
            break;
        case WM_CHAR:
            wm.onChar(static_cast<int>(wParam));
            break;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are masked off before the comparison with SC_KEYMENU,
            // and Return must also read below zero in the view's key state.
            if ((wParam & 0xFFF0) == SC_KEYMENU && view->getKeyState(VK_RETURN) < 0)
                wm.toggleFullScreen();
            break;
        case WM_MOUSEMOVE:
            if (!settings.getBoolForKey("pauseApplication", false)) {
                // Coordinates are signed 16-bit halves of lParam, so positions left of or above
                // the window come out negative. Dividing by the zoom (1 when the zoom reads 0 or
                // less) maps them to the unzoomed frame.
                const float x = static_cast<float>(static_cast<int16_t>(lParam & 0xFFFF));
                const float y = static_cast<float>(static_cast<int16_t>((lParam >> 16) & 0xFFFF));
                const float zoom = view->getFrameZoomFactor() > 0 ? view->getFrameZoomFactor() : 1;
                wm.onMouseMove(CCPoint(x / zoom, y / zoom));
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            // Every button message, down or up, passes the same masked wParam button state.
            wm.onMouseButtons(static_cast<unsigned int>(wParam & 0x73));
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace app
