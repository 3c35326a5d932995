/*
 * Drives the FMOD-backed sound through one process-wide player. createAudioSystem makes and opens
 * the back end, and the play calls route names to channels. While started, a worker thread takes
 * the audio mutex every 5 ms to feed the sample callback, if any, and update the back end.
 * playMusic and foreground set the state to running, pause sets it to paused and joins the thread,
 * and stopAll sets it to stopped. Calls that start or stop the thread release the audio mutex
 * first, because the thread takes that mutex on each pass and joining it under the lock would
 * never return.
 */
#include "cocos2dx/common/shell/AudioPlayer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Emulator/FMOD_Studio/AudioFailure.h"
#include "cocos2dx/common/shell/SettingsStore.h"

namespace shell {
namespace {

constexpr int kSamplesPerFrame = 773;
constexpr int kStreamBufferCount = 1024;
constexpr auto kThreadPeriod = std::chrono::milliseconds(5);

}  // namespace

AudioPlayer& AudioPlayer::instance() {
    static AudioPlayer player;
    return player;
}

std::mutex& AudioPlayer::audioMutex() {
    static std::mutex mutex;
    return mutex;
}

AudioPlayer::~AudioPlayer() {
    {
        // The back end is shut down and dropped under the lock first, so a thread still running
        // then finds backend_ null and only sleeps until stopThread joins it.
        std::lock_guard lock(audioMutex());
        if (backend_) {
            if (backend_->isOpen()) backend_->shutdown();
            backend_->freeBuffers();
            backend_.reset();
        }
    }
    stopThread();
}

void AudioPlayer::createAudioSystem() {
    std::lock_guard lock(audioMutex());
    // Checked under the lock, so a second or concurrent call keeps the first back end.
    if (created_.load()) return;
    backend_ = std::make_unique<Backend>();
    // No sample callback: the games' sound reaches FMOD as recorded files.
    backend_->openStream({}, kStreamBufferCount);
    created_.store(true);
}

void AudioPlayer::playEffect(const char* name) {
    if (name == nullptr || *name == '\0') return;
    playOnChannel(kEffectChannel, name, false);
}

void AudioPlayer::playMusic(const char* name, bool loop) {
    if (name == nullptr || *name == '\0') return;
    {
        std::lock_guard lock(nameMutex_);
        // Only an unchanged name while running is skipped; from stopped or paused the same music
        // is played again.
        if (state_.load() == kRunning && std::strlen(name) < kMusicNameCapacity &&
            std::strcmp(name, currentMusic_) == 0) {
            return;
        }
        // Cleared, then rewritten with snprintf, which cuts the name to 63 characters plus the
        // terminator.
        std::memset(currentMusic_, 0, sizeof currentMusic_);
        std::snprintf(currentMusic_, sizeof currentMusic_, "%s", name);
    }
    // The back end and thread run again before the board channels are silenced and the menu music
    // starts.
    resume();
    pauseGameSounds();
    playOnChannel(kMenuMusicChannel, name, loop);
    state_.store(kRunning);
}

void AudioPlayer::playOnChannel(int channel, const char* name, bool loop) {
    std::lock_guard lock(audioMutex());
    if (backend_) backend_->playSound(channel, name, loop);
}

void AudioPlayer::stopAll() {
    {
        std::lock_guard lock(audioMutex());
        if (backend_ && backend_->isOpen()) {
            backend_->clearPendingSamples();
            backend_->stopAll();
            backend_->pauseIfRunning();
        }
    }
    state_.store(kStopped);
}

void AudioPlayer::pause() {
    if (state_.load() != kRunning) return;
    // With no thread running the back end is not touched and only the state becomes paused.
    if (isThreadRunning()) {
        {
            std::lock_guard lock(audioMutex());
            if (backend_) backend_->pauseIfRunning();
        }
        stopThread();
    }
    state_.store(kPaused);
}

void AudioPlayer::resume() {
    {
        std::lock_guard lock(audioMutex());
        if (backend_) backend_->resumeIfPaused();
    }
    startThreadIfStopped();
}

void AudioPlayer::foreground() {
    if (state_.load() != kPaused) return;
    resume();
    pauseGameSounds();
    state_.store(kRunning);
}

void AudioPlayer::pauseGameSounds() {
    std::lock_guard lock(audioMutex());
    if (!backend_) return;
    backend_->setChannelPaused(kMusicChannel, true);
    for (int channel = 1; channel <= 4; ++channel) backend_->stopChannel(channel, true, true);
}

void AudioPlayer::setVolumeLevel(int level) {
    // Example: level 3 stores 30, so channels get 0.3; level 6 stores 0 and saves "volume" 0;
    // values outside 0 to 6 change nothing.
    if (level < 0 || level > 6) return;
    if (level == 6) {
        settingsStore().setIntegerForKey("volume", 0);
        settingsStore().flush();
        emu::globalVolumePercent().store(0);
    } else {
        emu::globalVolumePercent().store(level * 10);
    }
    {
        // Only channels 5 and 6 are adjusted here; the board channels 0 to 4 keep their volume.
        std::lock_guard lock(audioMutex());
        applyChannelVolume(kMenuMusicChannel);
    }
    std::lock_guard lock(audioMutex());
    applyChannelVolume(kEffectChannel);
}

void AudioPlayer::applyChannelVolume(int channel) {
    if (!backend_) return;
    float volume = static_cast<float>(emu::globalVolumePercent().load()) / 100.0f;
    if (channel == kMusicChannel) {
        backend_->setMusicChannelVolume(volume);
        return;
    }
    // Channel 1 and anything above 6 fail this check and keep their volume.
    if (!AUDIO_CHECK(channel > 1 && channel <= 6, "cocos2dx/common/shell/AudioPlayer")) return;
    backend_->setChannelVolume(volume, channel);
}

void AudioPlayer::startThreadIfStopped() {
    std::lock_guard lock(threadMutex_);
    if (!threadStopped_.load()) return;
    // A thread left by an earlier stop is joined before the std::thread is reassigned, since
    // assigning over a joinable thread ends the program.
    if (thread_.joinable()) thread_.join();
    threadStopped_.store(false);
    thread_ = std::thread(&AudioPlayer::threadMain, this);
}

void AudioPlayer::stopThread() {
    std::lock_guard lock(threadMutex_);
    // The join waits for the current pass plus at most one 5 ms sleep.
    threadStopped_.store(true);
    if (thread_.joinable()) thread_.join();
}

std::string AudioPlayer::currentMusicName() {
    std::lock_guard lock(nameMutex_);
    return currentMusic_;
}

void AudioPlayer::threadMain() {
    while (!threadStopped_.load()) {
        try {
            // The lock lives inside the try block, so it is released before the sleep and other
            // callers get the mutex between passes.
            std::lock_guard lock(audioMutex());
            if (backend_ && backend_->isOpen()) {
                short* samples = backend_->sampleBuffer();
                if (backend_->sampleCallback())
                    backend_->sampleCallback()(kSamplesPerFrame, samples);
                if (!backend_->isPaused()) backend_->update();
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Audio thread: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Audio thread: unknown exception\n");
        }
        std::this_thread::sleep_for(kThreadPeriod);
    }
}

}  // namespace shell
