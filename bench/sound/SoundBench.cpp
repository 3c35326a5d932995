// Samples generated per second by each sound chip.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"

namespace {

// Each iteration produces this many samples, and the rate counters multiply the iteration count by
// it.
constexpr int kChunk = 773;  // samples of one emulated frame at 44.1 kHz

// The register number goes to port 0 and then its value to port 1; reversing the two writes would
// target a different register.
void writeReg(emu::YM2151& chip, int reg, int value) {
    chip.write(0, reg);
    chip.write(1, value);
}

// All eight channels keyed on with four operators each.
void BM_YM2151Generate(benchmark::State& state) {
    // All register writes happen before the loop, so the timed part is only sample generation for
    // the configured channels.
    emu::YM2151 chip;
    for (int ch = 0; ch < 8; ++ch) {
        writeReg(chip, 0x20 + ch, 0xC0 | (ch & 7) | 0x20);
        writeReg(chip, 0x28 + ch, 0x30 + ch * 4);
        for (int slot = 0; slot < 4; ++slot) {
            const int op = slot * 8 + ch;
            writeReg(chip, 0x40 + op, 0x01 + slot);
            writeReg(chip, 0x60 + op, 0x10);
            writeReg(chip, 0x80 + op, 0x1F);
            writeReg(chip, 0xA0 + op, 0x05);
            writeReg(chip, 0xC0 + op, 0x02);
            writeReg(chip, 0xE0 + op, 0x27);
        }
        writeReg(chip, 0x08, 0x78 | ch);
    }
    writeReg(chip, 0x18, 0xC0);
    writeReg(chip, 0x19, 0x40);
    writeReg(chip, 0x19, 0xC0);
    std::array<int16_t, kChunk> out;
    for (auto _ : state) {
        // generate and update are both called with the full chunk each iteration, filling out with
        // kChunk samples.
        chip.generate(kChunk);
        chip.update(kChunk, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides the sample total by elapsed time, giving samples per second.
    state.SetItemsProcessed(state.iterations() * kChunk);
    state.counters["samples_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kChunk), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YM2151Generate);

// The ROM is 0x40000 bytes filled with 0x5A; readRom wraps any offset with a modulo, so 0x40008
// reads the same byte as 8.
std::vector<uint8_t> g_rom(0x40000, 0x5A);
uint8_t readRom(void*, uint32_t offset) {
    return g_rom[offset % g_rom.size()];
}

// Four voices playing long phrases.
void BM_OKIM6295Advance(benchmark::State& state) {
    // These ROM bytes are set before the chip is created and reset.
    g_rom[8] = 0x00;
    g_rom[9] = 0x01;
    g_rom[10] = 0x00;
    g_rom[11] = 0x03;
    g_rom[12] = 0xFF;
    g_rom[13] = 0xFF;
    emu::OKIM6295 chip;
    // The context pointer is null because readRom ignores it.
    chip.setRomReader(nullptr, readRom);
    chip.reset();
    std::array<int16_t, 6> out;
    for (auto _ : state) {
        // The two commands are written only while readStatus returns something other than 0xFF;
        // otherwise an iteration only advances and outputs.
        if (chip.readStatus() != 0xFF) {
            chip.writeCommand(0x81);
            chip.writeCommand(0xF0);
        }
        // Six samples per iteration, matching the array size and the counter's multiplier.
        chip.advance(6);
        chip.update(out.data(), 6);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * 6), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OKIM6295Advance);

// The callback ignores its context and supplies the same 4-bit value on every call.
void feed(void*, emu::MSM5205& chip) {
    chip.setData(0x9);
}

// External-clock ticks (one decoded sample per falling edge).
void BM_MSM5205Tick(benchmark::State& state) {
    emu::MSM5205 chip(emu::MSM5205::Config{feed, nullptr, 3});
    chip.reset();
    for (auto _ : state) {
        // One high then low write makes one falling edge, so each iteration yields one sample and
        // the counter rate is the iteration rate.
        chip.writeControl(emu::MSM5205::kControlVclk, 1);
        chip.writeControl(emu::MSM5205::kControlVclk, 0);
        benchmark::DoNotOptimize(chip.state().signal);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MSM5205Tick);

}  // namespace
