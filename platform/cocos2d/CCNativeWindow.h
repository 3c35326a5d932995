// What the window system itself says of a window, and what only it can do:
// SDL reports the size it last asked for or was told of, which can differ (on
// an X server without a window manager a full-screen request is never carried
// out, yet SDL then reports the display's size), and SDL neither moves nor
// sizes a window it holds in full screen.
#pragma once

struct SDL_Window;

namespace cocos2d {

// The window's size in pixels; false when it cannot be read.
bool ccRealWindowSize(SDL_Window* window, int* width, int* height);

// Whether a window manager runs for the window's screen: one that follows the
// desktop conventions names itself on the root window, and places a
// full-screen window over its display. Where none runs (an X server started
// alone, a kiosk or a cabinet), nothing does: the window keeps its place and
// size. True on window systems other than X11, which place windows themselves.
bool ccWindowManagerRuns(SDL_Window* window);

// Moves the window's top-left corner to (x, y) on the screen and gives it
// that size, on the window system directly; true once the server has done it.
bool ccPlaceWindow(SDL_Window* window, int x, int y, int width, int height);

}  // namespace cocos2d
