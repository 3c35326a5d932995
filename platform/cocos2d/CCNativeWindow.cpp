// Kept apart from the engine's other files: the X11 headers that SDL's window
// information brings in define names (Window, Status, None) that clash with
// them.
#include "platform/cocos2d/CCNativeWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace cocos2d {

bool ccRealWindowSize(SDL_Window* window, int* width, int* height) {
    if (window == nullptr || width == nullptr || height == nullptr) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        // A round trip to the server: its current idea of the window.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0 &&
            attributes.width > 0 && attributes.height > 0) {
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

}  // namespace cocos2d
