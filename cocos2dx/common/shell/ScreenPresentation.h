// The drawing resources with which the game layer puts the emulated screen on
// the window, kept for the emulator host: the game and HUD shader programs,
// the scanline pattern texture, the sizes the shaders are told, the overlay
// list, the on-screen control layouts and the layout flags. The host calls
// onBootDriver and onBeginSession; everything else runs on the main thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/ControlsLayout.h"

namespace cocos2d {
class CCTexture2D;
}

namespace shell {

struct OverlayEntry {
    std::string imagePath;
    cocos2d::CCTexture2D* texture = nullptr;
    bool hidden = false;
    bool pulsing = false;
    int alpha = 255;
};

class ScreenPresentation : public emu::EmulatorPresentation {
public:
    // The process-wide presentation, attached to the process-wide host.
    static ScreenPresentation& instance();

    // host: whose driver gives the frame size and whose phase and pad state
    // gate the overlays (not owned). Fills ScreenMetrics with its defaults
    // when nothing has yet, loads the control layouts and the pad image.
    explicit ScreenPresentation(emu::EmulatorHost* host);
    ~ScreenPresentation() override;
    ScreenPresentation(const ScreenPresentation&) = delete;
    ScreenPresentation& operator=(const ScreenPresentation&) = delete;

    void onBootDriver(emu::EmulatorHost& host) override;
    void onBeginSession(emu::EmulatorHost& host) override;

    void initScreenSize();
    // Builds the programs and the scanline texture unless they exist (needs a
    // GL context; does nothing on a view without one).
    void initShaders();
    // Deletes the programs and the texture (the game layer when it stops).
    void releaseShaders();
    unsigned int createShaderProgram(const char* name);
    // Loads and compiles one shader source; 0 on failure (stripGlesLines is
    // then set).
    unsigned int loadShaderSource(unsigned int type, const char* name);
    void setShaderUniforms(unsigned int program);
    void setScanlineType(int type);
    void drawOverlays();
    // The window size or mode changed: recompute the viewport and re-apply
    // the uniforms before the next draws.
    void rebuildScreenLayout();
    // Resets the process-wide scanline type (tests).
    static void resetScanlineType();

    emu::EmulatorHost* host() const { return host_; }

    ControlsLayout controlsLayoutDefault;
    ControlsLayout controlsLayoutCustom;
    ControlsLayout* currentControlsLayout = &controlsLayoutCustom;
    int windowWidth = 0;
    int windowHeight = 0;
    int textLayoutWidth = 0;
    int textLayoutHeight = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    std::mutex overlayMutex;
    std::vector<OverlayEntry> overlays;
    unsigned int hudProgram = 0;
    unsigned int gameProgram = 0;
    unsigned int scanlineTexture = 0;
    int shaderIndex = 0;
    bool stripGlesLines = false;
    bool shadersReady = false;
    bool hudUniformsStale = false;
    bool gameUniformsStale = false;
    bool linearFiltering = true;
    bool layoutChanged = false;
    int aspectState = 2;
    bool hudVisible = true;
    bool blankFlag = false;
    int blankCount = 0;
    cocos2d::CCTexture2D* padTexture = nullptr;

private:
    emu::EmulatorHost* host_;
};

// The 8 x 8 luminance-alpha scanline pattern 1 or 2 (128 bytes).
const unsigned char* scanlinePattern(int pattern);
// Width or height rounded up to a power of two (1 for 0).
int nextPowerOfTwo(int value);

}  // namespace shell
