// The game's one entry to sound: owns the audio back end, the process-wide
// audio mutex, the audio thread that keeps FMOD updated every 5 ms, the
// global volume and which channel plays what:
//   0     the boards' recorded music, looped ("GROUP__BGM")
//   1-4   the boards' recorded effects, in turn
//   5     menu music (playMusic)
//   6     interface effects (playEffect)
//
// Every call into the back end is made under audioMutex(). Starting and
// stopping the audio thread is serialised by a mutex of its own and happens
// outside the audio mutex: never call pause, resume, foreground,
// startThreadIfStopped or stopThread while holding audioMutex().
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Emulator/FMOD_Studio/AudioSystem__FMODStudio.h"

namespace shell {

class AudioPlayer {
public:
    enum State : int { kStopped = 0, kRunning = 1, kPaused = 2 };

    static constexpr int kMusicChannel = 0;
    static constexpr int kMenuMusicChannel = 5;
    static constexpr int kEffectChannel = 6;
    // The longest current-music name kept; longer names are cut (a cut name
    // compares as itself, so such music restarts when played again).
    static constexpr size_t kMusicNameCapacity = 64;

    using Backend = emu::AudioSystem__FMODStudio<short int>;

    // The process-wide front end, made on first use; its destruction at exit
    // shuts the back end down and joins the thread.
    static AudioPlayer& instance();
    // The process-wide audio mutex.
    static std::mutex& audioMutex();

    AudioPlayer() = default;
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Creates the back end and opens its stream, once.
    void createAudioSystem();

    void playEffect(const char* name);
    // Menu music on channel 5; the same name while running is not restarted.
    void playMusic(const char* name, bool loop);
    // Any channel: the board drivers' music (0) and effects (1 to 4).
    void playOnChannel(int channel, const char* name, bool loop);
    void stopAll();
    // Application to background: pauses the back end and joins the thread.
    void pause();
    // Resumes the back end if paused and starts the thread if stopped.
    void resume();
    // Application to foreground: only when paused.
    void foreground();
    // Pauses channel 0 and stops channels 1 to 4.
    void pauseGameSounds();
    // 0 to 5: percent = level x 10; 6 mutes and stores "volume" 0.
    void setVolumeLevel(int level);
    // Caller holds audioMutex(). Channel 0 takes the music volume, 2 to 6 the
    // effects volume; any other channel is a back-end failure.
    void applyChannelVolume(int channel);

    // Audio thread control, also used by the board drivers' audio start and
    // stop.
    bool isThreadRunning() const { return !threadStopped_.load(); }
    void startThreadIfStopped();
    void stopThread();

    // Caller holds audioMutex(); null before createAudioSystem.
    Backend* backend() { return backend_.get(); }
    int state() const { return state_.load(); }
    std::string currentMusicName();

private:
    void threadMain();

    std::atomic<bool> created_{false};
    std::unique_ptr<Backend> backend_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> threadStopped_{true};
    std::atomic<int> state_{kStopped};
    std::mutex nameMutex_;
    char currentMusic_[kMusicNameCapacity] = {};
};

}  // namespace shell
