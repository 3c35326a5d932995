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

constexpr size_t kBlockFrames = 1024;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Files {
    Files() {
        folder = testsupport::makeTempFolder("fmodbench");
        // Recorded music and effects as the game ships them: 44.1 kHz stereo,
        // resampled to the 48 kHz output.
        for (int i = 0; i < 5; ++i) {
            std::string path = folder + "/track" + std::to_string(i) + ".ogg";
            testsupport::writeToneOgg(path, {44100, 2, 10.0, 220.0 * (i + 1), 0.15});
            tracks.push_back(path);
        }
    }
    ~Files() { std::filesystem::remove_all(folder); }
    std::string folder;
    std::vector<std::string> tracks;
};

Files& files() {
    static Files shared;
    return shared;
}

FMOD::System* makeSystem() {
    FMOD::standin::setManualOutput(true);
    FMOD::System* system = nullptr;
    FMOD::System::create(&system);
    system->init(64, FMOD_INIT_STREAM_FROM_UPDATE, nullptr);
    return system;
}

void BM_MixFiveStreamedOggChannels(benchmark::State& state) {
    FMOD::System* system = makeSystem();
    for (const std::string& track : files().tracks) {
        FMOD::Sound* sound = nullptr;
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
    state.counters["core_percent"] = 100.0 * cpu / audio;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    system->release();
}
BENCHMARK(BM_MixFiveStreamedOggChannels)->Unit(benchmark::kMicrosecond);

void BM_PlayCallToFirstSample(benchmark::State& state) {
    FMOD::System* system = makeSystem();
    std::vector<int16_t> out(256 * 2);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        FMOD::Sound* sound = nullptr;
        system->createStream(files().tracks[0].c_str(), FMOD_2D | FMOD_CREATESTREAM, nullptr,
                             &sound);
        system->playSound(sound, nullptr, false, nullptr);
        bool heard = false;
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
BENCHMARK(BM_PlayCallToFirstSample)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
