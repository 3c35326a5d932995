/*
 * Keeps the game window's mode in step with the stored "fullScreen" and "tateMode" settings
 * through SDL2 and the engine's view, and forwards mouse and keyboard input to listeners. A change
 * is requested by setting pending_, and then enterFullScreen or applyPendingMode acts on it. Each
 * of them switches the SDL window, sets the view's frame and design resolution from
 * orientationSize, lays the screen out again and stores the outcome. probeOrientation reads the
 * desktop mode and rewrites the game configuration's landscape flag, which setResolution then uses
 * to choose the frame's orientation. Every mode query uses the display index found at
 * construction, and all of them fail while it is -1.
 */
#include "cocos2dx/common/shell/WindowManager.h"

#include <algorithm>

#include <SDL.h>

#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/cocos2d.h"

namespace shell {

using cocos2d::CCDirector;
using cocos2d::CCEGLView;
using cocos2d::CCPoint;
using cocos2d::CCSize;

WindowManager& WindowManager::instance() {
    // The process-wide presentation is looked up when a layout is rebuilt,
    // not here: it loads its files once the resource paths are set.
    static WindowManager manager(nullptr);
    // Runs once, on the first call, so only the process-wide manager falls back to
    // ScreenPresentation::instance() in rebuildLayout.
    static const bool processWide = [] {
        manager.processWidePresentation_ = true;
        return true;
    }();
    (void)processWide;
    return manager;
}

WindowManager::WindowManager(ScreenPresentation* presentation) : presentation_(presentation) {
    // A stored full-screen setting becomes a pending request; nothing switches until
    // enterFullScreen or applyPendingMode runs.
    pending_ = settingsStore().getBoolForKey("fullScreen", false);
    if (SDL_Window* window = view()->getWindow()) {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
            borderWidth_ = left + right;
            borderHeight_ = top + bottom;
        }
        // Every later mode query uses this index. It stays -1 when there is neither a window nor
        // an initialised video subsystem with a display, and then readCurrentMode fails.
        displayIndex_ = SDL_GetWindowDisplayIndex(window);
    } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumVideoDisplays() > 0) {
        displayIndex_ = 0;
    }
    // A portrait desktop starts in tate; probeOrientation also stores the landscape flag here.
    tate_ = probeOrientation() == 1;
    (void)listDisplayModes(false, true);
}

WindowManager::~WindowManager() {
    // At exit the engine may have freed its view already: nothing to restore then.
    if (cocos2d::CCDirector::hasSharedDirector() &&
        cocos2d::CCDirector::sharedDirector()->getOpenGLView() != nullptr)
        restoreDisplayMode();
}

// The engine's view of the moment, never kept: the engine may free its view
// and make a new one (each test does; the engine's end frees it).
CCEGLView* WindowManager::view() const {
    return CCEGLView::sharedOpenGLView();
}

bool WindowManager::readCurrentMode(DisplayMode& mode) const {
    if (displayIndex_ < 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(displayIndex_, &m) != 0) return false;
    // Bits per pixel come from the pixel format, and listDisplayModes compares modes by this
    // depth.
    mode = {m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
    return true;
}

int WindowManager::probeOrientation() {
    DisplayMode mode;
    if (!readCurrentMode(mode) || mode.height == 0) return 0;
    // A mode narrower than it is high counts as portrait. 1080x1920 gives 0.5625, so the result is
    // 1 and the landscape flag is 0. 1920x1080 and a square mode both count as landscape.
    const int portrait = static_cast<float>(mode.width) / static_cast<float>(mode.height) < 1.0f;
    gameConfig().landscape.store(portrait ? 0 : 1);
    return portrait;
}

CCSize WindowManager::orientationSize() {
    const ScreenMetrics& m = screenMetrics();
    // Chooses by a fresh probe, which also rewrites the landscape flag on each call.
    if (probeOrientation() == 1)
        return CCSize(static_cast<float>(m.portraitWidth), static_cast<float>(m.portraitHeight));
    return CCSize(static_cast<float>(m.landscapeWidth), static_cast<float>(m.landscapeHeight));
}

void WindowManager::setFrameSize(int width, int height) {
    view()->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    // Centres the window unless the setting is stored as false; when no value is stored, the
    // default true applies.
    if (settingsStore().getBoolForKey("fullScreen", true)) view()->centerWindow();
}

void WindowManager::resizeWindow(int width, int height) {
    SDL_Window* window = view()->getWindow();
    if (window == nullptr) return;
    // SDL sizes the client area; the borders belong to the window manager.
    SDL_SetWindowSize(window, width, height);
    SDL_ShowWindow(window);
}

void WindowManager::fitScene() {
    if (!CCDirector::hasSharedDirector()) return;
    cocos2d::CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr) return;
    const CCSize V = view()->getDesignResolutionSize();
    const CCSize S = scene->getContentSize();
    // A scene without a size would divide by zero in the scale below.
    if (S.width <= 0 || S.height <= 0) return;
    scene->setPosition(CCPoint((V.width - S.width) * 0.5f, (V.height - S.height) * 0.5f));
    // Centres the scene in the design resolution and scales it. With a 1280x720 design and a
    // 1920x1080 scene, full screen gives min(0.667, 0.667) = 0.667 and windowed gives max(1.5,
    // 1.5) = 1.5.
    const float scale = fullScreen_ ? std::min(V.width / S.width, V.height / S.height)
                                    : std::max(S.width / V.width, S.height / V.height);
    scene->setScale(scale);
}

void WindowManager::rebuildLayout() {
    // An explicit presentation wins. A manager built with null outside instance() rebuilds
    // nothing.
    if (presentation_ != nullptr) {
        presentation_->rebuildScreenLayout();
    } else if (processWidePresentation_) {
        ScreenPresentation::instance().rebuildScreenLayout();
    }
}

void WindowManager::bringToTop() {
    if (SDL_Window* window = view()->getWindow()) SDL_RaiseWindow(window);
}

void WindowManager::restoreDisplayMode() {
    if (SDL_Window* window = view()->getWindow()) {
        // Also clears the desktop form, whose flag includes SDL_WINDOW_FULLSCREEN.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
    }
    // Cleared even without a window, so isDesktopFullScreen reports false afterwards.
    desktopFullScreen_ = false;
}

void WindowManager::setResolution(int width, int height) {
    ScreenMetrics& m = screenMetrics();
    // The portrait pair is the landscape pair turned: 1280x720 gives portrait 720x1280.
    m.portraitWidth = height;
    m.portraitHeight = width;
    m.landscapeWidth = width;
    m.landscapeHeight = height;
    m.initialised = true;
    settingsStore().setIntegerForKey("resolutionWidth", width);
    settingsStore().setIntegerForKey("resolutionHeight", height);
    // The flag last written by probeOrientation picks the frame: landscape keeps 1280x720,
    // otherwise the frame is 720x1280.
    const bool landscape = gameConfig().landscape.load() == 1;
    const int fw = landscape ? width : height;
    const int fh = landscape ? height : width;
    setFrameSize(fw, fh);
    if (CCDirector::hasSharedDirector()) {
        if (cocos2d::CCScene* scene = CCDirector::sharedDirector()->getRunningScene())
            scene->setContentSize(CCSize(static_cast<float>(fw), static_cast<float>(fh)));
    }
    // In full screen, the flag is dropped so that enterFullScreen switches again at the new size.
    // Windowed, the flag is raised so that applyPendingMode takes its full-screen branch and
    // rebuilds the window at the new size, which leaves fullScreen_ false.
    if (fullScreen_) {
        fullScreen_ = false;
        pending_ = true;
        enterFullScreen();
    } else {
        fullScreen_ = true;
        pending_ = true;
        applyPendingMode();
    }
}

void WindowManager::toggleFullScreen() {
    // The request must be pending, or both calls return without acting. The setting is stored
    // first, and enterFullScreen stores false if it fails.
    pending_ = true;
    if (fullScreen_) {
        settingsStore().setBoolForKey("fullScreen", false);
        applyPendingMode();
    } else {
        settingsStore().setBoolForKey("fullScreen", true);
        enterFullScreen();
    }
}

bool WindowManager::enterFullScreen() {
    // Already full screen, or nothing requested: reports the state without acting.
    if (fullScreen_ || !pending_) return fullScreen_;
    DisplayMode current;
    // Without a readable display mode, the request stays pending and nothing changes.
    if (!readCurrentMode(current)) return false;
    // Set before trying, so that on failure applyPendingMode sees full screen with a pending
    // request and restores the windowed layout.
    fullScreen_ = true;
    const CCSize size = orientationSize();
    SDL_Window* window = view()->getWindow();
    bool ok = window != nullptr;
    if (ok) {
        SDL_DisplayMode request{};
        request.w = static_cast<int>(size.width);
        request.h = static_cast<int>(size.height);
        request.format = SDL_PIXELFORMAT_RGB888;
        SDL_DisplayMode closest;
        // Short-circuits: refuseExclusive_ skips the exclusive switch entirely and goes straight
        // to the desktop fallback.
        ok = !refuseExclusive_ &&
             SDL_GetClosestDisplayMode(displayIndex_, &request, &closest) != nullptr &&
             SDL_SetWindowDisplayMode(window, &closest) == 0 &&
             SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
        // Where the display's mode cannot be switched (a virtual X server, a
        // compositor that refuses), full screen at the desktop's own mode
        // still honours the stored setting; the picture is scaled into it.
        desktopFullScreen_ =
            !ok && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        ok = ok || desktopFullScreen_;
    }
    if (!ok) {
        // Brings the window back to its windowed size and clears pending_. With no window it
        // returns early, and the line after next still clears the flag.
        applyPendingMode();
        settingsStore().setBoolForKey("fullScreen", false);
        fullScreen_ = false;
    } else if (desktopFullScreen_) {
        const int w = static_cast<int>(size.width);
        const int h = static_cast<int>(size.height);
        setFrameSize(w, h);
        // ShowAll fits the chosen resolution inside the desktop-sized window, while the exclusive
        // branch uses NoBorder.
        view()->setDesignResolutionSize(size.width, size.height, cocos2d::kResolutionShowAll);
        // The window should cover the desktop's mode: without a window
        // manager it is put there; the frame follows the size it really has
        // (a window manager may not have resized it yet: its size event
        // follows) and the chosen resolution is scaled into it.
        view()->coverDisplay();
        // When the real size is not followed, the frame falls back to the desktop mode's size read
        // at the start.
        if (!view()->followRealWindowSize())
            view()->followWindowSize(current.width, current.height);
        // setTateMode returns false on every path, so the layout rebuild, scene fit and raise
        // always run here.
        if (!setTateMode(-1)) {
            rebuildLayout();
            fitScene();
            bringToTop();
        }
        settingsStore().setBoolForKey("fullScreen", true);
    } else {
        const int w = static_cast<int>(size.width);
        const int h = static_cast<int>(size.height);
        setFrameSize(w, h);
        resizeWindow(w, h);
        view()->setDesignResolutionSize(size.width, size.height, cocos2d::kResolutionNoBorder);
        // Without a window manager nothing moves the window over the display
        // whose mode was switched: it is put there, with the mode's size. The
        // screen is laid out for the size the window really has.
        view()->coverDisplay();
        view()->followRealWindowSize();
        if (!setTateMode(-1)) {
            rebuildLayout();
            fitScene();
            bringToTop();
        }
        settingsStore().setBoolForKey("fullScreen", true);
    }
    pending_ = false;
    return fullScreen_;
}

// Acts on a pending request in whichever direction it points: from full screen to windowed here,
// or from windowed into full screen below. Returns whether the window ends up windowed.
bool WindowManager::applyPendingMode() {
    if (fullScreen_ && pending_) {
        restoreDisplayMode();
        // Without a window the display mode is already restored, but the state and the request
        // stay as they were and false is returned.
        if (view()->getWindow() == nullptr) return false;
        fullScreen_ = false;
        pending_ = false;
        const CCSize size = orientationSize();
        const int w = static_cast<int>(size.width);
        const int h = static_cast<int>(size.height);
        // The window is sized first, and followRealWindowSize then lays the screen out for the
        // size it actually got.
        resizeWindow(w, h);
        setFrameSize(w, h);
        view()->setDesignResolutionSize(size.width, size.height, cocos2d::kResolutionNoBorder);
        view()->followRealWindowSize();
        if (!setTateMode(-1)) {
            fitScene();
            rebuildLayout();
            bringToTop();
        }
        settingsStore().setBoolForKey("fullScreen", false);
        return true;
    }
    // Windowed with a pending request means full screen was asked for.
    if (!fullScreen_ && pending_) enterFullScreen();
    return !fullScreen_;
}

bool WindowManager::setTateMode(int mode) {
    bool requested = false;
    // -1 reapplies the current state: the wish is the old tate_, and tate_ is cleared, so the two
    // differ whenever tate was on.
    if (mode == -1) {
        requested = tate_;
        tate_ = false;
    } else {
        requested = mode == 1;
    }
    // No change: the state is stored and nothing else happens.
    if (tate_ == requested) {
        settingsStore().setBoolForKey("tateMode", tate_);
        return false;
    }
    DisplayMode current;
    // Without a readable display, tate_ keeps the value set above and nothing is stored. For
    // example, tate_ true with mode -1 leaves tate_ false either way, and false is stored only
    // when the display is readable.
    if (!readCurrentMode(current)) return false;
    // SDL2 cannot rotate a display: the rotation request is refused, which
    // leaves everything as it was and stores the unchanged state.
    settingsStore().setBoolForKey("tateMode", tate_);
    return false;
}

std::vector<DisplayMode> WindowManager::listDisplayModes(bool rebuild, bool sameRefresh) {
    // rebuild discards the cached list; otherwise a filled cache is returned as it is.
    if (rebuild) {
        modeCache_.clear();
        modeCacheFilled_ = false;
    } else if (modeCacheFilled_) {
        return modeCache_;
    }
    DisplayMode current;
    // With no readable display, an empty list is cached as filled, so later calls without rebuild
    // also return it empty.
    if (!readCurrentMode(current)) {
        modeCacheFilled_ = true;
        return modeCache_;
    }
    const int count = SDL_GetNumDisplayModes(displayIndex_);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        // A failing query ends the listing with the modes gathered so far.
        if (SDL_GetDisplayMode(displayIndex_, i, &m) != 0) break;
        DisplayMode mode{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
        if (mode.bitsPerPixel != current.bitsPerPixel) continue;
        if (sameRefresh && mode.refreshRate != current.refreshRate) continue;
        // In tate every mode is listed upright, so 1920x1080 becomes 1080x1920.
        if (tate_ && mode.height < mode.width) std::swap(mode.width, mode.height);
        const float w = static_cast<float>(mode.width);
        const float h = static_cast<float>(mode.height);
        const bool landscapeMode = mode.width >= mode.height;
        // The minimum is turned with the mode. With 640x480, a portrait 600x800 passes because 600
        // ≥ 480 and 800 ≥ 640, while a landscape 640x400 fails because 400 < 480.
        const bool big = landscapeMode
                             ? (w >= minimumModeSize_.width && h >= minimumModeSize_.height)
                             : (w >= minimumModeSize_.height && h >= minimumModeSize_.width);
        if (!big) continue;
        // Sizes already listed are skipped, so the first entry of each size, with its refresh
        // rate, is the one kept.
        const bool listed = std::any_of(modeCache_.begin(), modeCache_.end(), [&](const auto& o) {
            return o.width == mode.width && o.height == mode.height;
        });
        if (!listed) modeCache_.push_back(mode);
    }
    modeCacheFilled_ = true;
    return modeCache_;
}

int WindowManager::modifiers() const {
    int m = 0;
    // A negative key state counts as held.
    if (view()->getKeyState(cocos2d::VK_SHIFT) < 0) m |= kModifierShift;
    if (view()->getKeyState(cocos2d::VK_CONTROL) < 0) m |= kModifierControl;
    if (view()->getKeyState(cocos2d::VK_MENU) < 0) m |= kModifierAlt;
    return m;
}

void WindowManager::onMouseMove(const CCPoint& point) {
    const cocos2d::CCRect& vp = view()->getViewPortRect();
    const float sx = view()->getScaleX() != 0 ? view()->getScaleX() : 1.0f;
    const float sy = view()->getScaleY() != 0 ? view()->getScaleY() : 1.0f;
    // Turns a window point into view coordinates. (340,200) with viewport origin (100,0) and scale
    // 2 gives (120,100); a zero scale counts as 1.
    mousePosition_ = CCPoint((point.x - vp.origin.x) / sx, (point.y - vp.origin.y) / sy);
    if (mouseListener_ != nullptr) mouseListener_->mouseMoved(mousePosition_);
}

void WindowManager::onMouseButtons(unsigned int buttons) {
    if (mouseListener_ != nullptr) {
        // Finds the changes against the last mask: 0b01 followed by 0b10 gives pressed 0b10 and
        // released 0b01.
        const unsigned int pressed = buttons & ~mouseButtons_;
        const unsigned int released = mouseButtons_ & ~buttons;
        if (pressed != 0) mouseListener_->buttonsPressed(pressed);
        if (released != 0) mouseListener_->buttonsReleased(released);
    }
    // Kept even without a listener, so a listener set later gets changes measured from the real
    // state.
    mouseButtons_ = buttons;
}

void WindowManager::onKeyDown(int virtualKey) {
    // Modifiers are read from the view's key state at the moment the key is forwarded.
    if (keyListener_ != nullptr) keyListener_->keyDown(virtualKey, modifiers());
}

void WindowManager::onKeyUp(int virtualKey) {
    if (keyListener_ != nullptr) keyListener_->keyUp(virtualKey, modifiers());
}

void WindowManager::onChar(int character) {
    if (keyListener_ != nullptr) keyListener_->character(character, modifiers());
}

}  // namespace shell
