/*
 * Supplies the default bodies of the board interface. These cover fixed geometry and frame rate
 * taken from the header constants, empty hooks for the unused slots, the stop and start sequences
 * for audio, and frame pacing. stopAudio and startAudio drive the installed audio front end: each
 * front-end call is made with its mutex held, while the audio-thread calls are made outside it.
 * waitForNextFrame reads the runtime clock once and sleeps for the time frameSleepMilliseconds
 * derives.
 */
#include "Emulator/runtime/EmulatorBase.h"

#include "Emulator/runtime/EmulatorAudio.h"
#include "Emulator/runtime/RuntimeClock.h"

namespace emu {

int EmulatorBase::bytesPerPixel() {
    return kBytesPerPixel;
}
int EmulatorBase::screenHeight(int) {
    return kScreenHeight;
}
int EmulatorBase::screenWidth(int) {
    return kScreenWidth;
}
int EmulatorBase::pixelFormat() {
    return kPixelFormatRgb;
}
int EmulatorBase::pixelType() {
    return kPixelTypeRgb565;
}
float EmulatorBase::framesPerSecond() {
    return kFramesPerSecond;
}
void EmulatorBase::reserved6() {}
void EmulatorBase::reserved7() {}
void EmulatorBase::onFrameLoopExit() {}
// Returns at once when the audio thread is not running. Otherwise it pauses the back end under the
// audio mutex and releases the mutex before stopping the thread, since the thread calls take no
// lock of their own.
void EmulatorBase::stopAudio() {
    EmulatorAudio& audio = emulatorAudio();
    if (!audio.audioThreadRunning()) return;
    {
        std::lock_guard<std::mutex> lock(audio.audioMutex());
        audio.pauseIfRunning();
    }
    audio.stopAudioThread();
}
void EmulatorBase::onStop() {}
// Game music back at the current volume, the other channels silent, the
// back end running and the audio thread started when it was stopped.
void EmulatorBase::startAudio() {
    EmulatorAudio& audio = emulatorAudio();
    {
        std::lock_guard<std::mutex> lock(audio.audioMutex());
        audio.applyChannelVolume(0);
    }
    // Channels 1 to 6 are each stopped with their sounds released. Each stop takes and drops the
    // audio mutex by itself.
    for (int channel = 1; channel <= 6; ++channel) {
        std::lock_guard<std::mutex> lock(audio.audioMutex());
        audio.stopChannel(channel, true, true);
    }
    {
        std::lock_guard<std::mutex> lock(audio.audioMutex());
        audio.resumeIfPaused();
    }
    // Checked only after the back end has resumed, so a stopped thread is started against a
    // running back end.
    if (!audio.audioThreadRunning()) audio.startAudioThread();
}
void EmulatorBase::onPause() {}
void EmulatorBase::onReboot() {}
// Both axis scales default to this one value, so a board that overrides only inputScale changes
// both.
int EmulatorBase::inputScale() {
    return 1;
}
int EmulatorBase::inputScaleX() {
    return inputScale();
}
int EmulatorBase::inputScaleY() {
    return inputScale();
}
void EmulatorBase::setLocalInputWord(const uint32_t*) {}
void EmulatorBase::setLocalAnalogInput(const int16_t*) {}
void EmulatorBase::reserved21(int, int) {}
void EmulatorBase::reserved23(int, int, int) {}
void EmulatorBase::setPointer(int, int, int) {}
void EmulatorBase::reserved25(int, int) {}
void EmulatorBase::reserved27() {}
bool EmulatorBase::reserved28() {
    return true;
}
bool EmulatorBase::hasIntro() {
    return false;
}
bool EmulatorBase::reserved32() {
    return false;
}
bool EmulatorBase::reserved33() {
    return true;
}
void EmulatorBase::setLocalPlayer(int) {}
int EmulatorBase::maxStateSize() {
    return kMaxStateSize;
}
void EmulatorBase::reserved41() {}
void EmulatorBase::reserved42() {}
void EmulatorBase::reserved43(int, uint8_t) {}

int frameSleepMilliseconds(float framesPerSecond, double frameStartSeconds, double nowSeconds) {
    // The period is divided in single precision and added in double, as the
    // boards always have; the lateness is truncated toward zero.
    const float period = 1.0f / framesPerSecond;
    const double deadline = frameStartSeconds + static_cast<double>(period);
    // Worked example at 57 fps: the period is about 0.017544 s. A frame starting at 10.0 with now
    // at 10.005 gives a lateness of -12.544 ms, truncated to -12, so the sleep is 12 ms. With now
    // at 10.0175 the lateness is -0.044 ms, truncated to 0, so there is no sleep.
    const int latenessMs = static_cast<int>((nowSeconds - deadline) * 1000.0);
    return latenessMs >= 0 ? 0 : -latenessMs;
}

void EmulatorBase::waitForNextFrame(int, int, double frameStartSeconds) {
    RuntimeClock& clock = runtimeClock();
    const int sleepMs =
        frameSleepMilliseconds(framesPerSecond(), frameStartSeconds, clock.nowSeconds());
    // A result of zero means the frame is late or less than a millisecond is left. The clock is
    // read once, so the sleep covers only what remains of this frame's period.
    if (sleepMs > 0) clock.sleepMilliseconds(sleepMs);
}

}  // namespace emu
