// Emulated M6809 cycles per second on a loop of common instructions
// (loads, stores, arithmetic, indexed modes, stack traffic, calls, branches).
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "Emulator/cpu/m6809/M6809.h"

namespace {

struct Ram {
    std::array<uint8_t, 0x10000> mem{};
    static int read(void* ctx, uint16_t a) { return static_cast<Ram*>(ctx)->mem[a]; }
    static void write(void* ctx, uint16_t a, int v) {
        static_cast<Ram*>(ctx)->mem[a] = static_cast<uint8_t>(v);
    }
};

// The loop at 0x1000; a subroutine at 0x1100.
constexpr uint8_t kLoop[] = {
    0x10, 0xCE, 0x0F, 0x00,  // LDS #$0F00
    0x8E, 0x20, 0x00,        // LDX #$2000
    0xC6, 0x40,              // LDB #$40
    // loop:
    0xA6, 0x80,        // LDA ,X+
    0x8B, 0x11,        // ADDA #$11
    0xA7, 0x1F,        // STA -1,X
    0x34, 0x06,        // PSHS A,B
    0x3D,              // MUL
    0x35, 0x06,        // PULS A,B
    0xBD, 0x11, 0x00,  // JSR $1100
    0x5A,              // DECB
    0x26, 0xEF,        // BNE loop
    0x7E, 0x10, 0x04,  // JMP $1004 (reload X and B)
};
constexpr uint8_t kSub[] = {
    0x10, 0x8E, 0x30, 0x00,  // LDY #$3000
    0xEC, 0xA4,              // LDD ,Y
    0xC3, 0x00, 0x01,        // ADDD #1
    0xED, 0xA4,              // STD ,Y
    0x39,                    // RTS
};

void BM_M6809Execute(benchmark::State& state) {
    Ram ram;
    for (size_t i = 0; i < sizeof kLoop; ++i) ram.mem[0x1000 + i] = kLoop[i];
    for (size_t i = 0; i < sizeof kSub; ++i) ram.mem[0x1100 + i] = kSub[i];
    ram.mem[0xFFFE] = 0x10;
    ram.mem[0xFFFF] = 0x00;
    emu::M6809 cpu;
    const emu::CpuMemoryCallbacks table =
        emu::Mc6809Callbacks{Ram::read, Ram::read, Ram::read, Ram::write, nullptr};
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
BENCHMARK(BM_M6809Execute);

}  // namespace
