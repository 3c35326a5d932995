// The abstract audio back end of the game: seven numbered channels that play
// sound files, pause, resume and stop, kept alive by periodic updates from the
// audio thread, and the stream format and buffers the front end opens it with.
//
// Callers hold the front end's audio mutex around every call (the back end
// takes its own mutex inside); the open and paused flags are atomics so that
// a reader without the mutex sees a whole value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace emu {

// Percentage of full volume every new sound starts at: volume level x 10, 0
// when muted. Set by the front end, read by the back end whenever it starts a
// sound.
std::atomic<int>& globalVolumePercent();

// One sound to play: a file and whether it loops. A null name ends a list.
struct SoundRequest {
    const char* name = nullptr;
    bool loop = false;
};

template <typename Sample>
class AudioSystem {
public:
    using SampleCallback = std::function<void(int sampleCount, Sample* samples)>;

    struct StreamFormat {
        int one = 1;
        int sampleRate = 44100;
        int samplesPerFrame = 773;
        int channelCount = 2;
        int bufferBytes = 0;
    };

    AudioSystem() = default;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;
    virtual ~AudioSystem() = default;

    virtual void init() = 0;
    virtual void shutdown() = 0;
    virtual void update() = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void stopAll() = 0;

    // Plays the first request whose file exists on `channel` (0 to 6) and
    // keeps the others with it; true when a sound was started.
    virtual bool playSound(int /*channel*/, std::span<const SoundRequest> /*requests*/) {
        return false;
    }
    bool playSound(int channel, const char* name, bool loop) {
        SoundRequest request{name, loop};
        return playSound(channel, std::span<const SoundRequest>(&request, 1));
    }
    virtual bool preloadSound(const char* /*name*/) { return false; }

    void resumeIfPaused() {
        if (open_.load() && paused_.load()) {
            resume();
            paused_.store(false);
        }
    }
    void pauseIfRunning() {
        if (open_.load() && !paused_.load()) {
            pause();
            paused_.store(true);
        }
    }

    // Opens the stream: shuts an open one down first, takes the callback and
    // buffer count, allocates the stream buffer and initialises the back end.
    void openStream(SampleCallback callback, int bufferCount) {
        if (open_.load()) {
            shutdown();
            streamBuffer_.clear();
            sampleBuffer_.clear();
        }
        sampleCallback_ = std::move(callback);
        format_ = StreamFormat{};
        format_.bufferBytes = bufferCount * 4;
        streamBuffer_.assign(static_cast<size_t>(bufferCount) * 8 / sizeof(Sample), Sample{});
        clearPendingSamples();
        open_.store(true);
        init();
    }

    // The audio thread's buffer: one second of mono samples, made on first need.
    Sample* sampleBuffer() {
        if (sampleBuffer_.empty()) sampleBuffer_.assign(format_.sampleRate, Sample{});
        return sampleBuffer_.data();
    }
    const SampleCallback& sampleCallback() const { return sampleCallback_; }
    const StreamFormat& streamFormat() const { return format_; }

    void clearPendingSamples() { pending_[0] = pending_[1] = pending_[2] = nullptr; }
    void freeBuffers() {
        streamBuffer_.clear();
        sampleBuffer_.clear();
    }

    bool isOpen() const { return open_.load(); }
    bool isPaused() const { return paused_.load(); }

protected:
    void setOpen(bool open) { open_.store(open); }

    StreamFormat format_;
    std::vector<Sample> streamBuffer_;
    std::vector<Sample> sampleBuffer_;
    SampleCallback sampleCallback_;
    const Sample* pending_[3] = {nullptr, nullptr, nullptr};
    std::atomic<bool> open_{false};
    std::atomic<bool> paused_{false};
};

}  // namespace emu
