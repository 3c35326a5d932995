/*
 * Implements the engine view as a lazily created singleton whose back end is fixed when it is
 * constructed, from whatever setBackend last stored. Sizing runs from the frame (window pixels
 * divided by the zoom factor) and the design resolution through updateDesignResolution, which
 * derives scaleX_/scaleY_ and the centered viewport and then tells the director. In the window
 * back end, pollEvents drains SDL's queue and translateEvent rewrites each event as a
 * Windows-style message for WindowProc. WindowProc turns the left button into touch 0, and
 * handleTouches maps frame pixels to design points, keeping touches_ by id between phases. Once
 * end() has run no window is created again, and getRenderer falls back to a headless renderer.
 */
#include "platform/cocos2d/CCEGLView.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <SDL2/SDL.h>

#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCGLES2Renderer.h"
#include "platform/cocos2d/CCNativeWindow.h"
#include "platform/cocos2d/CCRenderer.h"
#include "platform/cocos2d/CCTouchDispatcher.h"

namespace cocos2d {

namespace {
// The single view handed out by sharedOpenGLView; cleared by purgeSharedOpenGLView and by the
// destructor.
CCEGLView* sharedView = nullptr;
// Read only by the constructor, so changing it affects the next view created, not the current one.
CCViewBackend chosenBackend = CCViewBackend::Window;

// The order must match the phases table in handleTouches, which is indexed by these values.
enum { kTouchBegan, kTouchMoved, kTouchEnded, kTouchCancelled };

// Packs a point as MAKELPARAM does: x in the low 16 bits, y in the high 16. Negative values
// survive as their 16-bit two's complement; for example, x = -5 is stored as 0xFFFB.
LPARAM pointParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x));
}

// Reads the low word back as a signed 16-bit value, so 0xFFFB returns -5 rather than 65531.
float lowWord(LPARAM value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
float highWord(LPARAM value) {
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}
}  // namespace

CCEGLView* CCEGLView::sharedOpenGLView() {
    // Created on first use with the back end chosen at that moment.
    if (!sharedView) sharedView = new CCEGLView();
    return sharedView;
}

void CCEGLView::setBackend(CCViewBackend backend) {
    chosenBackend = backend;
}
CCViewBackend CCEGLView::getBackend() {
    return chosenBackend;
}

void CCEGLView::purgeSharedOpenGLView() {
    // The pointer is cleared before delete, so the destructor finds sharedView already null and a
    // call to sharedOpenGLView made during teardown builds a new view instead of returning the
    // dying one.
    CCEGLView* view = sharedView;
    sharedView = nullptr;
    delete view;
}

// A headless view gets its renderer at once; the window back end gets one only when createWindow
// succeeds.
CCEGLView::CCEGLView() : headless_(chosenBackend == CCViewBackend::Headless) {
    if (headless_) renderer_ = std::make_unique<CCHeadlessRenderer>();
}

CCEGLView::~CCEGLView() {
    // The map holds the reference each touch was created with in handleTouches, so it is released
    // here.
    for (auto& [id, touch] : touches_) touch->release();
    touches_.clear();
    // hasSharedDirector is checked first so that sharedDirector() is called only when a director
    // exists, and the director is detached only if it still points at this view.
    if (CCDirector::hasSharedDirector() && CCDirector::sharedDirector()->getOpenGLView() == this)
        CCDirector::sharedDirector()->setOpenGLView(nullptr);
    destroyWindow();
    if (sharedView == this) sharedView = nullptr;
}

bool CCEGLView::createWindow() {
    // Returns true when there is nothing to do: the view is headless or the window already exists.
    if (headless_ || window_) return window_ != nullptr || headless_;
    if (closed_) return false;  // ended: drawing after that goes to a headless renderer
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        CCLog("cocos2d: SDL video start failed: %s", SDL_GetError());
        return false;
    }
    // Set as soon as the subsystem starts, so destroyWindow balances SDL_InitSubSystem even when a
    // later step fails.
    sdlStarted_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // An unset frame falls back to 960x640, and std::max keeps SDL from receiving a zero size.
    const int w = std::max(1, static_cast<int>(frameSize_.width > 0 ? frameSize_.width : 960));
    const int h = std::max(1, static_cast<int>(frameSize_.height > 0 ? frameSize_.height : 640));
    window_ = SDL_CreateWindow(viewName_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                               h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_) {
        CCLog("cocos2d: cannot create the window: %s", SDL_GetError());
        return false;
    }
    glContext_ = SDL_GL_CreateContext(window_);
    if (!glContext_) {
        CCLog("cocos2d: cannot create an OpenGL ES 2.0 context: %s", SDL_GetError());
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(window_, glContext_);
    SDL_GL_SetSwapInterval(0);  // the application loop paces the frames
    // Without this, SDL sends no SDL_TEXTINPUT events, and translateEvent would produce no
    // printable WM_CHAR messages.
    SDL_StartTextInput();
    renderer_ = std::make_unique<CCGLES2Renderer>();
    // When no frame was set, the frame and the design both take the default window size. For
    // example, both become 960x640, which gives a scale of 1.
    if (frameSize_.width <= 0 || frameSize_.height <= 0) {
        frameSize_ = designSize_ = CCSize(static_cast<float>(w), static_cast<float>(h));
        updateDesignResolution();
    }
    return true;
}

void CCEGLView::destroyWindow() {
    // The renderer is released before the context it was created under is deleted.
    renderer_.reset();
    if (glContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
    glContext_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    sdlStarted_ = false;
    // A headless view must always have a renderer, so one is rebuilt even when this runs from the
    // destructor.
    if (headless_) renderer_ = std::make_unique<CCHeadlessRenderer>();
}

bool CCEGLView::isOpenGLReady() {
    // For the window back end, the first call creates the window, so this can have side effects.
    return headless_ || createWindow();
}

void CCEGLView::end() {
    closed_ = true;
    // A headless view has no window to destroy; closed_ alone makes windowShouldClose report true.
    if (!headless_) destroyWindow();
}

void CCEGLView::swapBuffers() {
    if (window_) SDL_GL_SwapWindow(window_);
}

CCRenderer* CCEGLView::getRenderer() {
    if (!renderer_) {
        // Covers a failed window, a closed view and a window whose renderer is missing. Callers
        // therefore never get null.
        if (!createWindow() || !renderer_) renderer_ = std::make_unique<CCHeadlessRenderer>();
    }
    return renderer_.get();
}

SDL_Window* CCEGLView::getWindow() const {
    return window_;
}

void CCEGLView::setFrameSize(float width, float height) {
    // The design resolution is reset to the frame, so every policy ends with a scale of 1. Any
    // design resolution set earlier has to be set again after this.
    frameSize_ = designSize_ = CCSize(width, height);
    scaleX_ = scaleY_ = 1.0f;
    viewPortRect_ = CCRect(0, 0, width, height);
    if (!headless_ && !closed_) {
        if (window_) {
            // The window is the frame times the zoom factor. For example, a 480x320 frame at zoom
            // 2 makes a 960x640 window.
            SDL_SetWindowSize(window_, static_cast<int>(width * frameZoomFactor_),
                              static_cast<int>(height * frameZoomFactor_));
            keepWindowOnScreen();
        } else {
            // A frame of zero or less here leads createWindow to use 960x640 and adopt that size
            // as the frame.
            createWindow();
        }
    }
    if (policy_ != kResolutionUnKnown) updateDesignResolution();
    CCDirector::sharedDirector()->updateWinSizeFromView();
}

void CCEGLView::followWindowSize(int width, int height) {
    // Ignores degenerate sizes, which also rules out dividing by a zero zoom.
    if (width <= 0 || height <= 0 || frameZoomFactor_ <= 0) return;
    // Converts window pixels back to frame units. For example, 1920x1080 at zoom 2 becomes a
    // 960x540 frame.
    const CCSize real(static_cast<float>(width) / frameZoomFactor_,
                      static_cast<float>(height) / frameZoomFactor_);
    // An unchanged size returns early, so repeated size events do not re-run the director update.
    if (real.width == frameSize_.width && real.height == frameSize_.height) return;
    frameSize_ = real;
    // Filling the whole window would crop the design where the shapes differ.
    if (policy_ == kResolutionNoBorder || policy_ == kResolutionExactFit ||
        policy_ == kResolutionUnKnown)
        policy_ = kResolutionShowAll;
    // If no design was set, the new frame becomes the design, which gives a scale of 1.
    if (designSize_.width <= 0 || designSize_.height <= 0) designSize_ = real;
    updateDesignResolution();
}

bool CCEGLView::followRealWindowSize() {
    int width = 0;
    int height = 0;
    // ccRealWindowSize failing also returns false, which lets the caller fall back to the size SDL
    // reported.
    if (headless_ || !ccRealWindowSize(window_, &width, &height)) return false;
    followWindowSize(width, height);
    return true;
}

void CCEGLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    // Rejected sizes leave the design and the policy exactly as they were.
    if (width <= 0 || height <= 0) return;
    designSize_ = CCSize(width, height);
    policy_ = policy;
    updateDesignResolution();
}

// This is a no-op until both the frame and the design are positive, which prevents division by
// zero.
void CCEGLView::updateDesignResolution() {
    if (frameSize_.width <= 0 || frameSize_.height <= 0 || designSize_.width <= 0 ||
        designSize_.height <= 0)
        return;
    // Example: a 1280x720 frame with a 960x640 design gives scaleX 1.333 and scaleY 1.125.
    scaleX_ = frameSize_.width / designSize_.width;
    scaleY_ = frameSize_.height / designSize_.height;
    switch (policy_) {
        case kResolutionNoBorder:
            // NoBorder takes the larger scale: 1.333 in the example, which gives a 1280x853
            // viewport at y = -66.7, cropped top and bottom.
            scaleX_ = scaleY_ = std::max(scaleX_, scaleY_);
            break;
        case kResolutionShowAll:
            // ShowAll takes the smaller scale: 1.125 in the example, which gives a 1080x720
            // viewport at x = 100, leaving bars left and right.
            scaleX_ = scaleY_ = std::min(scaleX_, scaleY_);
            break;
        case kResolutionFixedHeight:
            scaleX_ = scaleY_;
            // The design width stretches to fill the frame. For example, ceil(1280 / 1.125) = 1138
            // points.
            designSize_.width = std::ceil(frameSize_.width / scaleX_);
            break;
        case kResolutionFixedWidth:
            scaleY_ = scaleX_;
            designSize_.height = std::ceil(frameSize_.height / scaleY_);
            break;
        // ExactFit and UnKnown keep the separate x and y scales, so the viewport fills the whole
        // frame.
        default:
            break;
    }
    const float viewW = designSize_.width * scaleX_;
    const float viewH = designSize_.height * scaleY_;
    // The viewport is centered in the frame; a negative origin means it extends past the frame's
    // edges.
    viewPortRect_ =
        CCRect((frameSize_.width - viewW) / 2, (frameSize_.height - viewH) / 2, viewW, viewH);
    CCDirector::sharedDirector()->updateWinSizeFromView();
}

CCSize CCEGLView::getVisibleSize() const {
    if (policy_ == kResolutionNoBorder)
        return CCSize(frameSize_.width / scaleX_, frameSize_.height / scaleY_);
    return designSize_;
}

CCPoint CCEGLView::getVisibleOrigin() const {
    if (policy_ == kResolutionNoBorder)
        return CCPoint((designSize_.width - frameSize_.width / scaleX_) / 2,
                       (designSize_.height - frameSize_.height / scaleY_) / 2);
    return CCPointZero;
}

void CCEGLView::setViewPortInPoints(float x, float y, float w, float h) {
    // x and y are in design points, scaled and added to the current viewport origin; w and h are
    // scaled by the same factors.
    viewPortRect_ = CCRect(x * scaleX_ + viewPortRect_.origin.x,
                           y * scaleY_ + viewPortRect_.origin.y, w * scaleX_, h * scaleY_);
}

void CCEGLView::setFrameZoomFactor(float zoom) {
    if (zoom <= 0) return;
    frameZoomFactor_ = zoom;
    // Only the window changes size. The frame stays in design-independent units, and WindowProc
    // divides mouse positions by the zoom factor.
    if (window_) {
        SDL_SetWindowSize(window_, static_cast<int>(frameSize_.width * zoom),
                          static_cast<int>(frameSize_.height * zoom));
        keepWindowOnScreen();
    }
}

void CCEGLView::centerWindow() {
    if (window_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool CCEGLView::coverDisplay() {
    // Applies only to a full-screen window and only when the display's bounds can be read.
    if (!window_ || !(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) return false;
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
    // When ccWindowManagerRuns reports true, the placement is left to the window manager and
    // nothing is done here.
    if (ccWindowManagerRuns(window_)) return false;
    return ccPlaceWindow(window_, bounds.x, bounds.y, bounds.w, bounds.h);
}

void CCEGLView::resize(int width, int height) {
    if (window_ && width > 0 && height > 0) {
        // The size is in window pixels, not multiplied by the zoom factor, and frameSize_ is not
        // touched here.
        SDL_SetWindowSize(window_, width, height);
        keepWindowOnScreen();
    }
}

void CCEGLView::keepWindowOnScreen() {
    // A full-screen window is not moved.
    if (!window_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) return;
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect area{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    // The frame a window manager draws around it, when there is one.
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // Moved back just enough; a window larger than the area shows its top-left part.
    const int newX = std::max(area.x + left, std::min(x, area.x + area.w - width - right));
    const int newY = std::max(area.y + top, std::min(y, area.y + area.h - height - bottom));
    if (newX != x || newY != y) SDL_SetWindowPosition(window_, newX, newY);
}

void CCEGLView::setViewName(const char* name) {
    // A null name becomes empty.
    viewName_ = name ? name : "";
    if (window_) SDL_SetWindowTitle(window_, viewName_.c_str());
}

short CCEGLView::getKeyState(int virtualKey) const {
    // Codes outside the 256-entry table read as up.
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // 0x8000 as a short is negative, so callers can test either bit 15 or a value below zero, as
    // with GetKeyState.
    return keyDown_[virtualKey] ? static_cast<short>(0x8000) : 0;
}

void CCEGLView::setKeyState(int virtualKey, bool down) {
    // Out-of-range codes are dropped silently.
    if (virtualKey >= 0 && virtualKey <= 255) keyDown_[virtualKey] = down;
}

WPARAM CCEGLView::mouseKeyFlags() const {
    // Combines the held mouse buttons with the Shift and Control state, as the wParam of Windows
    // mouse messages carries them.
    WPARAM flags = mouseButtons_;
    if (keyDown_[VK_SHIFT]) flags |= MK_SHIFT;
    if (keyDown_[VK_CONTROL]) flags |= MK_CONTROL;
    return flags;
}

LRESULT CCEGLView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    BOOL processed = 0;
    LRESULT result = 0;
    // The hook sees every message before the engine. A message it marks processed gets no engine
    // handling, and the hook's result is returned either way.
    if (wndProc_) result = wndProc_(message, wParam, lParam, &processed);
    if (processed) return result;
    CCDirector* director = CCDirector::sharedDirector();
    switch (message) {
        case WM_LBUTTONDOWN: {
            // Window pixels are divided by the zoom factor so the point is in frame pixels, the
            // same space as the viewport.
            const float x = lowWord(lParam) / frameZoomFactor_;
            const float y = highWord(lParam) / frameZoomFactor_;
            // With no viewport yet (width 0), any click starts a touch; otherwise only clicks
            // inside the viewport do.
            if (viewPortRect_.size.width <= 0 || viewPortRect_.containsPoint(CCPoint(x, y))) {
                captured_ = true;
                // The mouse is always touch id 0, so only one mouse touch can be down at a time.
                int id = 0;
                float xs[1] = {x}, ys[1] = {y};
                handleTouchesBegin(1, &id, xs, ys);
            }
            break;
        }
        case WM_MOUSEMOVE:
            // A move counts only while the left button is held and the press started a touch.
            if ((wParam & MK_LBUTTON) && captured_) {
                int id = 0;
                float xs[1] = {lowWord(lParam) / frameZoomFactor_};
                float ys[1] = {highWord(lParam) / frameZoomFactor_};
                handleTouchesMove(1, &id, xs, ys);
            }
            break;
        case WM_LBUTTONUP:
            if (captured_) {
                captured_ = false;
                int id = 0;
                float xs[1] = {lowWord(lParam) / frameZoomFactor_};
                float ys[1] = {highWord(lParam) / frameZoomFactor_};
                handleTouchesEnd(1, &id, xs, ys);
            }
            break;
        case WM_KILLFOCUS:
            if (captured_) {
                captured_ = false;
                int id = 0;
                // The coordinates are placeholders: handleTouches does not update a cancelled
                // touch's position.
                float xs[1] = {0}, ys[1] = {0};
                handleTouchesCancel(1, &id, xs, ys);
            }
            break;
        case WM_KEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_ESCAPE))
                director->getKeypadDispatcher()->dispatchKeypadMSG(kTypeBackClicked);
            break;
        case WM_CHAR:
            director->getKeyboardDispatcher()->dispatchCharMSG(static_cast<unsigned int>(wParam));
            break;
        case WM_CLOSE:
            // The view is not closed here; pollEvents only stops once closed_ is set.
            director->end();
            break;
        default:
            break;
    }
    return result;
}

void CCEGLView::handleTouchesBegin(int num, int ids[], float xs[], float ys[]) {
    handleTouches(kTouchBegan, num, ids, xs, ys);
}
void CCEGLView::handleTouchesMove(int num, int ids[], float xs[], float ys[]) {
    handleTouches(kTouchMoved, num, ids, xs, ys);
}
void CCEGLView::handleTouchesEnd(int num, int ids[], float xs[], float ys[]) {
    handleTouches(kTouchEnded, num, ids, xs, ys);
}
void CCEGLView::handleTouchesCancel(int num, int ids[], float xs[], float ys[]) {
    handleTouches(kTouchCancelled, num, ids, xs, ys);
}

void CCEGLView::handleTouches(int phase, int num, int ids[], float xs[], float ys[]) {
    // Collects the touches of this phase so they go to the dispatcher in one call.
    CCSet* set = new CCSet();
    std::vector<CCTouch*> finished;
    for (int i = 0; i < num; ++i) {
        // Converts frame pixels to design points. Under the ShowAll example (origin 100,0, scale
        // 1.125), a click at (640,360) becomes (480,320), the design's center.
        const float x = (xs[i] - viewPortRect_.origin.x) / scaleX_;
        const float y = (ys[i] - viewPortRect_.origin.y) / scaleY_;
        auto it = touches_.find(ids[i]);
        CCTouch* touch = nullptr;
        if (phase == kTouchBegan) {
            // A second begin for an id that is already down is skipped, so the stored touch is
            // never replaced or leaked.
            if (it != touches_.end()) continue;  // already down
            touch = new CCTouch();
            touches_[ids[i]] = touch;
        } else {
            if (it == touches_.end()) continue;  // never began: ignored
            touch = it->second;
            if (phase != kTouchMoved) {
                // Ended and cancelled touches leave the map now but are released only after
                // dispatch, so the dispatcher still gets live objects.
                touches_.erase(it);
                finished.push_back(touch);
            }
        }
        if (phase != kTouchCancelled) touch->setTouchInfo(ids[i], x, y);
        set->addObject(touch);
    }
    // An empty set, for example when every id was unknown, dispatches nothing.
    if (set->count() > 0) {
        CCEvent* event = new CCEvent();
        CCTouchDispatcher* dispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
        // The dispatcher is retained for the length of the call.
        dispatcher->retain();
        static const unsigned int phases[] = {CCTOUCHBEGAN, CCTOUCHMOVED, CCTOUCHENDED,
                                              CCTOUCHCANCELLED};
        // The phase arrives as a local enum value and is translated to the dispatcher's constants
        // here.
        dispatcher->touches(set, event, phases[phase]);
        dispatcher->release();
        event->release();
    }
    set->release();
    // This drops the reference the map held, now that the touch is out of touches_.
    for (CCTouch* touch : finished) touch->release();
}

void CCEGLView::pollEvents() {
    if (headless_ || !window_) return;
    // Joystick axis, hat, ball and button events stay queued: the game's
    // joystick poll takes them from SDL's queue itself.
    SDL_PumpEvents();
    SDL_Event event;
    // The two ranges skip every type from SDL_JOYAXISMOTION through SDL_JOYBUTTONUP. Events below
    // that range are taken before those above it. The loop stops as soon as handling an event sets
    // closed_.
    while (!closed_ &&
           (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_JOYAXISMOTION - 1) == 1 ||
            SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_JOYBUTTONUP + 1, SDL_LASTEVENT) == 1))
        translateEvent(event);
}

void CCEGLView::translateEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            WindowProc(WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    WindowProc(WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // SDL reports what it believes; the window may not have
                    // that size (no window manager to carry out full screen).
                    if (!followRealWindowSize())
                        followWindowSize(event.window.data1, event.window.data2);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Focus is reported twice: once as application activation and once as window
                    // focus.
                    WindowProc(WM_ACTIVATEAPP, 1, 0);
                    WindowProc(WM_SETFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Keys and buttons released elsewhere never report it here. Which keys
                    // were pressed with Alt is kept: a window manager can take the focus
                    // for a moment while Alt+Enter changes the window mode, and Enter's
                    // release must not reach the menus when it comes back.
                    std::fill(std::begin(keyDown_), std::end(keyDown_), false);
                    mouseButtons_ = 0;
                    WindowProc(WM_ACTIVATEAPP, 0, 0);
                    WindowProc(WM_KILLFOCUS, 0, 0);
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const int scancode = event.key.keysym.scancode;
            const int vk =
                ccVirtualKeyFromScancode(scancode, (event.key.keysym.mod & KMOD_NUM) != 0);
            if (vk == 0) break;
            // Read before the table is updated, so it tells a repeat from a fresh press even when
            // SDL does not flag the repeat.
            const bool wasDown = keyDown_[vk];
            setKeyState(vk, down);
            // Besides the generic code, the left or right variant is tracked for the Shift,
            // Control and Alt keys.
            switch (scancode) {
                case SDL_SCANCODE_LSHIFT:
                    setKeyState(VK_LSHIFT, down);
                    break;
                case SDL_SCANCODE_RSHIFT:
                    setKeyState(VK_RSHIFT, down);
                    break;
                case SDL_SCANCODE_LCTRL:
                    setKeyState(VK_LCONTROL, down);
                    break;
                case SDL_SCANCODE_RCTRL:
                    setKeyState(VK_RCONTROL, down);
                    break;
                case SDL_SCANCODE_LALT:
                    setKeyState(VK_LMENU, down);
                    break;
                case SDL_SCANCODE_RALT:
                    setKeyState(VK_RMENU, down);
                    break;
                default:
                    break;
            }
            // The Alt key's own press and release count as made with Alt, so both go out as system
            // keys.
            const bool alt = keyDown_[VK_MENU] || vk == VK_MENU;
            const bool ctrl = keyDown_[VK_CONTROL];
            // Windows sends the SYS variants for F10 and for keys pressed with Alt (not with
            // Control as well). A key's repeats and its release go out as its press did: Enter
            // pressed with Alt and released after Alt is no key for the menus, and a game key
            // pressed alone is released for the game even while Alt is held. A release whose
            // press this window never saw (pressed before it had the focus) follows the keys
            // held.
            const bool repeat = down && (wasDown || event.key.repeat != 0);
            const bool sysNow = vk == VK_F1 + 9 || (alt && !ctrl);
            if (down && !repeat) sysPress_[vk] = sysNow;
            const bool sys = down ? sysPress_[vk] : (sysPress_[vk] || (!wasDown && sysNow));
            if (!down) sysPress_[vk] = false;
            // The lParam follows the Windows keyboard layout: a repeat count of 1, bit 24 for an
            // extended key, bit 29 for the Alt context, bit 30 when the key was already down, and
            // bit 31 on release.
            LPARAM lParam = 1;
            if (ccIsExtendedScancode(scancode)) lParam |= 1 << 24;
            if (alt) lParam |= 1 << 29;
            if (!down || repeat) lParam |= 1 << 30;
            if (!down) lParam |= static_cast<LPARAM>(1u << 31);
            UINT message =
                down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
            WindowProc(message, static_cast<WPARAM>(vk), lParam);
            if (!down) break;
            // The characters that typing these keys produces without a text event. A held
            // Alt+Enter repeats its character but asks for the menu command once.
            if (sys && vk == VK_RETURN) {
                WindowProc(WM_SYSCHAR, '\r', lParam);
                if (!repeat) WindowProc(WM_SYSCOMMAND, SC_KEYMENU, '\r');
            } else if (!sys) {
                // These keys produce their control character here. Their TEXTINPUT counterparts,
                // if any, are below 0x20 and are skipped, so each arrives once.
                if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
                    WindowProc(WM_CHAR, static_cast<WPARAM>(vk == VK_RETURN ? '\r' : vk), lParam);
                else if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
                    WindowProc(WM_CHAR, static_cast<WPARAM>(vk - 'A' + 1), lParam);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            const std::u32string text = ccUtf8ToUtf32(event.text.text);
            for (char32_t c : text) {
                if (c < 0x20 || c == 0x7F) continue;
                // Characters beyond the BMP are sent as a UTF-16 surrogate pair. For example,
                // 0x1F600 gives v = 0xF600 and sends 0xD83D, then 0xDE00.
                if (c >= 0x10000) {
                    const char32_t v = c - 0x10000;
                    WindowProc(WM_CHAR, 0xD800 + (v >> 10), 1);
                    WindowProc(WM_CHAR, 0xDC00 + (v & 0x3FF), 1);
                } else {
                    WindowProc(WM_CHAR, c, 1);
                }
            }
            break;
        }
        case SDL_MOUSEMOTION:
            WindowProc(WM_MOUSEMOVE, mouseKeyFlags(), pointParam(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            UINT message = 0;
            unsigned int flag = 0;
            WPARAM extra = 0;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    flag = MK_LBUTTON;
                    break;
                case SDL_BUTTON_RIGHT:
                    message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                    flag = MK_RBUTTON;
                    break;
                case SDL_BUTTON_MIDDLE:
                    message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                    flag = MK_MBUTTON;
                    break;
                case SDL_BUTTON_X1:
                    message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                    flag = MK_XBUTTON1;
                    // The button number goes in the high word of wParam, as with Windows XBUTTON
                    // messages.
                    extra = XBUTTON1 << 16;
                    break;
                case SDL_BUTTON_X2:
                    message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                    flag = MK_XBUTTON2;
                    extra = XBUTTON2 << 16;
                    break;
                default:
                    break;
            }
            // Buttons beyond X2 produce no message.
            if (!message) break;
            // The flag is updated before mouseKeyFlags, so a press already includes its own button
            // and a release already excludes it.
            if (down)
                mouseButtons_ |= flag;
            else
                mouseButtons_ &= ~flag;
            WindowProc(message, mouseKeyFlags() | extra,
                       pointParam(event.button.x, event.button.y));
            break;
        }
        default:
            break;
    }
}

}  // namespace cocos2d
