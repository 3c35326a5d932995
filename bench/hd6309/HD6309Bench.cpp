// Throughput of the HD6309 interpreter on a fixed mixed workload: a loop of
// loads and stores in every addressing mode, 8- and 16-bit arithmetic, a
// subroutine call with stack transfers, MUL, and the HD6309's register-to-
// register, 32-bit load, multiply and block-transfer instructions, on a flat
// 64 KiB bus. Reports emulated cycles per second and instructions per second.
#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/cpu/hd6309/HD6309.h"

namespace {

struct Bus {
    std::array<uint8_t, 0x10000> mem{};
};

int busRead(void* ctx, uint16_t a) {
    return static_cast<Bus*>(ctx)->mem[a];
}
void busWrite(void* ctx, uint16_t a, int v) {
    static_cast<Bus*>(ctx)->mem[a] = static_cast<uint8_t>(v);
}

// A tiny assembler: bytes plus backward/forward 8-bit branch patching.
class Program {
public:
    explicit Program(uint16_t origin) : origin_(origin) {}
    Program& b(std::initializer_list<uint8_t> bytes) {
        code_.insert(code_.end(), bytes);
        return *this;
    }
    uint16_t here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
    // An 8-bit relative branch to `target` (already known).
    Program& branch(uint8_t opcode, uint16_t target) {
        code_.push_back(opcode);
        const int offset = target - (here() + 1);
        code_.push_back(static_cast<uint8_t>(offset));
        return *this;
    }
    // A 16-bit operand at a known position, filled in later.
    std::size_t placeholder16() {
        code_.push_back(0);
        code_.push_back(0);
        return code_.size() - 2;
    }
    void patch16(std::size_t at, uint16_t value) {
        code_[at] = static_cast<uint8_t>(value >> 8);
        code_[at + 1] = static_cast<uint8_t>(value);
    }
    const std::vector<uint8_t>& bytes() const { return code_; }

private:
    uint16_t origin_;
    std::vector<uint8_t> code_;
};

std::vector<uint8_t> workload() {
    Program p(0x1000);
    p.b({0x10, 0xCE, 0x80, 0x00});  // LDS #$8000
    const uint16_t outer = p.here();
    p.b({0x8E, 0x20, 0x00});        // LDX #$2000
    p.b({0xCE, 0x30, 0x00});        // LDU #$3000
    p.b({0x10, 0x8E, 0x40, 0x00});  // LDY #$4000
    const uint16_t loop = p.here();
    p.b({0xA6, 0x80});        // LDA ,X+
    p.b({0x8B, 0x03});        // ADDA #3
    p.b({0xA7, 0xC0});        // STA ,U+
    p.b({0xD6, 0x10});        // LDB <$10
    p.b({0x5C});              // INCB
    p.b({0xD7, 0x10});        // STB <$10
    p.b({0xFC, 0x21, 0x00});  // LDD $2100
    p.b({0xC3, 0x01, 0x01});  // ADDD #$0101
    p.b({0xFD, 0x21, 0x00});  // STD $2100
    p.b({0x3D});              // MUL
    p.b({0xBD});              // JSR sub
    const std::size_t subAddr = p.placeholder16();
    p.b({0x31, 0x21});              // LEAY 1,Y
    p.b({0xE6, 0x88, 0x10});        // LDB 16,X
    p.b({0x54});                    // LSRB
    p.b({0x8C, 0x21, 0x00});        // CMPX #$2100
    p.branch(0x26, loop);           // BNE loop
    p.b({0x10, 0x86, 0x00, 0x08});  // LDW #8
    p.b({0x11, 0x38, 0x12});        // TFM X+,Y+
    p.branch(0x20, outer);          // BRA outer
    const uint16_t sub = p.here();
    p.b({0x34, 0x16});              // PSHS A,B,X
    p.b({0x10, 0x30, 0x12});        // ADDR X,Y
    p.b({0x10, 0xEC, 0x84});        // LDQ ,X
    p.b({0x11, 0x8F, 0x00, 0x07});  // MULD #7
    p.b({0x1F, 0x10});              // TFR X,D
    p.b({0x35, 0x16});              // PULS A,B,X
    p.b({0x39});                    // RTS
    p.patch16(subAddr, sub);
    return p.bytes();
}

struct Rig {
    Bus bus;
    emu::HD6309 cpu;
    Rig() {
        const auto code = workload();
        std::copy(code.begin(), code.end(), bus.mem.begin() + 0x1000);
        bus.mem[0xFFFE] = 0x10;
        bus.mem[0xFFFF] = 0x00;
        const emu::CpuMemoryCallbacks table =
            emu::Mc6809Callbacks{busRead, busRead, busRead, busWrite, nullptr};
        cpu.init(&bus, &table);
        cpu.reset();
    }
};

// Average cycles per instruction of the workload, measured one instruction at a time.
double cyclesPerInstruction() {
    Rig rig;
    int64_t cycles = 0;
    constexpr int kInstructions = 200000;
    for (int i = 0; i < kInstructions; ++i) {
        rig.cpu.execute(1);
        cycles += 1 - rig.cpu.state().remainingCycles;
    }
    return static_cast<double>(cycles) / kInstructions;
}

void runWorkload(benchmark::State& state, bool native) {
    const int32_t slice = static_cast<int32_t>(state.range(0));
    static const double cpiEmulation = cyclesPerInstruction();
    Rig rig;
    if (native) {
        rig.cpu.state().md |= emu::hd6309::kMdNative;
        emu::hd6309SelectCycleTables(rig.cpu.state());
    }
    int64_t cycles = 0;
    for (auto _ : state) {
        rig.cpu.execute(slice);
        cycles += slice - rig.cpu.state().remainingCycles;
    }
    benchmark::DoNotOptimize(rig.cpu.state().d);
    if (rig.cpu.state().md & (emu::hd6309::kMdIllegal | emu::hd6309::kMdDivZero)) {
        state.SkipWithError("the workload reached the trap");
    }
    state.counters["cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    if (!native) {
        state.counters["instructions_per_second"] = benchmark::Counter(
            static_cast<double>(cycles) / cpiEmulation, benchmark::Counter::kIsRate);
        state.counters["cycles_per_instruction"] = cpiEmulation;
    }
}

void BM_HD6309MixedEmulation(benchmark::State& state) {
    runWorkload(state, false);
}
void BM_HD6309MixedNative(benchmark::State& state) {
    runWorkload(state, true);
}

// Slices of a scanline-sized budget and of a whole frame's worth.
BENCHMARK(BM_HD6309MixedEmulation)->Arg(256)->Arg(200000);
BENCHMARK(BM_HD6309MixedNative)->Arg(200000);

}  // namespace
