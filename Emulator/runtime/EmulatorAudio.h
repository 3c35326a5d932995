// What the emulator asks of the game's audio front end and its back end.
//
// The boards do not mix their sound chips: they play recorded music and
// effects on channels 0 to 4 (music on 0) through the application shell's
// audio front end, which lives above the emulator. The shell installs its
// implementation with setEmulatorAudio at start-up; until then a silent one
// serves. Every call is made with audioMutex() held, as the front end
// requires; the audio-thread calls take no lock of their own.
#pragma once

#include <mutex>
#include <string>

namespace emu {

class EmulatorAudio {
public:
    virtual ~EmulatorAudio() = default;

    // The mutex that guards the back end (the audio mutex).
    virtual std::mutex& audioMutex() = 0;
    // AudioPlayer::createAudioSystem: creates the back end once.
    virtual void createAudioSystem() = 0;
    // AudioPlayer::playOnChannel: an arranged track on a channel.
    virtual void playOnChannel(int channel, const std::string& path, bool loop) = 0;
    // The back end's play operation: a recorded file on a channel.
    virtual void play(int channel, const std::string& path, bool loop) = 0;
    // AudioSystem__FMODStudio::stopChannel: stops the channel and, when
    // release is set, releases its sounds.
    virtual void stopChannel(int channel, bool stop, bool release) = 0;
    // AudioPlayer::applyChannelVolume: the current volume setting to a channel.
    virtual void applyChannelVolume(int channel) = 0;
    // AudioSystem::pauseIfRunning and AudioSystem::resumeIfPaused.
    virtual void pauseIfRunning() = 0;
    virtual void resumeIfPaused() = 0;
    // The audio thread: whether it runs, stop (mark stopped and join), start.
    virtual bool audioThreadRunning() = 0;
    virtual void stopAudioThread() = 0;
    virtual void startAudioThread() = 0;
};

// The installed implementation (a silent one when none is installed).
EmulatorAudio& emulatorAudio();
// Installs an implementation; null restores the silent one. The caller keeps
// ownership and keeps it alive while installed.
void setEmulatorAudio(EmulatorAudio* audio);

}  // namespace emu
