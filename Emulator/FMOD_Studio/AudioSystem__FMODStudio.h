// The game's audio back end over FMOD Studio: channel 0 plays music in the
// group "GROUP__BGM", channels 1 to 6 play effects in "GROUP__SFX", both
// groups under the master group. Each channel keeps the list of sounds started
// on it, released when the channel is stopped; preloaded sounds stay open
// until stopAll or shutdown.
//
// Every operation takes the back end's own mutex (init excepted); FMOD
// results 0 (ok), 3 (channel stolen) and 30 (invalid handle, a sound that
// already ended) are accepted from channel operations, and any other failing
// result is reported (AudioFailure.h). A missing sound file is no failure:
// that request is skipped.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Emulator/FMOD_Studio/AudioSystem.h"
#include "Emulator/FMOD_Studio/FMOD_Mutex.h"
#include "platform/fmod/fmod.hpp"
#include "platform/fmod/fmod_studio.hpp"

namespace emu {

template <typename Sample>
class AudioSystem__FMODStudio : public AudioSystem<Sample> {
public:
    static constexpr int kChannelCount = 7;

    AudioSystem__FMODStudio() = default;
    ~AudioSystem__FMODStudio() override;

    void init() override;
    void shutdown() override;
    void update() override;
    void resume() override;
    void pause() override;
    void stopAll() override;
    using AudioSystem<Sample>::playSound;
    bool playSound(int channel, std::span<const SoundRequest> requests) override;
    bool preloadSound(const char* name) override;

    // Stops `channel` (0 to 6) and releases its sounds that were not
    // preloaded; `forget` drops the channel's list; `lock` takes the mutex
    // (false when the caller already holds it).
    void stopChannel(int channel, bool forget, bool lock);
    // Effect channels 1 to 6 (effectIndex -1: all six) to volume x effects
    // factor.
    void setChannelVolume(float volume, int effectIndex);
    // Pauses or resumes one channel (0 to 6) without stopping it.
    void setChannelPaused(int channel, bool paused);
    // The music channel to volume x music factor.
    void setMusicChannelVolume(float volume);

    // For inspection: the low-level system, the handle playing on a channel,
    // and how many sounds a channel's list holds.
    FMOD::System* lowLevelSystem() const { return lowLevel_; }
    FMOD::Channel* channelHandle(int channel) const;
    size_t channelListSize(int channel);

private:
    struct Entry {
        std::string name;
        FMOD::Sound* sound = nullptr;
        bool loop = false;
    };

    bool systemsExist() const { return studio_ != nullptr && lowLevel_ != nullptr; }
    bool checkCall(FMOD_RESULT result, int line);
    bool checkChannelCall(FMOD_RESULT result, int line);
    void stopAllLocked();
    void stopChannelLocked(int channel, bool forget);
    FMOD::Channel*& handleFor(int channel) {
        return channel == 0 ? bgmChannel_ : sfxChannels_[channel];
    }

    FMOD_InternalMutex mutex_;
    FMOD::Studio::System* studio_ = nullptr;
    FMOD::System* lowLevel_ = nullptr;
    FMOD::ChannelGroup* musicGroup_ = nullptr;
    FMOD::ChannelGroup* effectsGroup_ = nullptr;
    FMOD::ChannelGroup* masterGroup_ = nullptr;
    float musicVolumeFactor_ = 1.0f;
    float effectsVolumeFactor_ = 1.0f;
    FMOD::Channel* bgmChannel_ = nullptr;
    // Index 1 to 6; index 0 is unused (the music channel is bgmChannel_).
    FMOD::Channel* sfxChannels_[kChannelCount] = {};
    std::map<int, std::vector<Entry>> channelLists_;
    std::map<std::string, FMOD::Sound*> preloaded_;
    bool shuttingDown_ = false;
};

extern template class AudioSystem__FMODStudio<short int>;

}  // namespace emu
