// The FMOD low-level API as far as the game uses it: the system, channel
// groups, streamed sounds and the channels that play them.
//
// Sounds are streamed from their files (Ogg Vorbis or MPEG audio), resampled
// to the output rate and mixed into 16-bit stereo that SDL2 plays. With
// FMOD_INIT_STREAM_FROM_UPDATE, each System::update decodes every playing
// stream a fixed time ahead; the mixer itself never touches a file. Every
// call is thread safe.
//
// A Channel pointer is a handle, as in the vendor's library: it never points
// to memory, and every call looks the channel up, so a handle whose channel
// has ended or was stopped answers FMOD_ERR_INVALID_HANDLE instead of
// reaching a channel that now plays something else.
#pragma once

#include <memory>

#include "platform/fmod/fmod_common.h"

namespace FMOD {

namespace standin {
struct SystemImpl;
struct SoundImpl;
struct GroupImpl;
}  // namespace standin

class ChannelGroup;
class Sound;
class DSPConnection;

FMOD_RESULT Debug_Initialize(FMOD_DEBUG_FLAGS flags);

class Channel {
public:
    Channel() = delete;
    Channel(const Channel&) = delete;

    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT isPlaying(bool* playing);
};

class ChannelGroup {
public:
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;

    FMOD_RESULT addGroup(ChannelGroup* group, bool propagateDspClock = true,
                         DSPConnection** connection = nullptr);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT stop();
    FMOD_RESULT release();

private:
    friend class System;
    friend struct standin::GroupImpl;
    friend struct standin::SystemImpl;
    explicit ChannelGroup(standin::GroupImpl* impl) : impl_(impl) {}
    ~ChannelGroup() = default;
    standin::GroupImpl* impl_;
};

class Sound {
public:
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* mode);
    FMOD_RESULT release();

private:
    friend class System;
    friend struct standin::SoundImpl;
    friend struct standin::SystemImpl;
    explicit Sound(standin::SoundImpl* impl) : impl_(impl) {}
    ~Sound() = default;
    standin::SoundImpl* impl_;
};

class System {
public:
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Creates a low-level system on its own (the Studio system makes one for
    // the game).
    static FMOD_RESULT create(System** system);

    FMOD_RESULT init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData);
    FMOD_RESULT getVersion(unsigned int* version);
    FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** group);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** group);
    FMOD_RESULT createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                             Sound** sound);
    FMOD_RESULT playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel);
    FMOD_RESULT update();
    FMOD_RESULT close();
    FMOD_RESULT release();

private:
    friend struct standin::SystemImpl;
    System();
    ~System();
    std::unique_ptr<standin::SystemImpl> impl_;
};

}  // namespace FMOD
