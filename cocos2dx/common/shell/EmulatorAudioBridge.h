// Connects the boards' audio interface to the shell's audio front end: the
// boards call with the audio mutex held, so the bridge goes to the back end
// directly instead of through the front end's locking calls.
#pragma once

#include "Emulator/runtime/EmulatorAudio.h"

namespace shell {

class AudioPlayer;

class EmulatorAudioBridge final : public emu::EmulatorAudio {
public:
    explicit EmulatorAudioBridge(AudioPlayer& player) : player_(player) {}

    std::mutex& audioMutex() override;
    void createAudioSystem() override;
    void playOnChannel(int channel, const std::string& path, bool loop) override;
    void play(int channel, const std::string& path, bool loop) override;
    void stopChannel(int channel, bool stop, bool release) override;
    void applyChannelVolume(int channel) override;
    void pauseIfRunning() override;
    void resumeIfPaused() override;
    bool audioThreadRunning() override;
    void stopAudioThread() override;
    void startAudioThread() override;

private:
    AudioPlayer& player_;
};

}  // namespace shell
