// The test's own view of the game window on the X server, apart from SDL's
// and the engine's: the size and place the server gives the window, and a
// resize done behind SDL's back, as a window manager does.
#pragma once

struct SDL_Window;

namespace shell::test {

// The window's size on the X server; false when it is not an X11 window.
bool x11WindowSize(SDL_Window* window, int* width, int* height);
// Where the window's top-left corner lies on the X server's screen; false
// when it is not an X11 window.
bool x11WindowPosition(SDL_Window* window, int* x, int* y);
// Resizes the window on the X server (SDL hears of it as a size event).
bool x11ResizeWindow(SDL_Window* window, int width, int height);

}  // namespace shell::test
