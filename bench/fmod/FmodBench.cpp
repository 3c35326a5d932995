// The FMOD stand-in's cost: mixing five streamed Ogg channels at 48 kHz as a
// share of one core (decoding, resampling and mixing included), and the time
// from a play call to the first mixed sample.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <time.h>

#include "platform/fmod/fmod.hpp"
#include "platform/fmod/fmod_standin.h"
#include "tests/support/AudioFiles.h"

namespace {

// Stereo frames per mix call; the output vectors hold two samples per frame.
constexpr size_t kBlockFrames = 1024;

// CPU time of the calling thread only, so waits and other threads do not count toward the core
// share.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Five 10 s stereo tracks at one rate: 48 kHz plays as it is, 44.1 kHz goes
// through the resampler to the 48 kHz output.
struct Files {
    explicit Files(int rate) {
        folder = testsupport::makeTempFolder("fmodbench");
        for (int i = 0; i < 5; ++i) {
            std::string path = folder + "/track" + std::to_string(i) + ".ogg";
            // Track i plays a tone at 220 * (i + 1) Hz, from 220 to 1,100 Hz, so the five channels
            // differ.
            testsupport::writeToneOgg(path, {rate, 2, 10.0, 220.0 * (i + 1), 0.15});
            tracks.push_back(path);
        }
    }
    ~Files() { std::filesystem::remove_all(folder); }
    std::string folder;
    std::vector<std::string> tracks;
};

// Both sets are built on the first call whatever rate is asked; any rate other than 44,100 gets
// the 48 kHz set, and the folders are removed when the statics are destroyed at exit.
Files& files(int rate) {
    static Files at48(48000);
    static Files at44(44100);
    return rate == 44100 ? at44 : at48;
}

FMOD::System* makeSystem() {
    // Manual output lets the benchmark pull each mixed block itself, and streaming from update
    // keeps decoding on this thread, inside the measured CPU time.
    FMOD::standin::setManualOutput(true);
    FMOD::System* system = nullptr;
    FMOD::System::create(&system);
    system->init(64, FMOD_INIT_STREAM_FROM_UPDATE, nullptr);
    return system;
}

void BM_MixFiveStreamedOggChannels(benchmark::State& state) {
    FMOD::System* system = makeSystem();
    for (const std::string& track : files(static_cast<int>(state.range(0))).tracks) {
        FMOD::Sound* sound = nullptr;
        // Looping keeps all five channels playing however many blocks the benchmark mixes.
        system->createStream(track.c_str(), FMOD_2D | FMOD_CREATESTREAM | FMOD_LOOP_NORMAL, nullptr,
                             &sound);
        system->playSound(sound, nullptr, false, nullptr);
    }
    std::vector<int16_t> out(kBlockFrames * 2);
    size_t frames = 0;
    double cpuStart = threadCpuSeconds();
    for (auto _ : state) {
        system->update();
        FMOD::standin::mixOutput(system, out);
        benchmark::DoNotOptimize(out.data());
        frames += kBlockFrames;
    }
    double cpu = threadCpuSeconds() - cpuStart;
    double audio = static_cast<double>(frames) / FMOD::standin::kOutputRate;
    // CPU seconds over seconds of audio produced: for example 1,000 iterations give 1,024,000
    // frames, about 21.3 s at the 48 kHz output, and 0.5 s of CPU reports about 2.3 percent.
    state.counters["core_percent"] = 100.0 * cpu / audio;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    system->release();
}
// Argument: the files' sample rate.
BENCHMARK(BM_MixFiveStreamedOggChannels)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_PlayCallToFirstSample(benchmark::State& state) {
    FMOD::System* system = makeSystem();
    std::vector<int16_t> out(256 * 2);
    for (auto _ : state) {
        // The measured time runs from before the stream is created until the first block holding a
        // nonzero sample, so opening the file counts too.
        auto start = std::chrono::steady_clock::now();
        FMOD::Sound* sound = nullptr;
        system->createStream(files(static_cast<int>(state.range(0))).tracks[0].c_str(),
                             FMOD_2D | FMOD_CREATESTREAM, nullptr, &sound);
        system->playSound(sound, nullptr, false, nullptr);
        bool heard = false;
        // At most 100 blocks of 256 frames are mixed; if all stay silent the run is marked as an
        // error.
        for (int block = 0; block < 100 && !heard; ++block) {
            FMOD::standin::mixOutput(system, out);
            for (int16_t sample : out) heard = heard || sample != 0;
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        if (!heard) state.SkipWithError("no sound");
        sound->release();
    }
    system->release();
}
BENCHMARK(BM_PlayCallToFirstSample)
    ->Arg(48000)
    ->Arg(44100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
