// The interface of one emulated arcade board.
//
// Every board has an RGB565 screen of fixed size, runs at 57 frames per
// second a whole frame at a time, takes one input word per player, starts
// stages from snapshot files and saves its whole machine into at most
// 10,000,000 bytes. The slots are kept in their fixed order; the unnamed
// ones carry no behaviour and have no caller.
//
// Nothing deletes a driver through this interface, so its destructor is not
// virtual (and protected); the boards derive from Board (Board.h), whose
// virtual destructor lets the emulator host own and destroy the running one.
#pragma once

#include <cstdint>

namespace emu {

constexpr int kBytesPerPixel = 2;
constexpr int kScreenHeight = 240;
constexpr int kScreenWidth = 256;
constexpr int kPixelFormatRgb = 6407;    // GL_RGB
constexpr int kPixelTypeRgb565 = 33635;  // GL_UNSIGNED_SHORT_5_6_5
constexpr float kFramesPerSecond = 57.0f;
constexpr int kMaxStateSize = 10000000;

// The two forms of a saved machine, the `form` argument of saveState and
// loadState: the rollback state that online play keeps in memory and re-runs
// frames from, and the state file (stage snapshots and every state file the
// host writes or reads). A board defines what each form holds.
constexpr int kRollbackState = 0;
constexpr int kStateFile = 1;

class EmulatorBase {
public:
    EmulatorBase() = default;
    EmulatorBase(const EmulatorBase&) = delete;
    EmulatorBase& operator=(const EmulatorBase&) = delete;

    // 0-5: geometry and pixel format (constants; may be asked from any thread).
    virtual int bytesPerPixel();
    virtual int screenHeight(int ignored);
    virtual int screenWidth(int ignored);
    virtual int pixelFormat();
    virtual int pixelType();
    virtual float framesPerSecond();
    // 6, 7
    virtual void reserved6();
    virtual void reserved7();
    // 8-12: frame loop and audio hooks.
    virtual void onFrameLoopExit();
    virtual void stopAudio();
    virtual void onStop();
    virtual void startAudio();
    virtual void onPause();
    // 13-15: machine life.
    virtual void boot(const char* gameName, int sampleRate) = 0;
    virtual void shutdown() = 0;
    virtual void onReboot();
    // 16-18
    virtual int inputScale();
    virtual int inputScaleX();
    virtual int inputScaleY();
    // 19-25: inputs.
    virtual void setLocalInputWord(const uint32_t* word);
    virtual void setLocalAnalogInput(const int16_t* value);
    virtual void reserved21(int, int);
    virtual void setPlayerInputs(int player, uint32_t inputWord) = 0;
    virtual void reserved23(int, int, int);
    virtual void setPointer(int player, int x, int y);
    virtual void reserved25(int, int);
    // 26-30: one frame.
    virtual void runFrame(bool render, int ignored1, int ignored2) = 0;
    virtual void reserved27();
    virtual bool reserved28();
    virtual void copyScreen(uint16_t* destination, int widthIgnored) = 0;
    // Sleeps until frameStartSeconds + 1/framesPerSecond() in whole
    // milliseconds, or not at all when that moment has passed. Each frame's
    // deadline counts from its own start: no catch-up, no frame skipping.
    virtual void waitForNextFrame(int fpsIgnored, int frameCountIgnored, double frameStartSeconds);
    // 31-35
    virtual bool hasIntro();
    virtual bool reserved32();
    virtual bool reserved33();
    virtual void startStage(int stage, int player1Choice, int player2Choice, int difficulty) = 0;
    virtual void setLocalPlayer(int playerNumber);
    // 36-40: machine state. `form` is kRollbackState or kStateFile; `reserved`
    // is 0 and means nothing.
    virtual int maxStateSize();
    virtual bool loadState(const uint8_t* data, int size, int form, int reserved) = 0;
    virtual bool saveState(uint8_t* data, int* size, int form, int reserved) = 0;
    virtual void loadFrameCounter(const uint8_t** cursor) = 0;
    virtual void saveFrameCounter(uint8_t** cursor) = 0;
    // 41-43
    virtual void reserved41();
    virtual void reserved42();
    virtual void reserved43(int player, uint8_t value);

protected:
    ~EmulatorBase() = default;
};

// The pacing rule of waitForNextFrame on its own, for a given clock reading:
// the number of milliseconds to sleep (0 when the frame is late or less than
// a whole millisecond is left).
int frameSleepMilliseconds(float framesPerSecond, double frameStartSeconds, double nowSeconds);

}  // namespace emu
