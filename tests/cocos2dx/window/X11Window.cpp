// Apart from the tests: the X11 headers define names (Status, None, Bool)
// that clash with theirs.
#include "tests/cocos2dx/window/X11Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace shell::test {
namespace {

bool x11Of(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
           info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr;
}

}  // namespace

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

bool x11WindowPosition(SDL_Window* window, int* x, int* y) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return false;
    Display* display = info.info.x11.display;
    ::Window child = 0;
    return XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, x,
                                 y, &child) != 0;
}

bool x11ResizeWindow(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    if (!x11Of(window, info)) return false;
    XResizeWindow(info.info.x11.display, info.info.x11.window, static_cast<unsigned int>(width),
                  static_cast<unsigned int>(height));
    XSync(info.info.x11.display, False);
    return true;
}

}  // namespace shell::test
