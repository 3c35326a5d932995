// What the board benchmarks share: a board booted on its synthetic ROM set
// (generated into a temporary folder), the frames-per-second counter and the
// frame and save-and-load loops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "tools/romkit/RomImage.h"

namespace benchboards {

inline constexpr int kSamplesPerFrame = 773;  // 44,100 Hz / 57 frames

// One booted board. The constructor writes the ROM set into
// <temp>/<folderPrefix><pid>, boots the board there and exits the process
// when that fails; the game's rig then prepares the machine and calls
// removeRomSet.
template <class Board>
struct BoardRig {
    BoardRig(const char* folderPrefix, const std::vector<romkit::RomImage>& roms,
             const char* gameName) {
        folder =
            std::filesystem::temp_directory_path() / (folderPrefix + std::to_string(::getpid()));
        std::string error;
        if (!romkit::writeRomSet(folder, roms, error)) {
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
        board = std::make_unique<Board>(host.get());
        host->setDriver(board.get());
        board->boot(gameName, 44100);
        if (!board->isRunning()) {
            std::fprintf(stderr, "bench_boards: %s\n", board->bootError().c_str());
            std::exit(1);
        }
    }

    void runFrames(int count) {
        for (int i = 0; i < count; ++i) board->runFrame(true, 0, 0);
    }

    // The booted board has read its images: the folder goes.
    void removeRomSet() {
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
    }

    void drainEvents() {
        while (events.pop() != nullptr) continue;
        while (commands.pop() != nullptr) continue;
    }

    std::filesystem::path folder;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    std::unique_ptr<emu::EmulatorHost> host;
    std::unique_ptr<Board> board;
};

// All eight FM channels of a YM2151 keyed on.
template <class Ym2151>
void keyAllFmChannels(Ym2151& ym) {
    auto reg = [&](int r, int v) {
        ym.write(0, r);
        ym.write(1, v);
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

// One frame of FM samples.
template <class Ym2151>
void runFm(Ym2151& ym, int16_t* samples) {
    ym.generate(kSamplesPerFrame);
    ym.update(kSamplesPerFrame, samples);
}

// One frame of OKIM6295 samples, restarting every voice that has stopped.
template <class Okim6295>
void runOki(Okim6295& oki, int16_t* samples) {
    for (int voice = 0; voice < 4; ++voice) {
        if (!oki.state().voices[voice].playing) {
            oki.writeCommand(0x81);
            oki.writeCommand(0x10 << voice);
        }
    }
    for (int i = 0; i < kSamplesPerFrame; ++i) oki.advance(1);
    oki.update(samples, kSamplesPerFrame);
}

inline void framesPerSecond(benchmark::State& state) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Whole frames, drawn or re-simulated, with the rig's sound chips clocked
// after each when WithSoundChips.
template <bool WithSoundChips, class Rig>
void benchFrames(benchmark::State& state, Rig& b, bool render) {
    for (auto _ : state) {
        b.board->runFrame(render, 0, 0);
        if constexpr (WithSoundChips) b.runSoundChips();
    }
    b.drainEvents();
    framesPerSecond(state);
}

// A save followed by a load of the whole machine; countBytes reports the
// block's size.
template <class Rig>
void benchSaveAndLoad(benchmark::State& state, Rig& b, bool countBytes) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(b.board->maxStateSize()));
    int size = 0;
    for (auto _ : state) {
        b.board->saveState(buffer.data(), &size, emu::kRollbackState, 0);
        b.board->loadState(buffer.data(), size, emu::kRollbackState, 0);
        benchmark::ClobberMemory();
    }
    if (countBytes) state.counters["bytes"] = size;
}

// A load of the machine followed by a drawn frame: the end of a rollback,
// whose last re-simulated frame is drawn. The block is the one saved before
// the first iteration, so each load changes the video RAM no more than a
// step back of one frame does.
template <class Rig>
void benchLoadThenDrawnFrame(benchmark::State& state, Rig& b) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(b.board->maxStateSize()));
    int size = 0;
    b.board->saveState(buffer.data(), &size, emu::kRollbackState, 0);
    for (auto _ : state) {
        b.board->loadState(buffer.data(), size, emu::kRollbackState, 0);
        b.board->runFrame(true, 0, 0);
    }
    b.drainEvents();
    framesPerSecond(state);
}

}  // namespace benchboards
