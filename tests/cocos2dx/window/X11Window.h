// The test's own view of the game window on the X server, apart from SDL's
// and the engine's: the size and place the server gives the window, a resize
// done behind SDL's back, as a window manager does, and the mark by which a
// window manager says that it runs.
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

// The mark a window manager that follows the desktop conventions leaves: a
// window of its own, named by the root window's _NET_SUPPORTING_WM_CHECK and
// naming itself the same way. Returns that window (0 when the window is not
// an X11 window); no manager runs for all that.
unsigned long x11MarkAWindowManager(SDL_Window* window);
// Destroys the marking window, leaving the root's mark naming a window that
// is gone (as a manager that ended without clearing it does).
void x11DestroyWindow(SDL_Window* window, unsigned long marking);
// Removes the root window's mark.
void x11ClearWindowManagerMark(SDL_Window* window);

}  // namespace shell::test
