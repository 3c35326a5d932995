// The cost of an online frame on each board, as the netplay host drives it.
//
//   BM_WorstOnlineFrame/<board>: the worst frame of a match: the state of 8
//     frames ago loaded through the session's load callback, 8 frames
//     re-simulated through the emulator host's re-simulation step, each
//     followed by its save through the save callback, then one drawn frame
//     with its screen copied out. Target: under 25% of a 1/57 s frame.
//   BM_DrawnFrame/<board>: the drawn frame alone, for comparison.
//   BM_SaveState, BM_LoadState, BM_ResimulatedFrame: the parts of the worst
//     frame on their own.
//   BM_MatchFrame/<board>: one frame of each side of a running match between
//     two netplay hosts over a link at 80 ms with 5% loss, as the emulator
//     host's frame step runs it (session idle, inputs, frame, advance, the
//     rollbacks, stalls and time-sync waits the link causes); the counter is
//     the mean of one side's frame.
//
// The counter "frame_pct" is the mean time as a percentage of 1/57 s.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/runtime/RuntimeLog.h"
#include "tests/support/online/BoardMatch.h"

namespace {

using namespace online;
using online::test::BoardSide;
using online::test::FakeNetworkingPair;
using online::test::RomSetFolder;

constexpr double kFrameNs = 1e9 / 57.0;
constexpr int kRollbackFrames = 8;

// One booted board per index, with a saved state to go back to.
struct Rig {
    explicit Rig(int boardIndex)
        : pair(clock, 1, 1, 2), side(pair, 0, clock, 5, boardIndex), random(boardIndex + 1) {
        if (!side.booted()) {
            std::fprintf(stderr, "online_netplay_bench: board %d did not boot\n", boardIndex);
            std::exit(1);
        }
        side.netplay->setStateObserver({});  // the tests' checksums are not the game's cost
        side.netplay->startLocalMultiPlayer();
        callbacks = side.netplay->sessionCallbacks();
        pixels.resize(static_cast<std::size_t>(side.board->screenWidth(0)) *
                      static_cast<std::size_t>(side.board->screenHeight(0)));
        for (int i = 0; i < 120; ++i) frame(i % 2 == 0);
        int32_t checksum = 0;
        if (!callbacks.saveState(callbacks.context, &saved, &savedLength, &checksum, 0)) {
            std::fprintf(stderr, "online_netplay_bench: board %d did not save\n", boardIndex);
            std::exit(1);
        }
    }

    void pads() {
        const uint32_t words[2] = {static_cast<uint32_t>(random() & 0x0FFFu),
                                   static_cast<uint32_t>(random() & 0x0FFFu)};
        side.netplay->addLocalInput(&words[0], 0);
        side.netplay->addLocalInput(&words[1], 1);
    }

    // One frame as the host's frame step runs it offline (inputs, frame,
    // screen copy when drawn).
    void frame(bool render) {
        pads();
        uint8_t synced[8];
        side.netplay->synchronizeInput(synced);
        side.board->setPlayerInputs(1, synced[0] | synced[1] << 8);
        side.board->setPlayerInputs(2, synced[4] | synced[5] << 8);
        side.board->runFrame(render, 0, 0);
        if (render) side.board->copyScreen(pixels.data(), 0);
    }

    void worstFrame() {
        callbacks.loadState(callbacks.context, saved, savedLength);
        for (int i = 0; i < kRollbackFrames; ++i) {
            pads();
            side.host->advanceFrame();  // re-simulating, not drawn
            uint8_t* buffer = nullptr;
            int32_t length = 0, checksum = 0;
            callbacks.saveState(callbacks.context, &buffer, &length, &checksum, i + 1);
            callbacks.freeBuffer(callbacks.context, buffer);
        }
        frame(true);
    }

    ManualRollbackClock clock;
    FakeNetworkingPair pair;
    BoardSide side;
    std::mt19937 random;
    SessionCallbacks callbacks;
    uint8_t* saved = nullptr;
    int32_t savedLength = 0;
    std::vector<uint16_t> pixels;
};

Rig& rig(int boardIndex) {
    static RomSetFolder* roms = [] {
        emu::setRuntimeLogSink([](const std::string&) {});
        auto* folder = new RomSetFolder();
        if (!folder->ok()) {
            std::fprintf(stderr, "online_netplay_bench: %s\n", folder->error().c_str());
            std::exit(1);
        }
        return folder;
    }();
    (void)roms;
    static std::map<int, std::unique_ptr<Rig>> rigs;
    std::unique_ptr<Rig>& made = rigs[boardIndex];
    if (!made) made = std::make_unique<Rig>(boardIndex);
    made->side.activate();
    return *made;
}

template <class Body>
void measure(benchmark::State& state, Body body, int framesPerIteration = 1) {
    double totalNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        totalNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    }
    state.counters["frame_pct"] =
        100.0 * totalNs / static_cast<double>(state.iterations() * framesPerIteration) / kFrameNs;
}

void BM_WorstOnlineFrame(benchmark::State& state) {
    Rig& r = rig(static_cast<int>(state.range(0)));
    measure(state, [&] { r.worstFrame(); });
}
BENCHMARK(BM_WorstOnlineFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_DrawnFrame(benchmark::State& state) {
    Rig& r = rig(static_cast<int>(state.range(0)));
    measure(state, [&] { r.frame(true); });
}
BENCHMARK(BM_DrawnFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The parts of the worst frame: one save and one load through the callbacks.
void BM_SaveState(benchmark::State& state) {
    Rig& r = rig(static_cast<int>(state.range(0)));
    measure(state, [&] {
        uint8_t* buffer = nullptr;
        int32_t length = 0, checksum = 0;
        r.callbacks.saveState(r.callbacks.context, &buffer, &length, &checksum, 1);
        r.callbacks.freeBuffer(r.callbacks.context, buffer);
    });
}
BENCHMARK(BM_SaveState)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_LoadState(benchmark::State& state) {
    Rig& r = rig(static_cast<int>(state.range(0)));
    measure(state, [&] { r.callbacks.loadState(r.callbacks.context, r.saved, r.savedLength); });
}
BENCHMARK(BM_LoadState)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ResimulatedFrame(benchmark::State& state) {
    Rig& r = rig(static_cast<int>(state.range(0)));
    measure(state, [&] {
        r.pads();
        r.side.host->advanceFrame();
    });
}
BENCHMARK(BM_ResimulatedFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A running match of one board between two netplay hosts over a poor link.
struct MatchRig {
    static online::test::NetConditions poorLink() {
        online::test::NetConditions conditions;
        conditions.latencyMs = 80;
        conditions.jitterMs = 10;
        conditions.loss = 0.05;
        conditions.reorder = 0.1;
        return conditions;
    }

    explicit MatchRig(int boardIndex) : match(boardIndex, poorLink(), 300 + boardIndex) {
        if (!match.owner.booted() || !match.guest.booted()) {
            std::fprintf(stderr, "online_netplay_bench: board %d did not boot\n", boardIndex);
            std::exit(1);
        }
        match.owner.netplay->setStateObserver({});
        match.guest.netplay->setStateObserver({});
        if (!match.start() || !match.play(120)) {
            std::fprintf(stderr, "online_netplay_bench: the match of board %d did not run\n",
                         boardIndex);
            std::exit(1);
        }
    }

    online::test::BoardMatch match;
};

void BM_MatchFrame(benchmark::State& state) {
    rig(0);  // the ROM sets and the silent log
    static std::map<int, std::unique_ptr<MatchRig>> rigs;
    std::unique_ptr<MatchRig>& made = rigs[static_cast<int>(state.range(0))];
    if (!made) made = std::make_unique<MatchRig>(static_cast<int>(state.range(0)));
    online::test::BoardMatch& match = made->match;
    measure(
        state,
        [&] {
            if (!match.play(1)) state.SkipWithError("the match stopped");
        },
        2);
}
BENCHMARK(BM_MatchFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
