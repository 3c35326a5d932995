// The rectangle in which the game layer draws the emulated screen, from the
// window size, the frame size and the "aspectRatioState" setting.
#pragma once

namespace shell {

struct ViewportRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct ViewportInput {
    float windowWidth = 0;
    float windowHeight = 0;
    int frameWidth = 256;
    int frameHeight = 240;
    // 1 4:3, 2 fill, 3 smaller, 4 the frame's own ratio; others: plain fit.
    int aspectMode = 2;
    bool landscape = true;
    // 12: a television-style controller (overscan margin).
    int controllerType = 0;
};

constexpr int kTelevisionController = 12;

// fullWindow is written in mode 1 (the viewport starts at the window's
// origin) and kept in the other modes.
ViewportRect computeGameViewport(const ViewportInput& in, bool& fullWindow);

}  // namespace shell
