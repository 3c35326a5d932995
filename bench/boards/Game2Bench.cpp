// Emulated frames per second of the game-2 board on its synthetic ROM set,
// drawn and re-simulated, with and without its sound chips clocked; the
// cost of saving and loading the machine; and where a frame's time goes
// (main CPU, sub CPU, video, sound chips).
//
// A frame lasts 1/57 s: 60x real time is 3,420 frames/s, the target is
// 3,420 drawn and 5,700 re-simulated frames per second on one core.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/boards/EmuTarvek2.h"
#include "bench/boards/BoardBench.h"
#include "tools/romkit/Game2Rom.h"

namespace {

using benchboards::kSamplesPerFrame;

struct Bench2 : benchboards::BoardRig<emu::EmuTarvek2> {
    Bench2() : BoardRig("td_bench_game2_", romkit::game2::buildRoms(), "tarvek2") {
        runFrames(10);
        keySoundChips();
        removeRomSet();
    }

    // All eight FM channels keyed on, and an OKIM6295 voice playing.
    void keySoundChips() { benchboards::keyAllFmChannels(*board->machine()->ym2151); }

    void runSoundChips() {
        emu::EmuTarvek2State& m = *board->machine();
        benchboards::runFm(*m.ym2151, samples.data());
        benchboards::runOki(*m.oki, samples.data());
    }

    std::array<int16_t, kSamplesPerFrame> samples{};
};

Bench2& bench() {
    static Bench2 b;
    return b;
}

void BM_Game2FrameRendered(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), true);
}
BENCHMARK(BM_Game2FrameRendered);

void BM_Game2FrameResimulated(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), false);
}
BENCHMARK(BM_Game2FrameResimulated);

void BM_Game2FrameRenderedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), true);
}
BENCHMARK(BM_Game2FrameRenderedWithSoundChips);

void BM_Game2FrameResimulatedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), false);
}
BENCHMARK(BM_Game2FrameResimulatedWithSoundChips);

void BM_Game2SaveAndLoadState(benchmark::State& state) {
    benchboards::benchSaveAndLoad(state, bench(), true);
}
BENCHMARK(BM_Game2SaveAndLoadState);

void BM_Game2LoadStateThenDrawnFrame(benchmark::State& state) {
    benchboards::benchLoadThenDrawnFrame(state, bench());
}
BENCHMARK(BM_Game2LoadStateThenDrawnFrame);

// --- Breakdown of one frame ---------------------------------------------------------

// The main CPU's 1,024 slices of a frame if it never idled.
void BM_Game2BreakdownMainCpuWithoutIdleRule(benchmark::State& state) {
    emu::EmuTarvek2State& m = *bench().board->machine();
    const int cycles = emu::EmuTarvek2::mainSliceCycles(0);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) m.mainCpu->execute(cycles);
    }
}
BENCHMARK(BM_Game2BreakdownMainCpuWithoutIdleRule);

// The sub CPU's 1,024 slices (it is never skipped).
void BM_Game2BreakdownSubCpu(benchmark::State& state) {
    emu::EmuTarvek2State& m = *bench().board->machine();
    const int cycles = emu::EmuTarvek2::subSliceCycles(0);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) m.subCpu->execute(cycles);
    }
}
BENCHMARK(BM_Game2BreakdownSubCpu);

void BM_Game2BreakdownVideo(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) {
        b.board->vars().spriteCount = 0;
        b.board->drawScreen();
    }
    b.drainEvents();
}
BENCHMARK(BM_Game2BreakdownVideo);

void BM_Game2BreakdownVideoAllTilesDirty(benchmark::State& state) {
    Bench2& b = bench();
    emu::EmuTarvek2State& m = *b.board->machine();
    for (auto _ : state) {
        m.bgDirty.fill(1);
        m.fgDirty.fill(1);
        b.board->vars().spriteCount = 0;
        b.board->drawScreen();
    }
    b.drainEvents();
}
BENCHMARK(BM_Game2BreakdownVideoAllTilesDirty);

void BM_Game2BreakdownSoundChips(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) b.runSoundChips();
}
BENCHMARK(BM_Game2BreakdownSoundChips);

void BM_Game2BreakdownFrameRules(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) b.board->runFrameRules();
    b.drainEvents();
}
BENCHMARK(BM_Game2BreakdownFrameRules);

}  // namespace
