// The FMOD stand-in's systems, groups, streams and channels, and the mixer
// that the SDL2 audio callback (or a test) pulls from.
//
// Locks, always taken in this order when nested: a system's mix mutex (its
// channel list, groups and channel parameters), a stream's decode mutex (its
// decoder and resampler), a stream's ring mutex (decoded frames waiting for
// the mixer), the handle registry mutex. The mixer holds only the mix and
// ring mutexes, so decoding never blocks the audio callback.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL.h>
#include <speex/speex_resampler.h>

#include "platform/fmod/StreamDecoder.h"
#include "platform/fmod/fmod.hpp"
#include "platform/fmod/fmod_standin.h"
#include "platform/fmod/fmod_studio.hpp"

namespace FMOD::standin {
namespace {

// Frames decoded per decoder read, at the file's rate.
constexpr long kChunkFrames = 1024;
// Frames decoded when a stream is created or restarted, so that play starts
// at once.
constexpr size_t kPrefillFrames = 4096;
// Frames System::update keeps decoded ahead of the mixer (250 ms).
constexpr size_t kAheadFrames = kOutputRate / 4;
// Lowest source rate accepted; a chunk of it resamples to at most this many
// output frames.
constexpr int kMinSourceRate = 4000;
constexpr size_t kMaxChunkOutput = kChunkFrames * kOutputRate / kMinSourceRate + 64;
constexpr size_t kRingFrames = kAheadFrames + kMaxChunkOutput;

// When set before System::init, no SDL device is opened, and output is pulled only through
// mixOutput.
std::atomic<bool> gManualOutput{false};
// System::getVersion returns this value, and setReportedVersion changes it; it starts as the
// header's FMOD_VERSION.
std::atomic<unsigned int> gReportedVersion{FMOD_VERSION};

}  // namespace

struct ChannelState;

// A node in the group tree: parent links lead up to the master group, and a channel's effective
// volume is the product of its own volume and every volume on that chain. handle is the public
// ChannelGroup, and its impl_ points back here.
struct GroupImpl {
    GroupImpl(SystemImpl* owner, std::string groupName)
        : system(owner), name(std::move(groupName)), handle(this) {}
    SystemImpl* system;
    std::string name;
    float volume = 1.0f;
    bool paused = false;
    GroupImpl* parent = nullptr;
    ChannelGroup handle;
};

// A streamed sound. Decoding fills the ring under decodeMutex, and the mixer drains it under
// ringMutex only, so a slow read never stalls render. handle is the public Sound.
struct SoundImpl {
    SoundImpl(SystemImpl* owner, std::string name, FMOD_MODE soundMode)
        : system(owner), path(std::move(name)), mode(soundMode), handle(this) {}
    ~SoundImpl() {
        if (resampler != nullptr) speex_resampler_destroy(resampler);
    }

    SystemImpl* system;
    std::string path;
    // Atomic because setMode may change the loop bits while fill reads them, without any shared
    // lock.
    std::atomic<FMOD_MODE> mode;
    Sound handle;

    // Under decodeMutex.
    std::mutex decodeMutex;
    std::unique_ptr<StreamDecoder> decoder;
    SpeexResamplerState* resampler = nullptr;
    std::vector<float> decoded;
    std::vector<float> resampled;
    // False until the first restart. That first restart keeps the frames createStream already
    // decoded instead of rewinding.
    bool started = false;
    // Atomic because render reads it under the mix mutex without taking decodeMutex.
    std::atomic<bool> atEnd{false};

    // Under ringMutex: decoded stereo frames at the output rate.
    std::mutex ringMutex;
    std::vector<float> ring;
    size_t ringHead = 0;
    size_t ringFrames = 0;

    // Under the system's mix mutex: the channel playing this stream.
    std::shared_ptr<ChannelState> channel;

    size_t bufferedFrames() {
        std::lock_guard lock(ringMutex);
        return ringFrames;
    }

    // Frames beyond the free room are dropped, never overwritten; the write position is the tail,
    // head plus count, modulo kRingFrames.
    void append(const float* frames, size_t count) {
        std::lock_guard lock(ringMutex);
        size_t room = kRingFrames - ringFrames;
        count = std::min(count, room);
        for (size_t i = 0; i < count; ++i) {
            size_t at = (ringHead + ringFrames + i) % kRingFrames;
            ring[2 * at] = frames[2 * i];
            ring[2 * at + 1] = frames[2 * i + 1];
        }
        ringFrames += count;
    }

    // Adds up to `count` frames times `volume` into `mix`; returns the count.
    size_t mixInto(float* mix, size_t count, float volume) {
        // Adds rather than stores, so each playing channel sums into the same buffer; the head
        // advances by the frames taken.
        std::lock_guard lock(ringMutex);
        size_t n = std::min(count, ringFrames);
        for (size_t i = 0; i < n; ++i) {
            size_t at = (ringHead + i) % kRingFrames;
            mix[2 * i] += ring[2 * at] * volume;
            mix[2 * i + 1] += ring[2 * at + 1] * volume;
        }
        ringHead = (ringHead + n) % kRingFrames;
        ringFrames -= n;
        return n;
    }

    // Decodes until `target` frames wait in the ring or the stream ends.
    void fill(size_t target) {
        std::lock_guard lock(decodeMutex);
        if (!decoder) return;
        int emptyRewinds = 0;
        // bufferedFrames takes ringMutex while decodeMutex is held, which matches the file's lock
        // order.
        while (!atEnd.load() && bufferedFrames() < target) {
            // decoded holds one chunk of interleaved stereo, so read never gets more than
            // kChunkFrames frames.
            long got = decoder->read(decoded.data(), kChunkFrames);
            if (got <= 0) {
                // A looping stream starts again; a file that yields nothing
                // even after a rewind ends instead of spinning.
                if ((mode.load() & FMOD_LOOP_NORMAL) != 0 && emptyRewinds < 1 &&
                    decoder->rewind()) {
                    ++emptyRewinds;
                    continue;
                }
                atEnd.store(true);
                break;
            }
            // A successful read resets the count, so a looping stream can rewind again at each
            // later end.
            emptyRewinds = 0;
            if (resampler == nullptr) {
                append(decoded.data(), static_cast<size_t>(got));
                continue;
            }
            spx_uint32_t inLeft = static_cast<spx_uint32_t>(got);
            const float* in = decoded.data();
            while (inLeft > 0) {
                spx_uint32_t inUsed = inLeft;
                spx_uint32_t outFrames = static_cast<spx_uint32_t>(resampled.size() / 2);
                // On return, inUsed and outFrames hold the input frames consumed and the output
                // frames produced. The loop feeds the rest of the chunk until all of it is taken.
                speex_resampler_process_interleaved_float(resampler, in, &inUsed, resampled.data(),
                                                          &outFrames);
                append(resampled.data(), outFrames);
                // Neither consumed nor produced anything, so looping again would spin forever.
                if (inUsed == 0 && outFrames == 0) break;
                in += 2 * inUsed;
                inLeft -= inUsed;
            }
        }
    }

    // Back to the first frame for a new play.
    void restart() {
        std::lock_guard lock(decodeMutex);
        // A replay rewinds the decoder, clears the resampler's history and empties the ring.
        // Without this, the old tail would play first.
        if (started && decoder) {
            decoder->rewind();
            if (resampler != nullptr) speex_resampler_reset_mem(resampler);
            atEnd.store(false);
            std::lock_guard ringLock(ringMutex);
            ringHead = 0;
            ringFrames = 0;
        }
        started = true;
    }
};

// The state behind one Channel handle. ended makes endChannel idempotent and makes withChannel
// refuse a handle whose channel has already stopped.
struct ChannelState {
    uint64_t id = 0;
    SystemImpl* system = nullptr;
    SoundImpl* sound = nullptr;
    GroupImpl* group = nullptr;
    float volume = 1.0f;
    bool paused = false;
    bool ended = false;
};

namespace {

// Channel handles in use, by handle value; entries go when their channel
// ends, so the map holds at most the playing channels.
std::mutex gRegistryMutex;
// weak_ptr, so the registry never keeps a channel alive. playing and SoundImpl::channel own it.
std::unordered_map<uint64_t, std::weak_ptr<ChannelState>> gRegistry;
// Starts at 1 so that no handle is a null pointer. Ids only grow, so a stale handle finds no entry
// instead of a newer channel.
uint64_t gNextChannelId = 1;

Channel* toHandle(uint64_t id) {
    // A Channel pointer is only an id dressed as a pointer. Channel methods pass `this` back
    // through fromHandle and never dereference it.
    return reinterpret_cast<Channel*>(static_cast<uintptr_t>(id));
}

uint64_t fromHandle(const Channel* channel) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(channel));
}

std::shared_ptr<ChannelState> lookUp(const Channel* channel) {
    std::lock_guard lock(gRegistryMutex);
    auto found = gRegistry.find(fromHandle(channel));
    if (found == gRegistry.end()) return nullptr;
    // Null for an id that was never issued, has ended, or whose state is already gone.
    return found->second.lock();
}

}  // namespace

struct SystemImpl {
    explicit SystemImpl(System* self) : owner(self) {}

    static SystemImpl* of(System* system) { return system->impl_.get(); }

    System* owner;
    std::mutex mixMutex;
    bool initialized = false;
    int maxChannels = 0;
    FMOD_INITFLAGS flags = 0;
    std::unique_ptr<GroupImpl> master;
    std::vector<std::unique_ptr<GroupImpl>> groups;
    std::vector<std::shared_ptr<SoundImpl>> sounds;
    std::vector<std::shared_ptr<ChannelState>> playing;
    std::vector<float> mix;
    SDL_AudioDeviceID device = 0;
    bool sdlAudio = false;
    std::atomic<uint64_t> deviceFrames{0};

    // Caller holds mixMutex.
    void endChannel(std::shared_ptr<ChannelState> state) {
        // Several paths can end the same channel, such as render, stop, a replay or a stolen slot;
        // the second call does nothing.
        if (state->ended) return;
        state->ended = true;
        // The sound may already point to a newer channel from a replay, and that link must stay.
        if (state->sound != nullptr && state->sound->channel == state) {
            state->sound->channel.reset();
        }
        std::erase(playing, state);
        // The registry mutex is taken inside the mix mutex, as the lock order requires.
        std::lock_guard lock(gRegistryMutex);
        gRegistry.erase(state->id);
    }

    // Caller holds mixMutex.
    static bool effectivePaused(const ChannelState& state, float& volume) {
        // Any paused link on the chain silences the channel. Otherwise volumes multiply, e.g.
        // channel 0.5 in a group at 0.8 under a master at 1.0 gives 0.4.
        volume = state.volume;
        if (state.paused) return true;
        for (GroupImpl* group = state.group; group != nullptr; group = group->parent) {
            if (group->paused) return true;
            volume *= group->volume;
        }
        return false;
    }

    void render(int16_t* out, size_t frames) {
        std::lock_guard lock(mixMutex);
        mix.assign(frames * 2, 0.0f);
        // Ended channels are gathered first because endChannel erases from playing, which is being
        // iterated.
        std::vector<std::shared_ptr<ChannelState>> ended;
        for (const auto& state : playing) {
            float volume = 1.0f;
            // A paused channel takes nothing from its ring, so it resumes where it stopped and
            // never ends while paused.
            if (effectivePaused(*state, volume)) continue;
            size_t got = state->sound->mixInto(mix.data(), frames, volume);
            // A short read alone is only an underrun while decoding lags. The channel ends only
            // when the decoder is at its end and the ring is empty.
            if (got < frames && state->sound->atEnd.load() && state->sound->bufferedFrames() == 0) {
                ended.push_back(state);
            }
        }
        for (const auto& state : ended) endChannel(state);
        for (size_t i = 0; i < frames * 2; ++i) {
            // Clamping before scaling keeps overloud sums from wrapping, e.g. 1.7 becomes 32767.
            // The cast truncates toward zero, so 0.5 gives 16383.
            float sample = std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f;
            out[i] = static_cast<int16_t>(sample);
        }
    }

    static void SDLCALL deviceCallback(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<SystemImpl*>(userdata);
        // The buffer is interleaved 16-bit stereo, 4 bytes per frame, e.g. 4096 bytes is 1024
        // frames.
        size_t frames = static_cast<size_t>(length) / (2 * sizeof(int16_t));
        self->render(reinterpret_cast<int16_t*>(stream), frames);
        // Counts only frames pulled by the device, not those rendered through mixOutput.
        self->deviceFrames.fetch_add(frames);
    }

    // Membership by pointer identity. Callers hold mixMutex.
    bool ownsSound(const SoundImpl* sound) {
        return std::any_of(sounds.begin(), sounds.end(),
                           [&](const auto& s) { return s.get() == sound; });
    }

    bool ownsGroup(const GroupImpl* group) {
        if (group == master.get()) return true;
        return std::any_of(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.get() == group; });
    }

    void closeLocked() {
        while (!playing.empty()) endChannel(playing.back());
        sounds.clear();
        groups.clear();
    }
};

}  // namespace FMOD::standin

namespace FMOD {

// The stand-in's internals are this file's own.
using namespace standin;

// --- Sound -------------------------------------------------------------------

FMOD_RESULT Sound::setMode(FMOD_MODE mode) {
    FMOD_MODE loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL;
    FMOD_MODE current = impl_->mode.load();
    // Only the two loop bits change, so FMOD_CREATESTREAM and the other bits stay. The change
    // takes effect at the stream's next end in fill.
    impl_->mode.store((current & ~loopBits) | (mode & loopBits));
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode) {
    if (mode == nullptr) return FMOD_ERR_INVALID_PARAM;
    *mode = impl_->mode.load();
    return FMOD_OK;
}

FMOD_RESULT Sound::release() {
    SystemImpl* system = impl_->system;
    // Declared before the lock, so the SoundImpl is destroyed after mixMutex is released. Its
    // decoder never closes under the mixer's lock.
    std::shared_ptr<SoundImpl> keep;
    std::lock_guard lock(system->mixMutex);
    auto found = std::find_if(system->sounds.begin(), system->sounds.end(),
                              [&](const auto& s) { return s.get() == impl_; });
    if (found == system->sounds.end()) return FMOD_ERR_INVALID_HANDLE;
    if (impl_->channel) system->endChannel(impl_->channel);
    // An update decoding this stream keeps it alive until it is done.
    keep = std::move(*found);
    system->sounds.erase(found);
    return FMOD_OK;
}

// --- ChannelGroup ------------------------------------------------------------

FMOD_RESULT ChannelGroup::addGroup(ChannelGroup* group, bool, DSPConnection** connection) {
    if (connection != nullptr) *connection = nullptr;
    if (group == nullptr || group == this) return FMOD_ERR_INVALID_PARAM;
    SystemImpl* system = impl_->system;
    std::lock_guard lock(system->mixMutex);
    // Refuse a cycle: this group may not already hang below the new child.
    for (GroupImpl* up = impl_; up != nullptr; up = up->parent) {
        // Walks from this group up to the root. Example: if A is B's parent, B.addGroup(A) meets A
        // on the way up and is refused.
        if (up == group->impl_) return FMOD_ERR_INVALID_PARAM;
    }
    group->impl_->parent = impl_;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setPaused(bool paused) {
    std::lock_guard lock(impl_->system->mixMutex);
    impl_->paused = paused;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(float volume) {
    std::lock_guard lock(impl_->system->mixMutex);
    impl_->volume = volume;
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::stop() {
    SystemImpl* system = impl_->system;
    std::lock_guard lock(system->mixMutex);
    // Any channel whose chain passes through this group is stopped, including those in subgroups.
    // They are collected first because endChannel edits playing.
    std::vector<std::shared_ptr<ChannelState>> below;
    for (const auto& state : system->playing) {
        for (GroupImpl* g = state->group; g != nullptr; g = g->parent) {
            if (g == impl_) {
                below.push_back(state);
                break;
            }
        }
    }
    for (const auto& state : below) system->endChannel(state);
    return FMOD_OK;
}

FMOD_RESULT ChannelGroup::release() {
    SystemImpl* system = impl_->system;
    std::lock_guard lock(system->mixMutex);
    if (impl_ == system->master.get()) return FMOD_ERR_INVALID_PARAM;
    auto found = std::find_if(system->groups.begin(), system->groups.end(),
                              [&](const auto& g) { return g.get() == impl_; });
    if (found == system->groups.end()) return FMOD_ERR_INVALID_HANDLE;
    // Channels and groups below the released group move up to its parent.
    GroupImpl* parent = impl_->parent != nullptr ? impl_->parent : system->master.get();
    for (const auto& state : system->playing) {
        if (state->group == impl_) state->group = parent;
    }
    for (const auto& group : system->groups) {
        if (group->parent == impl_) group->parent = parent;
    }
    // The public ChannelGroup is a member of the erased GroupImpl, so the caller's pointer is dead
    // once this returns.
    system->groups.erase(found);
    return FMOD_OK;
}

// --- Channel -----------------------------------------------------------------

namespace {

template <typename Fn>
FMOD_RESULT withChannel(const Channel* channel, Fn fn) {
    // lookUp releases the registry lock before the mix mutex is taken; holding it here would
    // invert the lock order that endChannel uses.
    std::shared_ptr<ChannelState> state = lookUp(channel);
    if (!state) return FMOD_ERR_INVALID_HANDLE;
    std::lock_guard lock(state->system->mixMutex);
    // The channel may have ended between lookUp and taking the lock.
    if (state->ended) return FMOD_ERR_INVALID_HANDLE;
    // The shared pointer is passed too, because endChannel needs it to compare and erase.
    return fn(*state, state);
}

}  // namespace

FMOD_RESULT Channel::stop() {
    return withChannel(this, [](ChannelState& s, const std::shared_ptr<ChannelState>& p) {
        s.system->endChannel(p);
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setPaused(bool paused) {
    return withChannel(this, [&](ChannelState& s, const auto&) {
        s.paused = paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getPaused(bool* paused) {
    if (paused == nullptr) return FMOD_ERR_INVALID_PARAM;
    return withChannel(this, [&](ChannelState& s, const auto&) {
        *paused = s.paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setVolume(float volume) {
    return withChannel(this, [&](ChannelState& s, const auto&) {
        s.volume = volume;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getVolume(float* volume) {
    if (volume == nullptr) return FMOD_ERR_INVALID_PARAM;
    return withChannel(this, [&](ChannelState& s, const auto&) {
        *volume = s.volume;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::isPlaying(bool* playing) {
    if (playing == nullptr) return FMOD_ERR_INVALID_PARAM;
    FMOD_RESULT result = withChannel(this, [&](ChannelState&, const auto&) {
        *playing = true;
        return FMOD_OK;
    });
    // An ended or unknown handle reports not playing, together with FMOD_ERR_INVALID_HANDLE.
    if (result != FMOD_OK) *playing = false;
    return result;
}

// --- System ------------------------------------------------------------------

System::System() : impl_(std::make_unique<SystemImpl>(this)) {}

System::~System() {
    // close is safe on an uninitialized or already closed system: every step checks its own state.
    close();
}

FMOD_RESULT System::create(System** system) {
    if (system == nullptr) return FMOD_ERR_INVALID_PARAM;
    // Released by System::release, as the vendor's objects are.
    *system = new System();
    return FMOD_OK;
}

FMOD_RESULT System::init(int maxChannels, FMOD_INITFLAGS flags, void*) {
    if (maxChannels <= 0) return FMOD_ERR_INVALID_PARAM;
    {
        std::lock_guard lock(impl_->mixMutex);
        // The master group is created only here, so the group calls fail with
        // FMOD_ERR_UNINITIALIZED until init succeeds.
        if (impl_->initialized) return FMOD_ERR_INITIALIZED;
        impl_->maxChannels = maxChannels;
        impl_->flags = flags;
        impl_->master = std::make_unique<GroupImpl>(impl_.get(), "Master");
        impl_->initialized = true;
    }
    if (gManualOutput.load()) return FMOD_OK;

    // SDL is set up outside mixMutex. On any failure close undoes what init did, so init may be
    // tried again.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        close();
        return FMOD_ERR_OUTPUT_INIT;
    }
    impl_->sdlAudio = true;
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SystemImpl::deviceCallback;
    want.userdata = impl_.get();
    SDL_AudioSpec have{};
    // With no allowed changes, SDL converts to the wanted format, so render always writes 16-bit
    // stereo at kOutputRate.
    impl_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (impl_->device == 0) {
        close();
        return FMOD_ERR_OUTPUT_INIT;
    }
    // Unpauses the device, after which deviceCallback starts calling render on SDL's audio thread.
    SDL_PauseAudioDevice(impl_->device, 0);
    return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int* version) {
    if (version == nullptr) return FMOD_ERR_INVALID_PARAM;
    *version = gReportedVersion.load();
    return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char* name, ChannelGroup** group) {
    if (group == nullptr) return FMOD_ERR_INVALID_PARAM;
    *group = nullptr;
    std::lock_guard lock(impl_->mixMutex);
    if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
    // New groups hang under master until addGroup moves them. A null name becomes empty.
    auto created = std::make_unique<GroupImpl>(impl_.get(), name != nullptr ? name : "");
    created->parent = impl_->master.get();
    *group = &created->handle;
    impl_->groups.push_back(std::move(created));
    return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup** group) {
    if (group == nullptr) return FMOD_ERR_INVALID_PARAM;
    std::lock_guard lock(impl_->mixMutex);
    if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
    *group = &impl_->master->handle;
    return FMOD_OK;
}

FMOD_RESULT System::createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO*,
                                 Sound** sound) {
    if (sound == nullptr) return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    {
        std::lock_guard lock(impl_->mixMutex);
        if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
    }
    std::unique_ptr<StreamDecoder> decoder;
    // The file is opened and probed without mixMutex, so slow I/O never blocks the mixer.
    FMOD_RESULT result = openStreamDecoder(name, decoder);
    if (result != FMOD_OK) return result;
    // Rates outside kMinSourceRate to four times the output rate are refused; the lower bound is
    // what sizes kMaxChunkOutput.
    if (decoder->rate() < kMinSourceRate || decoder->rate() > 4 * kOutputRate) {
        return FMOD_ERR_FORMAT;
    }

    auto stream = std::make_shared<SoundImpl>(impl_.get(), name, mode | FMOD_CREATESTREAM);
    // decoded fits one chunk, and resampled fits the largest output of one chunk at an accepted
    // rate.
    stream->decoded.resize(2 * kChunkFrames);
    stream->resampled.resize(2 * kMaxChunkOutput);
    stream->ring.resize(2 * kRingFrames);
    if (decoder->rate() != kOutputRate) {
        int error = 0;
        stream->resampler = speex_resampler_init(2, static_cast<spx_uint32_t>(decoder->rate()),
                                                 kOutputRate, 2, &error);
        if (stream->resampler == nullptr) return FMOD_ERR_MEMORY;
        // Drops the resampler's startup latency, so the first output frame matches the file's
        // first frame.
        speex_resampler_skip_zeros(stream->resampler);
    }
    stream->decoder = std::move(decoder);
    stream->fill(kPrefillFrames);

    std::lock_guard lock(impl_->mixMutex);
    // close may have run while the file was being decoded; the new stream is then freed when this
    // returns.
    if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
    *sound = &stream->handle;
    impl_->sounds.push_back(std::move(stream));
    return FMOD_OK;
}

FMOD_RESULT System::playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel) {
    if (channel != nullptr) *channel = nullptr;
    if (sound == nullptr) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* stream = sound->impl_;
    // Keeps the stream alive across the unlocked restart and fill, even if Sound::release runs
    // meanwhile.
    std::shared_ptr<SoundImpl> keep;
    {
        std::lock_guard lock(impl_->mixMutex);
        if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
        auto found = std::find_if(impl_->sounds.begin(), impl_->sounds.end(),
                                  [&](const auto& s) { return s.get() == stream; });
        if (found == impl_->sounds.end()) return FMOD_ERR_INVALID_HANDLE;
        if (group != nullptr && !impl_->ownsGroup(group->impl_)) return FMOD_ERR_INVALID_HANDLE;
        keep = *found;
        // A stream plays on one channel at a time: playing it again
        // starts it over.
        if (stream->channel) impl_->endChannel(stream->channel);
    }
    // Decoding happens without mixMutex. The ownsSound check below catches a release made during
    // that time.
    stream->restart();
    stream->fill(kPrefillFrames);

    std::lock_guard lock(impl_->mixMutex);
    if (!impl_->ownsSound(stream)) return FMOD_ERR_INVALID_HANDLE;
    // When all slots are full, the oldest channel, at the front of playing, is ended to make room.
    if (static_cast<int>(impl_->playing.size()) >= impl_->maxChannels) {
        impl_->endChannel(impl_->playing.front());
    }
    auto state = std::make_shared<ChannelState>();
    state->system = impl_.get();
    state->sound = stream;
    state->group = group != nullptr ? group->impl_ : impl_->master.get();
    state->paused = paused;
    {
        std::lock_guard registryLock(gRegistryMutex);
        state->id = gNextChannelId++;
        gRegistry[state->id] = state;
    }
    // Another playSound of the same stream may have attached a channel while the lock was dropped.
    if (stream->channel) impl_->endChannel(stream->channel);
    stream->channel = state;
    impl_->playing.push_back(state);
    if (channel != nullptr) *channel = toHandle(state->id);
    return FMOD_OK;
}

FMOD_RESULT System::update() {
    std::vector<std::shared_ptr<SoundImpl>> streams;
    {
        std::lock_guard lock(impl_->mixMutex);
        if (!impl_->initialized) return FMOD_ERR_UNINITIALIZED;
        for (const auto& s : impl_->sounds) {
            // Only streams that are playing are filled. The shared pointers keep them alive after
            // the lock is dropped.
            if (s->channel) streams.push_back(s);
        }
    }
    // This stand-in has no stream thread: without FMOD_INIT_STREAM_FROM_UPDATE
    // streams are decoded here as well.
    for (const auto& stream : streams) stream->fill(kAheadFrames);
    return FMOD_OK;
}

FMOD_RESULT System::close() {
    // The device is closed before mixMutex is taken, because the callback takes mixMutex in render
    // and SDL_CloseAudioDevice waits for it.
    if (impl_->device != 0) {
        // Waits for a running callback to return.
        SDL_CloseAudioDevice(impl_->device);
        impl_->device = 0;
    }
    if (impl_->sdlAudio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        impl_->sdlAudio = false;
    }
    std::lock_guard lock(impl_->mixMutex);
    impl_->closeLocked();
    // Master goes last, after closeLocked has moved no channel onto it and ended every channel.
    impl_->master.reset();
    impl_->initialized = false;
    return FMOD_OK;
}

FMOD_RESULT System::release() {
    // The destructor runs close, so a system released without close still stops its device.
    delete this;
    return FMOD_OK;
}

FMOD_RESULT Debug_Initialize(FMOD_DEBUG_FLAGS) {
    return FMOD_OK;
}

// --- Studio system -----------------------------------------------------------

FMOD_RESULT Studio::System::create(System** system, unsigned int headerVersion) {
    if (system == nullptr) return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    // Only an exact match with the header's FMOD_VERSION is accepted.
    if (headerVersion != FMOD_VERSION) return FMOD_ERR_HEADER_MISMATCH;
    FMOD::System* lowLevel = nullptr;
    FMOD_RESULT result = FMOD::System::create(&lowLevel);
    if (result != FMOD_OK) return result;
    // Released by Studio::System::release, as the vendor's objects are.
    *system = new System();
    (*system)->lowLevel_ = lowLevel;
    return FMOD_OK;
}

FMOD_RESULT Studio::System::getLowLevelSystem(FMOD::System** system) {
    if (system == nullptr) return FMOD_ERR_INVALID_PARAM;
    *system = lowLevel_;
    return FMOD_OK;
}

FMOD_RESULT Studio::System::initialize(int maxChannels, FMOD_STUDIO_INITFLAGS, FMOD_INITFLAGS flags,
                                       void* extraDriverData) {
    if (initialized_) return FMOD_ERR_INITIALIZED;
    FMOD_RESULT result = lowLevel_->init(maxChannels, flags, extraDriverData);
    // Stays false on failure, so initialize can be called again.
    initialized_ = result == FMOD_OK;
    return result;
}

FMOD_RESULT Studio::System::update() {
    if (!initialized_) return FMOD_ERR_UNINITIALIZED;
    return lowLevel_->update();
}

FMOD_RESULT Studio::System::release() {
    // The low-level system is released, and with it its device, before this object is freed.
    lowLevel_->release();
    delete this;
    return FMOD_OK;
}

}  // namespace FMOD

namespace FMOD::standin {

// --- Stand-in controls -------------------------------------------------------

void setManualOutput(bool manual) {
    gManualOutput.store(manual);
}

void setReportedVersion(unsigned int version) {
    gReportedVersion.store(version);
}

FMOD_RESULT mixOutput(FMOD::System* system, std::span<int16_t> out) {
    if (system == nullptr) return FMOD_ERR_INVALID_PARAM;
    // Two samples per stereo frame. With an odd length, the last sample is left unwritten.
    SystemImpl::of(system)->render(out.data(), out.size() / 2);
    return FMOD_OK;
}

uint64_t deviceFramesMixed(FMOD::System* system) {
    return system != nullptr ? SystemImpl::of(system)->deviceFrames.load() : 0;
}

}  // namespace FMOD::standin

const char* FMOD_ErrorString(FMOD_RESULT result) {
    switch (result) {
        case FMOD_OK:
            return "No errors.";
        case FMOD_ERR_CHANNEL_STOLEN:
            return "The channel was stolen.";
        case FMOD_ERR_FILE_BAD:
            return "Error loading file.";
        case FMOD_ERR_FILE_NOTFOUND:
            return "File not found.";
        case FMOD_ERR_FORMAT:
            return "Unsupported file or audio format.";
        case FMOD_ERR_HEADER_MISMATCH:
            return "Header version mismatch.";
        case FMOD_ERR_INITIALIZATION:
            return "Initialisation failed.";
        case FMOD_ERR_INITIALIZED:
            return "Already initialised.";
        case FMOD_ERR_INVALID_HANDLE:
            return "Invalid handle.";
        case FMOD_ERR_INVALID_PARAM:
            return "Invalid parameter.";
        case FMOD_ERR_MEMORY:
            return "Not enough memory or resources.";
        case FMOD_ERR_OUTPUT_INIT:
            return "Error initialising the output device.";
        case FMOD_ERR_UNINITIALIZED:
            return "Not initialised.";
    }
    return "Unknown error.";
}
