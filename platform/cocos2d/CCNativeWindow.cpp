// Kept apart from the engine's other files: the X11 headers that SDL's window
// information brings in define names (Window, Status, None) that clash with
// them.
#include "platform/cocos2d/CCNativeWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace cocos2d {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The X11 connection and window of an SDL window; false for other systems.
bool x11Window(SDL_Window* window, Display** display, Window* handle) {
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return false;
    *display = info.info.x11.display;
    *handle = info.info.x11.window;
    return true;
}

// Set while a property read may name a window that is gone: the server's
// error for it is expected, and must not end the process.
bool requestFailed = false;
int noteFailure(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

// The window a property of `owner` names; false when it has none, or names
// none, or `owner` is gone.
bool windowProperty(Display* display, Window owner, Atom property, Window* value) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    requestFailed = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(noteFailure);
    const int status = XGetWindowProperty(display, owner, property, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    XSync(display, False);
    XSetErrorHandler(previous);
    const bool found = status == Success && !requestFailed && data != nullptr &&
                       type == XA_WINDOW && format == 32 && count == 1;
    // Format 32 comes back as longs whatever their size.
    if (found) *value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace
#endif

bool ccRealWindowSize(SDL_Window* window, int* width, int* height) {
    if (window == nullptr || width == nullptr || height == nullptr) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window handle = 0;
    if (x11Window(window, &display, &handle)) {
        // A round trip to the server: its current idea of the window.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, handle, &attributes) != 0 && attributes.width > 0 &&
            attributes.height > 0) {
            *width = attributes.width;
            *height = attributes.height;
            return true;
        }
    }
#endif
    // Other window systems: what SDL knows of the drawable.
    SDL_GL_GetDrawableSize(window, width, height);
    return *width > 0 && *height > 0;
}

bool ccWindowManagerRuns(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window handle = 0;
    if (!x11Window(window, &display, &handle)) return true;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, handle, &attributes) == 0) return true;
    // The manager's own window names itself too: a property left behind by
    // one that has ended names a window that is gone, or another one.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window named = 0;
    Window self = 0;
    return windowProperty(display, attributes.root, check, &named) &&
           windowProperty(display, named, check, &self) && self == named;
#else
    (void)window;
    return true;
#endif
}

bool ccPlaceWindow(SDL_Window* window, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window handle = 0;
    if (!x11Window(window, &display, &handle)) return false;
    XMoveResizeWindow(display, handle, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XRaiseWindow(display, handle);
    XSync(display, False);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

}  // namespace cocos2d
