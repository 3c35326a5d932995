// The engine's view: frame (window) size, design resolution with its policy, viewport and
// scale, the window procedure hook, and input.
//
// Two back ends: headless (no window; input arrives through WindowProc and the handleTouches
// calls) and window (an SDL2 window with an OpenGL ES 2.0 context). The window back end turns
// SDL2 events into the Windows messages the game's window procedure expects (WM_KEYDOWN 256,
// WM_KEYUP 257, WM_CHAR 258, mouse and focus messages, with Windows virtual-key codes; a key
// pressed with Alt held goes out as WM_SYSKEYDOWN, with its repeats, and WM_SYSKEYUP, and
// Alt+Enter's press also as WM_SYSCHAR and one WM_SYSCOMMAND SC_KEYMENU), calls the hook first and
// then does the engine's own handling: left button to touches, Esc to the keypad's back key,
// characters to the keyboard dispatcher, WM_CLOSE to the director's end.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCWinMessages.h"

struct SDL_Window;
union SDL_Event;

namespace cocos2d {

class CCRenderer;
class CCTouch;

enum class CCViewBackend { Headless, Window };

enum ResolutionPolicy {
    kResolutionExactFit,
    kResolutionNoBorder,
    kResolutionShowAll,
    kResolutionFixedHeight,
    kResolutionFixedWidth,
    kResolutionUnKnown,
};

typedef LRESULT (*CUSTOM_WND_PROC)(UINT message, WPARAM wParam, LPARAM lParam, BOOL* pProcessed);

class CCEGLView {
public:
    static CCEGLView* sharedOpenGLView();
    // Chooses the back end of the shared view; takes effect when the view is next created.
    static void setBackend(CCViewBackend backend);
    static CCViewBackend getBackend();
    // Destroys the shared view (window and GL context included).
    static void purgeSharedOpenGLView();
    ~CCEGLView();

    bool isHeadless() const { return headless_; }
    bool isOpenGLReady();
    // Closes the window; the application loop ends.
    void end();
    bool windowShouldClose() const { return closed_; }
    void swapBuffers();
    // Reads and dispatches pending window events (window back end).
    void pollEvents();
    CCRenderer* getRenderer();
    SDL_Window* getWindow() const;

    void setFrameSize(float width, float height);
    // The window's real size in pixels, reported by the window system. When a
    // window manager imposes a size other than the frame asked for, the frame
    // becomes the real size and the design is scaled to fit inside it (borders
    // where the shapes differ): the picture is scaled, never cropped.
    void followWindowSize(int width, int height);
    // Follows the size the window really has, asked of the window system (not
    // the size SDL asked for or believes): after a change of window mode,
    // whatever the window manager made of it, or failed to. False when the
    // size cannot be read (no window).
    bool followRealWindowSize();
    const CCSize& getFrameSize() const { return frameSize_; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const CCSize& getDesignResolutionSize() const { return designSize_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    CCSize getVisibleSize() const;
    CCPoint getVisibleOrigin() const;
    void setViewPortInPoints(float x, float y, float w, float h);
    // The viewport in frame pixels.
    const CCRect& getViewPortRect() const { return viewPortRect_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    void setFrameZoomFactor(float zoom);
    float getFrameZoomFactor() const { return frameZoomFactor_; }
    void centerWindow();
    // In full screen, where no window manager places the window over its
    // display (an X server without one: the window keeps the place and size it
    // had on the desktop, and the display shows one corner of it), puts it at
    // the display's origin with the display mode's size. True when it did.
    bool coverDisplay();
    void resize(int width, int height);
    void setViewName(const char* name);
    const char* getViewName() const { return viewName_.c_str(); }

    void setWndProc(CUSTOM_WND_PROC proc) { wndProc_ = proc; }
    CUSTOM_WND_PROC getWndProc() const { return wndProc_; }
    // One window message: the hook first; unless it reports the message processed, the
    // engine's own handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Key state as GetKeyState reports it: high bit set while the key is down.
    short getKeyState(int virtualKey) const;
    void setKeyState(int virtualKey, bool down);

    // Touches in frame pixels (origin top left).
    void handleTouchesBegin(int num, int ids[], float xs[], float ys[]);
    void handleTouchesMove(int num, int ids[], float xs[], float ys[]);
    void handleTouchesEnd(int num, int ids[], float xs[], float ys[]);
    void handleTouchesCancel(int num, int ids[], float xs[], float ys[]);

private:
    CCEGLView();
    bool createWindow();
    void destroyWindow();
    void updateDesignResolution();
    // Without a window manager nothing keeps a window on the screen: one that a new size makes
    // reach past its display's edge (it grows from its top-left corner) moves back onto it,
    // just enough, so that nothing drawn in it is out of sight.
    void keepWindowOnScreen();
    void translateEvent(const SDL_Event& event);
    void handleTouches(int phase, int num, int ids[], float xs[], float ys[]);
    WPARAM mouseKeyFlags() const;

    bool headless_;
    bool closed_ = false;
    std::string viewName_ = "cocos2d";
    CCSize frameSize_;
    CCSize designSize_;
    ResolutionPolicy policy_ = kResolutionUnKnown;
    CCRect viewPortRect_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float frameZoomFactor_ = 1.0f;
    CUSTOM_WND_PROC wndProc_ = nullptr;
    bool captured_ = false;
    bool keyDown_[256] = {};
    // Keys whose press went out as a system key (WM_SYSKEYDOWN): their release goes out as
    // WM_SYSKEYUP too.
    bool sysPress_[256] = {};
    unsigned int mouseButtons_ = 0;  // MK_ flags of the buttons held
    std::map<int, CCTouch*> touches_;
    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    bool sdlStarted_ = false;
    std::unique_ptr<CCRenderer> renderer_;
};

}  // namespace cocos2d
