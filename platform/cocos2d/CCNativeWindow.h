// The size a window really has on the screen, asked of the window system. SDL
// reports the size it last asked for or was told of, which can differ: on an
// X server without a window manager a full-screen request is never carried
// out, yet SDL then reports the display's size.
#pragma once

struct SDL_Window;

namespace cocos2d {

// The window's size in pixels; false when it cannot be read.
bool ccRealWindowSize(SDL_Window* window, int* width, int* height);

}  // namespace cocos2d
