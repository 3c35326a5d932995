/*
 * Implements the FMOD Studio back end. init builds the studio and low-level systems and the two
 * channel groups, and stores them in the members only once every step has succeeded, so
 * systemsExist() is the test the other operations make before touching FMOD. playSound creates or
 * reuses one sound per request, records each in the channel's list and starts the first;
 * stopChannelLocked and stopAllLocked release those sounds, leaving preloaded ones to a single
 * release through preloaded_. The Locked helpers expect mutex_ to be held already, because it is
 * not re-entrant.
 */
#include "Emulator/FMOD_Studio/AudioSystem__FMODStudio.h"

#include "Emulator/FMOD_Studio/AudioFailure.h"

namespace emu {
namespace {

constexpr const char* kFile = "Emulator/FMOD_Studio/AudioSystem__FMODStudio";
// Passed to Studio::System::create; init also compares the low-level version against the same
// number.
constexpr unsigned int kRequiredVersion = 0x00010508;
// Both modes stream from disk rather than decoding the whole file up front; the preload mode adds
// looping, but playSound sets each request's loop mode before playing anyway.
constexpr FMOD_MODE kStreamMode = FMOD_2D | FMOD_CREATESTREAM;
constexpr FMOD_MODE kPreloadMode = FMOD_2D | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL;

// The words a failed call is reported with: the cause, not the call's result.
const char* failedCallText(FMOD_RESULT result) {
    // This result gets wording telling the player the game continues silently; every other result
    // uses FMOD's standard error string.
    if (result == FMOD_ERR_OUTPUT_INIT)
        return "no audio device: the sound output could not be opened; the game goes on without "
               "sound";
    return FMOD_ErrorString(result);
}

}  // namespace

// A function-local static, built once on first call and shared by every back end; with the start
// value 30, a new sound gets 30 / 100 = 0.3 times its channel factor.
std::atomic<int>& globalVolumePercent() {
    // Level 3, the volume a first start stores, until the settings apply
    // theirs.
    static std::atomic<int> percent{30};
    return percent;
}

template <typename Sample>
AudioSystem__FMODStudio<Sample>::~AudioSystem__FMODStudio() {
    {
        FMOD_ScopedMutex lock(&mutex_);
        shuttingDown_ = true;
    }
    // Calls this class's shutdown, since a virtual call in a destructor reaches no further, then
    // drops the stream buffers and marks the stream closed so isOpen() reads false.
    shutdown();
    this->freeBuffers();
    this->setOpen(false);
    channelLists_.clear();
    preloaded_.clear();
}

template <typename Sample>
bool AudioSystem__FMODStudio<Sample>::checkCall(FMOD_RESULT result, int line) {
    if (result == FMOD_OK) return true;
    reportAudioBackendFailure(failedCallText(result), kFile, line);
    return false;
}

template <typename Sample>
bool AudioSystem__FMODStudio<Sample>::checkChannelCall(FMOD_RESULT result, int line) {
    // These mean the channel's voice is already gone, so there is nothing left to pause, stop or
    // set; the caller carries on as if the call succeeded.
    if (result == FMOD_OK || result == FMOD_ERR_CHANNEL_STOLEN ||
        result == FMOD_ERR_INVALID_HANDLE) {
        return true;
    }
    reportAudioBackendFailure(failedCallText(result), kFile, line);
    return false;
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::init() {
    // Drops any earlier systems first, so a second init does not leave the first studio system
    // behind.
    shutdown();
    // Turns FMOD's debug logging off; a failure here ends init before any system exists.
    if (!checkCall(FMOD::Debug_Initialize(FMOD_DEBUG_LEVEL_NONE), __LINE__)) return;
    FMOD::Studio::System* studio = nullptr;
    if (!checkCall(FMOD::Studio::System::create(&studio, kRequiredVersion), __LINE__)) return;
    FMOD::System* lowLevel = nullptr;
    unsigned int FMODVersion = 0;
    // Anything that fails from here on releases what was made, so the back end
    // stays without systems and every later operation does nothing.
    auto fail = [&]() { studio->release(); };
    // The low-level system belongs to the studio system, so releasing studio in fail() frees it as
    // well.
    if (!checkCall(studio->getLowLevelSystem(&lowLevel), __LINE__) ||
        !checkCall(lowLevel->getVersion(&FMODVersion), __LINE__)) {
        fail();
        return;
    }
    // A comparison rather than an FMOD result, so AUDIO_CHECK reports it with the comparison's
    // text.
    if (!AUDIO_CHECK(FMODVersion >= 0x00010508, kFile)) {
        fail();
        return;
    }
    FMOD::ChannelGroup* effects = nullptr;
    FMOD::ChannelGroup* music = nullptr;
    FMOD::ChannelGroup* master = nullptr;
    // 64 is the virtual channel count; FMOD_INIT_STREAM_FROM_UPDATE makes streams decode inside
    // studio_->update(), so update() must keep being called for streamed sound to play.
    if (!checkCall(
            studio->initialize(64, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_STREAM_FROM_UPDATE, nullptr),
            __LINE__) ||
        !checkCall(lowLevel->createChannelGroup("GROUP__SFX", &effects), __LINE__) ||
        !checkCall(lowLevel->createChannelGroup("GROUP__BGM", &music), __LINE__) ||
        !checkCall(lowLevel->getMasterChannelGroup(&master), __LINE__) ||
        !checkCall(master->addGroup(effects, true), __LINE__) ||
        !checkCall(master->addGroup(music, true), __LINE__)) {
        fail();
        return;
    }
    // The members are set together under the mutex, so a locked reader sees either no systems or
    // all of them.
    FMOD_ScopedMutex lock(&mutex_);
    studio_ = studio;
    lowLevel_ = lowLevel;
    effectsGroup_ = effects;
    musicGroup_ = music;
    masterGroup_ = master;
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::shutdown() {
    FMOD_ScopedMutex lock(&mutex_);
    // stopAllLocked runs before the groups and studio are released, so channel and preloaded
    // sounds are released while the system that owns them still exists.
    if (systemsExist()) {
        stopAllLocked();
        checkCall(effectsGroup_->release(), __LINE__);
        checkCall(musicGroup_->release(), __LINE__);
        checkCall(studio_->release(), __LINE__);
        studio_ = nullptr;
        lowLevel_ = nullptr;
        effectsGroup_ = musicGroup_ = masterGroup_ = nullptr;
        // The handles mean nothing once the system is gone; clearing them makes later pause,
        // resume and volume calls skip them.
        bgmChannel_ = nullptr;
        for (auto*& handle : sfxChannels_) handle = nullptr;
    }
    for (auto& [channel, list] : channelLists_) stopChannelLocked(channel, false);
    channelLists_.clear();
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::update() {
    FMOD_ScopedMutex lock(&mutex_);
    // Drives FMOD's mixing and, with stream-from-update, stream decoding; without systems it does
    // nothing.
    if (systemsExist()) checkCall(studio_->update(), __LINE__);
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::resume() {
    FMOD_ScopedMutex lock(&mutex_);
    if (bgmChannel_ != nullptr) checkChannelCall(bgmChannel_->setPaused(false), __LINE__);
    // Starts at 1 because index 0 of sfxChannels_ is never filled; the music channel was handled
    // just above.
    for (int i = 1; i < kChannelCount; ++i) {
        if (sfxChannels_[i] != nullptr) {
            checkChannelCall(sfxChannels_[i]->setPaused(false), __LINE__);
        }
    }
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::pause() {
    FMOD_ScopedMutex lock(&mutex_);
    if (bgmChannel_ != nullptr) checkChannelCall(bgmChannel_->setPaused(true), __LINE__);
    // Starts at 1 for the same reason as in resume.
    for (int i = 1; i < kChannelCount; ++i) {
        if (sfxChannels_[i] != nullptr) {
            checkChannelCall(sfxChannels_[i]->setPaused(true), __LINE__);
        }
    }
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::stopAll() {
    FMOD_ScopedMutex lock(&mutex_);
    stopAllLocked();
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::stopAllLocked() {
    if (!systemsExist()) return;
    // Channels are stopped before preloaded_ is released and cleared: stopChannelLocked skips
    // entries named in preloaded_, so each preloaded sound is released once here, whereas clearing
    // the map first would let the channel pass release them too.
    for (auto& [channel, list] : channelLists_) stopChannelLocked(channel, false);
    channelLists_.clear();
    for (auto& [name, sound] : preloaded_) checkCall(sound->release(), __LINE__);
    preloaded_.clear();
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::stopChannel(int channel, bool forget, bool lock) {
    // An out-of-range channel is reported and ignored before any lock is taken.
    if (!AUDIO_CHECK(channel >= 0 && channel <= 6, kFile)) return;
    // mutex_ is not re-entrant, so a caller already holding it must pass lock = false.
    if (lock) {
        FMOD_ScopedMutex scoped(&mutex_);
        stopChannelLocked(channel, forget);
    } else {
        stopChannelLocked(channel, forget);
    }
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::stopChannelLocked(int channel, bool forget) {
    if (!systemsExist()) return;
    auto found = channelLists_.find(channel);
    // A channel that never played has no list and is left alone; stopChannel(5, ...) before any
    // sound on channel 5 returns here.
    if (found == channelLists_.end()) return;
    // A reference, so setting it to null clears the stored handle itself.
    FMOD::Channel*& handle = handleFor(channel);
    if (handle != nullptr) {
        checkChannelCall(handle->stop(), __LINE__);
        handle = nullptr;
    }
    std::vector<Entry>& list = found->second;
    // Preloaded entries stay in the list unreleased, since stopAllLocked releases them through
    // preloaded_; every other entry was created for this channel and is released here.
    std::erase_if(list, [&](const Entry& entry) {
        if (preloaded_.contains(entry.name)) return false;
        checkCall(entry.sound->release(), __LINE__);
        return true;
    });
    // With forget false the channel keeps its list, now holding only preloaded entries.
    if (forget) channelLists_.erase(found);
}

template <typename Sample>
bool AudioSystem__FMODStudio<Sample>::playSound(int channel,
                                                std::span<const SoundRequest> requests) {
    if (!AUDIO_CHECK(channel >= 0 && channel <= 6, kFile)) return false;
    FMOD_ScopedMutex lock(&mutex_);
    if (!systemsExist()) return false;
    FMOD::Sound* toPlay = nullptr;
    for (const SoundRequest& request : requests) {
        if (request.name == nullptr) break;
        FMOD::Sound* sound = nullptr;
        auto preloaded = preloaded_.find(request.name);
        if (preloaded != preloaded_.end()) {
            sound = preloaded->second;
        } else {
            FMOD_RESULT result =
                lowLevel_->createStream(request.name, kStreamMode, nullptr, &sound);
            // A missing file is skipped silently and the next request is tried; other failures
            // below are reported, then skipped.
            if (result == FMOD_ERR_FILE_NOTFOUND) continue;
            if (!checkCall(result, __LINE__)) continue;
        }
        // Applied per request, so a preloaded sound created looping plays once when its request
        // says so.
        checkCall(sound->setMode(request.loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF), __LINE__);
        // The channel's old sounds are stopped only once a playable sound is found, so a request
        // list where no file exists leaves the current sound playing.
        if (toPlay == nullptr) {
            toPlay = sound;
            stopChannelLocked(channel, true);
        }
        // Every found request joins the list, played or not, so stopping the channel releases them
        // all; with requests {missing, b, c}, b plays and the list holds b and c.
        channelLists_[channel].push_back(Entry{request.name, sound, request.loop});
    }
    auto list = channelLists_.find(channel);
    if (toPlay == nullptr || list == channelLists_.end() || list->second.empty()) return false;

    float percent = static_cast<float>(globalVolumePercent().load()) / 100.0f;
    if (channel == 0) {
        // Started paused so the volume is set before the first sample is heard, then unpaused.
        if (!checkCall(lowLevel_->playSound(toPlay, musicGroup_, true, &bgmChannel_), __LINE__)) {
            return false;
        }
        // AUDIO_CHECK stringifies its argument, so the report names this local.
        FMOD::Channel* m_pBgmChannel = bgmChannel_;
        if (!AUDIO_CHECK(m_pBgmChannel, kFile)) return false;
        checkChannelCall(bgmChannel_->setVolume(percent * musicVolumeFactor_), __LINE__);
        checkChannelCall(bgmChannel_->setPaused(false), __LINE__);
    } else {
        int chanId = channel;
        if (!checkCall(lowLevel_->playSound(toPlay, effectsGroup_, true, &sfxChannels_[chanId]),
                       __LINE__)) {
            return false;
        }
        FMOD::Channel** m_pSfxChannel = sfxChannels_;
        if (!AUDIO_CHECK(m_pSfxChannel[chanId], kFile)) return false;
        checkChannelCall(sfxChannels_[chanId]->setVolume(percent * effectsVolumeFactor_), __LINE__);
        checkChannelCall(sfxChannels_[chanId]->setPaused(false), __LINE__);
    }
    return true;
}

template <typename Sample>
bool AudioSystem__FMODStudio<Sample>::preloadSound(const char* name) {
    FMOD_ScopedMutex lock(&mutex_);
    // A null name or missing systems preload nothing.
    if (!systemsExist() || name == nullptr) return false;
    // An already preloaded name returns true without opening a second stream.
    if (preloaded_.contains(name)) return true;
    FMOD::Sound* sound = nullptr;
    if (!checkCall(lowLevel_->createStream(name, kPreloadMode, nullptr, &sound), __LINE__)) {
        return false;
    }
    // The sound stays here until stopAllLocked releases it; channels that play it never release it
    // themselves.
    preloaded_[name] = sound;
    return true;
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::setChannelVolume(float volume, int effectIndex) {
    FMOD_ScopedMutex lock(&mutex_);
    // effectIndex 3 touches only sfxChannels_[3]; 0 or any value above 6 matches no effect
    // channel, and the music channel is never touched.
    for (int i = 1; i < kChannelCount; ++i) {
        if (effectIndex != -1 && effectIndex != i) continue;
        if (sfxChannels_[i] != nullptr) {
            checkChannelCall(sfxChannels_[i]->setVolume(volume * effectsVolumeFactor_), __LINE__);
        }
    }
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::setChannelPaused(int channel, bool paused) {
    if (!AUDIO_CHECK(channel >= 0 && channel <= 6, kFile)) return;
    FMOD_ScopedMutex lock(&mutex_);
    // handleFor maps channel 0 to the music channel.
    FMOD::Channel* handle = handleFor(channel);
    if (handle != nullptr) checkChannelCall(handle->setPaused(paused), __LINE__);
}

template <typename Sample>
void AudioSystem__FMODStudio<Sample>::setMusicChannelVolume(float volume) {
    FMOD_ScopedMutex lock(&mutex_);
    if (bgmChannel_ != nullptr) {
        checkChannelCall(bgmChannel_->setVolume(volume * musicVolumeFactor_), __LINE__);
    }
}

template <typename Sample>
FMOD::Channel* AudioSystem__FMODStudio<Sample>::channelHandle(int channel) const {
    // Takes no lock; out-of-range channels give null instead of indexing past the array.
    if (channel < 0 || channel >= kChannelCount) return nullptr;
    return channel == 0 ? bgmChannel_ : sfxChannels_[channel];
}

template <typename Sample>
size_t AudioSystem__FMODStudio<Sample>::channelListSize(int channel) {
    FMOD_ScopedMutex lock(&mutex_);
    auto found = channelLists_.find(channel);
    // A channel with no list counts as 0.
    return found == channelLists_.end() ? 0 : found->second.size();
}

// Matches the extern template in the header, so other files use this one instantiation.
template class AudioSystem__FMODStudio<short int>;

}  // namespace emu
