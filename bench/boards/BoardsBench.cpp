// Emulated frames per second of the game-1 board on its synthetic ROM set,
// drawn and re-simulated (as rollback does), with and without its sound
// chips clocked; the cost of saving and loading the machine; and where a
// frame's time goes (main CPU, microcontroller, video, sound chips).
//
// A frame lasts 1/57 s: 60x real time is 3,420 frames/s, the target is
// 3,600 drawn and 6,000 re-simulated frames per second on one core.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/boards/EmuTarvek.h"
#include "bench/boards/BoardBench.h"
#include "tools/romkit/Game1Rom.h"

namespace {

using benchboards::kSamplesPerFrame;
constexpr int kAdpcmTicksPerFrame = 140;

struct Bench : benchboards::BoardRig<emu::EmuTarvek> {
    Bench() : BoardRig("td_bench_boards_", romkit::game1::buildRoms(), "tarvek") {
        runFrames(10);
        keySoundChips();
        removeRomSet();
    }

    // All eight FM channels keyed on, both ADPCM voices playing.
    void keySoundChips() { benchboards::keyAllFmChannels(*board->machine()->ym2151); }

    // One frame's worth of sound: the FM samples and the ADPCM clocks.
    void runSoundChips() {
        emu::EmuTarvekState& m = *board->machine();
        benchboards::runFm(*m.ym2151, samples.data());
        for (int v = 0; v < 2; ++v) {
            if (m.adpcmIdle[v] || m.adpcmPos[v] >= m.adpcmEnd[v]) {
                m.adpcmPos[v] = 0;
                m.adpcmEnd[v] = 0xFE00;
                m.adpcmIdle[v] = 0;
                m.msm[v]->writeControl(emu::MSM5205::kControlReset, 0);
            }
            for (int t = 0; t < kAdpcmTicksPerFrame; ++t) {
                m.msm[v]->writeControl(emu::MSM5205::kControlVclk, 1);
                m.msm[v]->writeControl(emu::MSM5205::kControlVclk, 0);
            }
            m.msm[v]->output(kAdpcmTicksPerFrame, samples.data());
        }
    }

    std::array<int16_t, kSamplesPerFrame> samples{};
};

Bench& bench() {
    static Bench b;
    return b;
}

void BM_FrameRendered(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), true);
}
BENCHMARK(BM_FrameRendered);

void BM_FrameResimulated(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), false);
}
BENCHMARK(BM_FrameResimulated);

void BM_FrameRenderedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), true);
}
BENCHMARK(BM_FrameRenderedWithSoundChips);

void BM_FrameResimulatedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), false);
}
BENCHMARK(BM_FrameResimulatedWithSoundChips);

void BM_SaveState(benchmark::State& state) {
    Bench& b = bench();
    std::vector<uint8_t> buffer(static_cast<std::size_t>(b.board->maxStateSize()));
    int size = 0;
    for (auto _ : state) {
        b.board->saveState(buffer.data(), &size, emu::kRollbackState, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = size;
}
BENCHMARK(BM_SaveState);

void BM_LoadState(benchmark::State& state) {
    Bench& b = bench();
    std::vector<uint8_t> buffer(static_cast<std::size_t>(b.board->maxStateSize()));
    int size = 0;
    b.board->saveState(buffer.data(), &size, emu::kRollbackState, 0);
    for (auto _ : state) {
        b.board->loadState(buffer.data(), size, emu::kRollbackState, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LoadState);

void BM_SaveAndLoadState(benchmark::State& state) {
    benchboards::benchSaveAndLoad(state, bench(), false);
}
BENCHMARK(BM_SaveAndLoadState);

void BM_LoadStateThenDrawnFrame(benchmark::State& state) {
    benchboards::benchLoadThenDrawnFrame(state, bench());
}
BENCHMARK(BM_LoadStateThenDrawnFrame);

// --- Breakdown of one frame ---------------------------------------------------------

// The main CPU's 1,024 slices of a frame without speed-up.
void BM_BreakdownMainCpu(benchmark::State& state) {
    Bench& b = bench();
    emu::EmuTarvekState& m = *b.board->machine();
    const int cycles = emu::EmuTarvek::mainSliceCycles(0);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) m.mainCpu->execute(cycles);
    }
}
BENCHMARK(BM_BreakdownMainCpu);

// The microcontroller's slices of a frame until it idles (as the frame loop
// runs it: woken once, then skipped once it waits at its idle address).
void BM_BreakdownMicrocontroller(benchmark::State& state) {
    Bench& b = bench();
    emu::EmuTarvekState& m = *b.board->machine();
    const int cycles = emu::EmuTarvek::mcuSliceCycles(0);
    for (auto _ : state) {
        m.mcuBusy = 0;
        emu::EmuTarvek::mainWrite(b.board.get(), 0x3808, m.bank << 5);
        for (int line = 0; line < 256; ++line) {
            for (int k = 0; k < 4; ++k) m.mcu->execute(cycles);
            if (m.mcu->pc() == emu::EmuTarvek::kMcuIdlePc) break;
        }
    }
    m.mainCpu->setInputLine(1, 0);
}
BENCHMARK(BM_BreakdownMicrocontroller);

// The microcontroller's slices if it never idled (the cost the idle rule saves).
void BM_BreakdownMicrocontrollerWithoutIdleRule(benchmark::State& state) {
    Bench& b = bench();
    emu::EmuTarvekState& m = *b.board->machine();
    const int cycles = emu::EmuTarvek::mcuSliceCycles(0);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) m.mcu->execute(cycles);
    }
}
BENCHMARK(BM_BreakdownMicrocontrollerWithoutIdleRule);

// Drawing the screen with no dirty tile (the usual case).
void BM_BreakdownVideo(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.board->vars().spriteCount = 0;
        b.board->drawScreen();
    }
}
BENCHMARK(BM_BreakdownVideo);

// Drawing the screen after a state load (every tile decoded again).
void BM_BreakdownVideoAllTilesDirty(benchmark::State& state) {
    Bench& b = bench();
    emu::EmuTarvekState& m = *b.board->machine();
    for (auto _ : state) {
        m.bgDirty.fill(1);
        m.fgDirty.fill(1);
        b.board->vars().spriteCount = 0;
        b.board->drawScreen();
    }
}
BENCHMARK(BM_BreakdownVideoAllTilesDirty);

void BM_BreakdownSoundChips(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) b.runSoundChips();
}
BENCHMARK(BM_BreakdownSoundChips);

// The frame rules and input fold that end each frame.
void BM_BreakdownFrameRules(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) b.board->runFrameRules();
    b.drainEvents();
}
BENCHMARK(BM_BreakdownFrameRules);

}  // namespace
