// Emulated frames per second of the game-2 board on its synthetic ROM set,
// drawn and re-simulated, with and without its sound chips clocked; the
// cost of saving and loading the machine; and where a frame's time goes
// (main CPU, sub CPU, video, sound chips).
//
// A frame lasts 1/57 s: 60x real time is 3,420 frames/s, the target is
// 3,420 drawn and 5,700 re-simulated frames per second on one core.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tools/romkit/Game2Rom.h"

namespace {

constexpr int kSamplesPerFrame = 773;  // 44,100 Hz / 57 frames

struct Bench2 {
    Bench2() {
        folder = std::filesystem::temp_directory_path() /
                 ("td_bench_game2_" + std::to_string(::getpid()));
        std::string error;
        if (!romkit::writeRomSet(folder, romkit::game2::buildRoms(), error)) {
            std::fprintf(stderr, "bench_boards: %s\n", error.c_str());
            std::exit(1);
        }
        std::filesystem::current_path(folder);
        emu::setRuntimeLogSink([](const std::string&) {});
        emu::EmulatorHost::Options options;
        options.commands = &commands;
        options.events = &events;
        options.startThread = false;
        host = std::make_unique<emu::EmulatorHost>(options);
        board = std::make_unique<emu::EmuTarvek2>(host.get());
        host->setDriver(board.get());
        board->boot("tarvek2", 44100);
        if (!board->isRunning()) {
            std::fprintf(stderr, "bench_boards: %s\n", board->bootError().c_str());
            std::exit(1);
        }
        for (int i = 0; i < 10; ++i) board->runFrame(true, 0, 0);
        keySoundChips();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
    }

    // All eight FM channels keyed on, and an OKIM6295 voice playing.
    void keySoundChips() {
        emu::EmuTarvek2State& m = *board->machine();
        auto reg = [&](int r, int v) {
            m.ym2151->write(0, r);
            m.ym2151->write(1, v);
        };
        for (int ch = 0; ch < 8; ++ch) {
            reg(0x20 + ch, 0xC0 | ch);
            reg(0x28 + ch, 0x30 + ch * 4);
            for (int slot = 0; slot < 4; ++slot) {
                const int op = slot * 8 + ch;
                reg(0x40 + op, 0x01 + slot);
                reg(0x60 + op, 0x10);
                reg(0x80 + op, 0x1F);
                reg(0xE0 + op, 0x27);
            }
            reg(0x08, 0x78 | ch);
        }
    }

    void runSoundChips() {
        emu::EmuTarvek2State& m = *board->machine();
        m.ym2151->generate(kSamplesPerFrame);
        m.ym2151->update(kSamplesPerFrame, samples.data());
        for (int voice = 0; voice < 4; ++voice) {
            if (!m.oki->state().voices[voice].playing) {
                m.oki->writeCommand(0x81);
                m.oki->writeCommand(0x10 << voice);
            }
        }
        for (int i = 0; i < kSamplesPerFrame; ++i) m.oki->advance(1);
        m.oki->update(samples.data(), kSamplesPerFrame);
    }

    void drainEvents() {
        while (emu::EmuEvent* e = events.pop()) delete e;
        while (emu::EmuCommand* c = commands.pop()) delete c;
    }

    std::filesystem::path folder;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    std::unique_ptr<emu::EmulatorHost> host;
    std::unique_ptr<emu::EmuTarvek2> board;
    std::array<int16_t, kSamplesPerFrame> samples{};
};

Bench2& bench() {
    static Bench2 b;
    return b;
}

void framesPerSecond(benchmark::State& state) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Game2FrameRendered(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) b.board->runFrame(true, 0, 0);
    b.drainEvents();
    framesPerSecond(state);
}
BENCHMARK(BM_Game2FrameRendered);

void BM_Game2FrameResimulated(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) b.board->runFrame(false, 0, 0);
    b.drainEvents();
    framesPerSecond(state);
}
BENCHMARK(BM_Game2FrameResimulated);

void BM_Game2FrameRenderedWithSoundChips(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) {
        b.board->runFrame(true, 0, 0);
        b.runSoundChips();
    }
    b.drainEvents();
    framesPerSecond(state);
}
BENCHMARK(BM_Game2FrameRenderedWithSoundChips);

void BM_Game2FrameResimulatedWithSoundChips(benchmark::State& state) {
    Bench2& b = bench();
    for (auto _ : state) {
        b.board->runFrame(false, 0, 0);
        b.runSoundChips();
    }
    b.drainEvents();
    framesPerSecond(state);
}
BENCHMARK(BM_Game2FrameResimulatedWithSoundChips);

void BM_Game2SaveAndLoadState(benchmark::State& state) {
    Bench2& b = bench();
    std::vector<uint8_t> buffer(static_cast<std::size_t>(b.board->maxStateSize()));
    int size = 0;
    for (auto _ : state) {
        b.board->saveState(buffer.data(), &size, 0, 0);
        b.board->loadState(buffer.data(), size, 0, 0);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = size;
}
BENCHMARK(BM_Game2SaveAndLoadState);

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
