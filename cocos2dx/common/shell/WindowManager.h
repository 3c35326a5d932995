// The state of the game window and of its display: windowed or full screen,
// the display modes SDL2 reports, the tate (portrait) rotation, and the mouse
// and keyboard input that the window procedure forwards to the menus.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"

namespace cocos2d {
class CCEGLView;
}

namespace shell {

class ScreenPresentation;

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;
};

class BriskoMouseDelegate {
public:
    virtual ~BriskoMouseDelegate() = default;
    virtual void mouseMoved(const cocos2d::CCPoint& point) = 0;
    virtual void buttonsPressed(unsigned int buttons) = 0;
    virtual void buttonsReleased(unsigned int buttons) = 0;
};

class BriskoCharDelegate {
public:
    virtual ~BriskoCharDelegate() = default;
    virtual void keyDown(int virtualKey, int modifiers) = 0;
    virtual void keyUp(int virtualKey, int modifiers) = 0;
    virtual void character(int code, int modifiers) = 0;
};

// Modifier bits passed to the key listener.
constexpr int kModifierShift = 1;
constexpr int kModifierControl = 2;
constexpr int kModifierAlt = 4;

class WindowManager {
public:
    static WindowManager& instance();
    // Builds a manager over the engine's current view (tests; the game uses
    // instance()). presentation: told to rebuild its layout (may be null).
    explicit WindowManager(ScreenPresentation* presentation = nullptr);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    void setResolution(int width, int height);
    void toggleFullScreen();
    bool setTateMode(int mode);
    bool applyPendingMode();
    bool enterFullScreen();
    std::vector<DisplayMode> listDisplayModes(bool rebuild, bool sameRefresh);
    // 1 when the display's current mode is higher than wide (sets the
    // landscape flag of the game configuration to the opposite); 0 otherwise
    // or when the mode cannot be read.
    int probeOrientation();
    // The ScreenMetrics pair for the display's current orientation.
    cocos2d::CCSize orientationSize();
    // Leaves full screen for the desktop mode (focus loss, exit).
    void restoreDisplayMode();

    void onMouseMove(const cocos2d::CCPoint& point);
    void onMouseButtons(unsigned int buttons);
    void onKeyDown(int virtualKey);
    void onKeyUp(int virtualKey);
    void onChar(int character);

    void resizeWindow(int width, int height);
    void setFrameSize(int width, int height);
    void fitScene();

    bool isFullScreen() const { return fullScreen_; }
    // Whether full screen runs at the desktop's own mode because the switch
    // to the chosen resolution's mode failed.
    bool isDesktopFullScreen() const { return fullScreen_ && desktopFullScreen_; }
    // Refuses the exclusive mode switch as a display that cannot change its
    // mode does (tests of the desktop fallback).
    void refuseExclusiveModeSwitch(bool refuse) { refuseExclusive_ = refuse; }
    bool isPending() const { return pending_; }
    bool isTate() const { return tate_; }
    void setMinimumModeSize(float width, float height) { minimumModeSize_ = {width, height}; }
    void setMouseListener(BriskoMouseDelegate* listener) { mouseListener_ = listener; }
    BriskoMouseDelegate* mouseListener() const { return mouseListener_; }
    void setKeyListener(BriskoCharDelegate* listener) { keyListener_ = listener; }
    BriskoCharDelegate* keyListener() const { return keyListener_; }
    const cocos2d::CCPoint& mousePosition() const { return mousePosition_; }
    unsigned int mouseButtons() const { return mouseButtons_; }
    void setPresentation(ScreenPresentation* presentation) { presentation_ = presentation; }

private:
    bool readCurrentMode(DisplayMode& mode) const;
    int modifiers() const;
    void rebuildLayout();
    void bringToTop();
    cocos2d::CCEGLView* view() const;

    ScreenPresentation* presentation_;
    bool processWidePresentation_ = false;
    bool tate_ = false;
    bool fullScreen_ = false;
    bool pending_ = false;
    bool desktopFullScreen_ = false;
    bool refuseExclusive_ = false;
    int displayIndex_ = -1;
    int borderWidth_ = 0;
    int borderHeight_ = 0;
    cocos2d::CCSize minimumModeSize_{640, 480};
    BriskoMouseDelegate* mouseListener_ = nullptr;
    cocos2d::CCPoint mousePosition_;
    unsigned int mouseButtons_ = 0;
    BriskoCharDelegate* keyListener_ = nullptr;
    std::vector<DisplayMode> modeCache_;
    bool modeCacheFilled_ = false;
};

}  // namespace shell
