// Emulated frames per second of the game-3 board on its synthetic ROM set,
// drawn and re-simulated, with and without its sound chips clocked; the
// cost of saving and loading the machine; and where a frame's time goes
// (68000, Z80, video, sound chips).
//
// A frame lasts 1/57 s: the targets are 100x real time drawn (5,700 frames/s,
// 175,439 ns a frame) and 200x re-simulated (11,400 frames/s, 87,719 ns)
// on one core without the sound chips, and save + load within 150 us.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/boards/EmuTarvek3.h"
#include "bench/boards/BoardBench.h"
#include "tools/romkit/Game3Rom.h"

namespace {

using benchboards::kSamplesPerFrame;

struct Bench3 : benchboards::BoardRig<emu::EmuTarvek3> {
    Bench3() : BoardRig("td_bench_game3_", romkit::game3::buildRoms(), "tarvek3") {
        fillScreen();
        runFrames(10);
        keySoundChips();
        removeRomSet();
    }

    // Both layer maps, a full palette and 64 columns of three sprites, so
    // that a drawn frame does the work of a busy game screen.
    void fillScreen() {
        void* b = board.get();
        for (uint32_t i = 0; i < 768; ++i) emu::EmuTarvek3::write16(b, 0x140000 + 2 * i, i * 41);
        for (uint32_t e = 0; e < 1024; ++e) {
            emu::EmuTarvek3::write16(b, 0x082000 + 2 * e, (e * 7) & 0xFFFF);
            emu::EmuTarvek3::write16(b, 0x080000 + 4 * e, e & 0x4F);
            emu::EmuTarvek3::write16(b, 0x080000 + 4 * e + 2, e * 3);
        }
        for (uint32_t s = 0; s < 64; ++s) {
            const uint16_t sprite[8] = {static_cast<uint16_t>(60 + s),
                                        1 | (2 << 5),
                                        static_cast<uint16_t>(s * 3),
                                        0,
                                        static_cast<uint16_t>(s),
                                        static_cast<uint16_t>(s * 5),
                                        0,
                                        0};
            for (uint32_t w = 0; w < 8; ++w) {
                emu::EmuTarvek3::write16(b, 0x180000 + 16 * s + 2 * w, sprite[w]);
            }
        }
    }

    void keySoundChips() { benchboards::keyAllFmChannels(*board->machine()->ym2151); }

    void runSoundChips() {
        emu::EmuTarvek3State& m = *board->machine();
        benchboards::runFm(*m.ym2151, samples.data());
        benchboards::runOki(*m.oki, samples.data());
    }

    std::array<int16_t, kSamplesPerFrame> samples{};
};

Bench3& bench() {
    static Bench3 b;
    return b;
}

void BM_Game3FrameRendered(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), true);
}
BENCHMARK(BM_Game3FrameRendered);

void BM_Game3FrameResimulated(benchmark::State& state) {
    benchboards::benchFrames<false>(state, bench(), false);
}
BENCHMARK(BM_Game3FrameResimulated);

void BM_Game3FrameRenderedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), true);
}
BENCHMARK(BM_Game3FrameRenderedWithSoundChips);

void BM_Game3FrameResimulatedWithSoundChips(benchmark::State& state) {
    benchboards::benchFrames<true>(state, bench(), false);
}
BENCHMARK(BM_Game3FrameResimulatedWithSoundChips);

void BM_Game3SaveAndLoadState(benchmark::State& state) {
    benchboards::benchSaveAndLoad(state, bench(), true);
}
BENCHMARK(BM_Game3SaveAndLoadState);

void BM_Game3LoadStateThenDrawnFrame(benchmark::State& state) {
    benchboards::benchLoadThenDrawnFrame(state, bench());
}
BENCHMARK(BM_Game3LoadStateThenDrawnFrame);

// --- Breakdown of one frame ---------------------------------------------------------

// The CPUs' slices of a frame: 272 of the normal budget each.
void BM_Game3BreakdownMainCpu(benchmark::State& state) {
    emu::M68000& cpu = *bench().board->machine()->mainCpu;
    const int cycles = emu::EmuTarvek3::mainSliceCycles(110, false);
    for (auto _ : state) {
        for (int i = 0; i < emu::EmuTarvek3::kLines; ++i) cpu.execute(cycles);
    }
}
BENCHMARK(BM_Game3BreakdownMainCpu);

void BM_Game3BreakdownSoundCpu(benchmark::State& state) {
    emu::Z80& cpu = *bench().board->machine()->soundCpu;
    const int cycles = emu::EmuTarvek3::soundSliceCycles(110, false);
    for (auto _ : state) {
        for (int i = 0; i < emu::EmuTarvek3::kLines; ++i) cpu.execute(cycles);
    }
}
BENCHMARK(BM_Game3BreakdownSoundCpu);

void BM_Game3BreakdownVideo(benchmark::State& state) {
    Bench3& b = bench();
    for (auto _ : state) b.board->drawScreen();
}
BENCHMARK(BM_Game3BreakdownVideo);

// After a state load or a change of the layer order: every tile decoded again.
void BM_Game3BreakdownVideoAllTilesDirty(benchmark::State& state) {
    Bench3& b = bench();
    emu::EmuTarvek3State& m = *b.board->machine();
    for (auto _ : state) {
        m.attrLayer.dirty.fill(1);
        m.plainLayer.dirty.fill(1);
        b.board->drawScreen();
    }
}
BENCHMARK(BM_Game3BreakdownVideoAllTilesDirty);

void BM_Game3BreakdownSoundChips(benchmark::State& state) {
    Bench3& b = bench();
    for (auto _ : state) b.runSoundChips();
}
BENCHMARK(BM_Game3BreakdownSoundChips);

}  // namespace
