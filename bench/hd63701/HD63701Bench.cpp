// Emulated HD63701 cycles per second on a loop of common instructions with
// the free-running timer raising its output-compare and overflow events.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "Emulator/cpu/hd63701/HD63701.h"

namespace {

struct Ram {
    std::array<uint8_t, 0x10000> mem{};
    static int read(void* ctx, uint16_t a) { return static_cast<Ram*>(ctx)->mem[a]; }
    static void write(void* ctx, uint16_t a, int v) {
        static_cast<Ram*>(ctx)->mem[a] = static_cast<uint8_t>(v);
    }
};

constexpr uint8_t kLoop[] = {
    0x8E, 0x01, 0xFF,  // LDS #$01FF
    0x0E, 0x01,        // CLI ; NOP
    // outer:
    0xCE, 0x20, 0x00,  // LDX #$2000
    0xC6, 0x40,        // LDAB #$40
    // loop:
    0xA6, 0x00,        // LDAA 0,X
    0x8B, 0x11,        // ADDA #$11
    0xA7, 0x00,        // STAA 0,X
    0x08,              // INX
    0x37,              // PSHB
    0x3D,              // MUL
    0x33,              // PULB
    0x71, 0x0F, 0x80,  // AIM #$0F,$80
    0xBD, 0x11, 0x00,  // JSR $1100
    0x5A,              // DECB
    0x26, 0xED,        // BNE loop
    0x7E, 0x10, 0x05,  // JMP outer
};
constexpr uint8_t kSub[] = {
    0xFC, 0x30, 0x00,  // LDD $3000
    0xC3, 0x00, 0x01,  // ADDD #1
    0xFD, 0x30, 0x00,  // STD $3000
    0x39,              // RTS
};
void BM_HD63701Execute(benchmark::State& state) {
    Ram ram;
    for (size_t i = 0; i < sizeof kLoop; ++i) ram.mem[0x1000 + i] = kLoop[i];
    for (size_t i = 0; i < sizeof kSub; ++i) ram.mem[0x1100 + i] = kSub[i];
    ram.mem[0xFFFE] = 0x10;
    ram.mem[0xFFFF] = 0x00;
    emu::HD63701 cpu;
    const emu::CpuMemoryCallbacks table = emu::HD63701Callbacks{
        Ram::read, Ram::read, Ram::read, Ram::write, nullptr, nullptr, nullptr};
    cpu.init(&ram, &table);
    cpu.reset();
    constexpr int32_t kBudget = 25000;  // about one frame at 1.5 MHz
    cpu.execute(kBudget);
    // The workload must run its own loop: one warm-up call, then check.
    const int calls = (ram.mem[0x3000] << 8) | ram.mem[0x3001];
    if (cpu.state().pc < 0x1000 || cpu.state().pc >= 0x1110 || calls == 0) {
        state.SkipWithError("the program left its loop");
        return;
    }
    int64_t cycles = 0;
    for (auto _ : state) {
        cpu.execute(kBudget);
        cycles += kBudget - cpu.state().remainingCycles;
        benchmark::DoNotOptimize(cpu.state().d);
    }
    state.counters["emulated_cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HD63701Execute);

}  // namespace
