#include "cocos2dx/common/shell/GameViewport.h"

namespace shell {

namespace {

// The largest rectangle of ratio rw:rh inside W x H, centred.
ViewportRect fitInside(float W, float H, float rw, float rh) {
    ViewportRect v;
    if (W * rh < H * rw) {
        v.width = W;
        v.height = W * rh / rw;
    } else {
        v.height = H;
        v.width = H * rw / rh;
    }
    v.x = (W - v.width) / 2;
    v.y = (H - v.height) / 2;
    return v;
}

}  // namespace

ViewportRect computeGameViewport(const ViewportInput& in, bool& fullWindow) {
    const float W = in.windowWidth;
    const float H = in.windowHeight;
    const float w = static_cast<float>(in.frameWidth);
    const float h = static_cast<float>(in.frameHeight);
    ViewportRect v;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return v;

    // 1: aspect fit by display orientation.
    float fitW = 0;
    float fitH = 0;
    if (in.landscape) {
        fitH = H;
        fitW = H * w / h;
    } else {
        fitW = W;
        fitH = W * h / w;
    }
    v = {(W - fitW) / 2, (H - fitH) / 2, fitW, fitH};

    // 2: by aspect mode.
    switch (in.aspectMode) {
        case 1:
            // A 4:3 picture as large as fits inside the window (when the
            // window has the frame's own ratio, the plain fit stands).
            if (W * h != H * w) v = fitInside(W, H, 4, 3);
            break;
        case 2:
            if (in.landscape) v = {0, 0, W, H};
            break;
        case 3: {
            const float fw = fitW;
            const float fh = fitH;
            if (H * fw > W * fh) {
                v.width = 0.8f * W;
                v.height = static_cast<float>(static_cast<int>(W * fh / fw)) * 0.8f;
            } else if (H * fw < W * fh) {
                v.height = 0.8f * H;
                v.width = static_cast<float>(static_cast<int>(H * fw / fh)) * 0.8f;
            }
            v.x = (W - v.width) / 2;
            v.y = (H - v.height) / 2;
            break;
        }
        case 4:
            // The frame's own ratio, as large as fits inside the window.
            v = fitInside(W, H, w, h);
            break;
        default:
            break;
    }

    // 3: full-window flag in mode 1.
    if (in.aspectMode == 1) fullWindow = v.x == 0 && v.y == 0;

    // 4: overscan margin for television-style controllers.
    if (in.controllerType == kTelevisionController) {
        if (in.aspectMode == 1) {
            if (v.x > 0) {
                v.y = 0.05f * H;
            } else {
                v.x = 0.05f * W;
            }
            v.width *= 0.9f;
            v.height *= 0.9f;
            if (v.x > 0.05f * W) v.x = (W - v.width) / 2;
            if (v.y > 0.05f * H) v.y = (H - v.height) / 2;
        } else if (in.aspectMode == 2) {
            v = {0.05f * W, 0.05f * H, 0.9f * W, 0.9f * H};
        }
    }
    return v;
}

}  // namespace shell
