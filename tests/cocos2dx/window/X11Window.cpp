// Apart from the tests: the X11 headers define names (Status, None, Bool)
// that clash with theirs.
#include "tests/cocos2dx/window/X11Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace shell::test {
namespace {

// The version must be filled in before SDL_GetWindowWMInfo; true only for a window with X11 info
// and an open display.
bool x11Of(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
           info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr;
}

}  // namespace

// Reads the size the X server holds for the window; when XGetGeometry fails, false is returned and
// the outputs are not touched.
bool x11WindowSize(SDL_Window* window, int* width, int* height) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return false;
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border,
                     &depth) == 0)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// Translates the window's origin into root coordinates, which gives its place on the screen even
// when it sits inside another window.
bool x11WindowPosition(SDL_Window* window, int* x, int* y) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return false;
    Display* display = info.info.x11.display;
    ::Window child = 0;
    return XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, x,
                                 y, &child) != 0;
}

// XSync waits until the server has carried out the resize before returning.
bool x11ResizeWindow(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return false;
    XResizeWindow(info.info.x11.display, info.info.x11.window, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    XSync(info.info.x11.display, False);
    return true;
}

// Makes a 1 x 1 window off the screen whose _NET_SUPPORTING_WM_CHECK property names itself, and
// names it from the root too, as a running manager would; returns 0 when the window is not on X11.
unsigned long x11MarkAWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return 0;
    Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    const ::Window marking = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, marking, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&marking), 1);
    XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&marking), 1);
    XSync(display, False);
    return marking;
}

// A zero marker, or a window that is not on X11, is ignored.
void x11DestroyWindow(SDL_Window* window, unsigned long marking) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info) || marking == 0) return;
    XDestroyWindow(info.info.x11.display, marking);
    XSync(info.info.x11.display, False);
}

// Removes the root's property only; the marker window, if still there, is left to
// x11DestroyWindow.
void x11ClearWindowManagerMark(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return;
    Display* display = info.info.x11.display;
    XDeleteProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(display, False);
}

}  // namespace shell::test
