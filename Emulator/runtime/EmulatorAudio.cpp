/*
 * Keeps one process-wide pointer to the installed audio front end and hands out a do-nothing
 * fallback whenever that pointer is null. The fallback still owns a real mutex, so callers can
 * lock and call it exactly as they would the real front end.
 */
#include "Emulator/runtime/EmulatorAudio.h"

#include <atomic>

namespace emu {

namespace {

class SilentAudio final : public EmulatorAudio {
public:
    std::mutex& audioMutex() override { return mutex_; }
    void createAudioSystem() override {}
    void playOnChannel(int, const std::string&, bool) override {}
    void play(int, const std::string&, bool) override {}
    void stopChannel(int, bool, bool) override {}
    void applyChannelVolume(int) override {}
    void pauseIfRunning() override {}
    void resumeIfPaused() override {}
    bool audioThreadRunning() override { return false; }
    void stopAudioThread() override {}
    void startAudioThread() override {}

private:
    std::mutex mutex_;
};

SilentAudio& silentAudio() {
    // A function-local static is built on first use, so even a call made before any installation
    // gets a usable mutex.
    static SilentAudio audio;
    return audio;
}

std::atomic<EmulatorAudio*> installedAudio{nullptr};

}  // namespace

EmulatorAudio& emulatorAudio() {
    // The acquire load pairs with the release store in setEmulatorAudio, so a reader that sees the
    // pointer also sees the object it was built with.
    EmulatorAudio* audio = installedAudio.load(std::memory_order_acquire);
    return audio != nullptr ? *audio : silentAudio();
}

void setEmulatorAudio(EmulatorAudio* audio) {
    installedAudio.store(audio, std::memory_order_release);
}

}  // namespace emu
