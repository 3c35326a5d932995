// Throughput of the 68000 interpreter on a fixed mixed workload (moves,
// arithmetic, shifts, compares, branches, DBF loops, MOVEM, JSR/RTS, MULU)
// over a flat RAM bus, with program fetches through the callbacks, through a
// direct fetch region, and with the program ROM and the work RAM both mapped
// (as game 3's board runs its 68000); the cost of building the opcode tables;
// beside it the same workload on unicorn's 68000, its memory mapped in the
// engine, when that library is installed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "Emulator/cpu/m68000/M68000.h"

#ifdef TD_HAVE_UNICORN
#include "bench/m68000/UnicornPeer.h"
#endif

namespace {

struct Ram {
    std::vector<uint8_t> m = std::vector<uint8_t>(1u << 24, 0);
    static Ram& of(void* c) { return *static_cast<Ram*>(c); }
    static uint32_t r8(void* c, uint32_t a) { return of(c).m[a]; }
    static uint32_t r16(void* c, uint32_t a) {
        const auto& m = of(c).m;
        return (uint32_t{m[a]} << 8) | m[(a + 1) & 0xFFFFFF];
    }
    static uint32_t r32(void* c, uint32_t a) {
        return (r16(c, a) << 16) | r16(c, (a + 2) & 0xFFFFFF);
    }
    static void w8(void* c, uint32_t a, uint32_t v) { of(c).m[a] = static_cast<uint8_t>(v); }
    static void w16(void* c, uint32_t a, uint32_t v) {
        auto& m = of(c).m;
        m[a] = static_cast<uint8_t>(v >> 8);
        m[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(v);
    }
    static void w32(void* c, uint32_t a, uint32_t v) {
        w16(c, a, v >> 16);
        w16(c, (a + 2) & 0xFFFFFF, v & 0xFFFF);
    }
    void word(uint32_t a, uint16_t v) { w16(this, a, v); }
};

// Places the workload and returns the bus.
void loadWorkload(Ram& ram) {
    std::vector<uint16_t> main = {
        0x41F9, 0x0000, 0x4000,  // 1000 LEA $4000,A0
        0x43F9, 0x0000, 0x5000,  // 1006 LEA $5000,A1
        0x303C, 0x000F,          // 100C MOVE.W #15,D0
        0x2218,                  // 1010 inner: MOVE.L (A0)+,D1
        0xD481,                  // 1012 ADD.L D1,D2
        0xE38A,                  // 1014 LSL.L #1,D2
        0xB282,                  // 1016 CMP.L D2,D1
        0x6502,                  // 1018 BCS.S +2
        0x4642,                  // 101A NOT.W D2
        0x22C2,                  // 101C MOVE.L D2,(A1)+
        0x51C8, 0xFFF0,          // 101E DBF D0,inner (1010 - 1020)
        0x48E7, 0xFF00,          // 1022 MOVEM.L D0-D7,-(A7)
        0x4EB9, 0x0000, 0x2000,  // 1026 JSR $2000
        0x4CDF, 0x00FF,          // 102C MOVEM.L (A7)+,D0-D7
        0xC6C1,                  // 1030 MULU D1,D3
        0x6000, 0xFFCC,          // 1032 BRA $1000 (1000 - 1034)
    };
    std::vector<uint16_t> sub = {
        0x7E07,          // 2000 MOVEQ #7,D7
        0xD687,          // 2002 loop: ADD.L D7,D3
        0x3203,          // 2004 MOVE.W D3,D1
        0x51CF, 0xFFFA,  // 2006 DBF D7,loop (2002 - 2008)
        0x4E75,          // 200A RTS
    };
    uint32_t a = 0x1000;
    for (uint16_t w : main) ram.word(a, w), a += 2;
    a = 0x2000;
    for (uint16_t w : sub) ram.word(a, w), a += 2;
    for (uint32_t i = 0; i < 64; ++i)
        ram.word(0x4000 + 2 * i, static_cast<uint16_t>(i * 0x9E37 + 1));
    ram.word(0, 0x0008);  // SSP 0x00080000
    ram.word(2, 0x0000);
    ram.word(4, 0x0000);  // PC 0x1000
    ram.word(6, 0x1000);
}

constexpr int32_t kSliceCycles = 100000;  // about one frame's worth of slices

Ram& workloadRam() {
    static Ram ram;
    return ram;
}

// Average cycles per instruction of the workload over whole loops, one
// instruction per call.
double cyclesPerInstruction(emu::M68000& cpu) {
    int64_t calCycles = 0, calInstructions = 0;
    for (int i = 0; i < 200000; ++i) {
        calCycles += cpu.execute(1);
        ++calInstructions;
    }
    return static_cast<double>(calCycles) / static_cast<double>(calInstructions);
}

emu::M68000& resetWorkloadCpu(emu::M68000& cpu) {
    Ram& ram = workloadRam();
    loadWorkload(ram);
    emu::CpuMemoryCallbacks table =
        emu::M68000Callbacks{Ram::r8, Ram::w8, Ram::r16, Ram::w16, Ram::r32, Ram::w32};
    cpu.init(&ram, &table);
    cpu.reset();
    return cpu;
}

// Runs the timed slices on a CPU set up for the workload and reports its
// rates.
void runSlices(benchmark::State& state, emu::M68000& cpu) {
    const double cyclesPerInstruction = ::cyclesPerInstruction(cpu);
    int64_t cycles = 0;
    for (auto _ : state) {
        cycles += cpu.execute(kSliceCycles);
    }
    state.counters["emulated_cycles_per_s"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["instructions_per_s"] = benchmark::Counter(
        static_cast<double>(cycles) / cyclesPerInstruction, benchmark::Counter::kIsRate);
    state.counters["cycles_per_instruction"] = cyclesPerInstruction;
}

// With `fetchRegion`, the program is fetched straight from the RAM (as a
// board does from its program ROM); data accesses use the callbacks.
void mixedWorkload(benchmark::State& state, bool fetchRegion) {
    Ram& ram = workloadRam();
    emu::M68000 cpu;
    resetWorkloadCpu(cpu);
    if (fetchRegion) emu::m68kSetFetchRegion(0, 0x10000, ram.m.data());
    runSlices(state, cpu);
    emu::m68kDropFetchRegion(ram.m.data());
}

// The workload's memory as game 3's board lays out its own: program ROM
// (bytes, big-endian) below kRomEnd and work RAM (host-order 16-bit words)
// from kRomEnd to kRamEnd, the stack at its top; open bus elsewhere. The
// callbacks reach the same storage as the direct regions.
struct MappedBus {
    static constexpr uint32_t kRomEnd = 0x4000;
    static constexpr uint32_t kRamEnd = 0x80000;
    std::vector<uint8_t> rom;
    std::vector<uint16_t> ram;

    explicit MappedBus(const Ram& image)
        : rom(image.m.begin(), image.m.begin() + kRomEnd), ram((kRamEnd - kRomEnd) / 2) {
        for (uint32_t a = kRomEnd; a < kRamEnd; a += 2)
            ram[(a - kRomEnd) / 2] = static_cast<uint16_t>((image.m[a] << 8) | image.m[a + 1]);
    }
    static MappedBus& of(void* c) { return *static_cast<MappedBus*>(c); }
    static uint32_t r16(void* c, uint32_t a) {
        const MappedBus& b = of(c);
        if (a + 1 < kRomEnd) return (uint32_t{b.rom[a]} << 8) | b.rom[a + 1];
        if (a >= kRomEnd && a < kRamEnd) return b.ram[(a - kRomEnd) / 2];
        return 0;
    }
    static uint32_t r8(void* c, uint32_t a) {
        return (r16(c, a & ~1u) >> ((a & 1) ? 0 : 8)) & 0xFF;
    }
    static uint32_t r32(void* c, uint32_t a) { return (r16(c, a) << 16) | r16(c, a + 2); }
    static void w16(void* c, uint32_t a, uint32_t v) {
        if (a >= kRomEnd && a < kRamEnd) of(c).ram[(a - kRomEnd) / 2] = static_cast<uint16_t>(v);
    }
    static void w8(void* c, uint32_t a, uint32_t v) {
        if (a < kRomEnd || a >= kRamEnd) return;
        uint16_t& word = of(c).ram[(a - kRomEnd) / 2];
        word = (a & 1) ? static_cast<uint16_t>((word & 0xFF00) | (v & 0xFF))
                       : static_cast<uint16_t>((word & 0x00FF) | ((v & 0xFF) << 8));
    }
    static void w32(void* c, uint32_t a, uint32_t v) {
        w16(c, a, v >> 16);
        w16(c, a + 2, v & 0xFFFF);
    }
};

void BM_MixedWorkload(benchmark::State& state) {
    mixedWorkload(state, false);
}
BENCHMARK(BM_MixedWorkload)->Unit(benchmark::kMicrosecond);

void BM_MixedWorkloadFetchRegion(benchmark::State& state) {
    mixedWorkload(state, true);
}
BENCHMARK(BM_MixedWorkloadFetchRegion)->Unit(benchmark::kMicrosecond);

// A reset that also zeroes the data and address registers (the 68000's own
// keeps them), so that two runs start alike.
void resetFromZero(emu::M68000& cpu) {
    emu::M68000State& s = emu::m68kState();
    std::fill(std::begin(s.registers), std::end(s.registers), 0u);
    cpu.reset();
}

// The registers and the PC after `slices` slices.
std::vector<uint32_t> registersAfter(emu::M68000& cpu, int slices) {
    for (int i = 0; i < slices; ++i) cpu.execute(kSliceCycles);
    const emu::M68000State& s = emu::m68kState();
    std::vector<uint32_t> registers(std::begin(s.registers), std::end(s.registers));
    registers.push_back(s.pc);
    return registers;
}

void BM_MixedWorkloadMapped(benchmark::State& state) {
    Ram& image = workloadRam();
    loadWorkload(image);
    MappedBus bus(image);
    // The figure counts only if the mapped layout runs the workload as the
    // flat bus does.
    emu::M68000 flat;
    resetWorkloadCpu(flat);
    resetFromZero(flat);
    const std::vector<uint32_t> expected = registersAfter(flat, 10);
    emu::CpuMemoryCallbacks table =
        emu::M68000Callbacks{MappedBus::r8,  MappedBus::w8,  MappedBus::r16,
                             MappedBus::w16, MappedBus::r32, MappedBus::w32};
    emu::M68000 cpu;
    cpu.init(&bus, &table);
    resetFromZero(cpu);
    emu::m68kSetFetchRegion(0, MappedBus::kRomEnd, bus.rom.data());
    emu::m68kSetDataRegion(MappedBus::kRomEnd, MappedBus::kRamEnd - MappedBus::kRomEnd,
                           bus.ram.data());
    if (registersAfter(cpu, 10) != expected) {
        state.SkipWithError("the mapped layout runs the workload differently from the flat bus");
    } else {
        runSlices(state, cpu);
    }
    emu::m68kDropFetchRegion(bus.rom.data());
    emu::m68kDropDataRegion(bus.ram.data());
}
BENCHMARK(BM_MixedWorkloadMapped)->Unit(benchmark::kMicrosecond);

// The same workload on unicorn's 68000, its RAM mapped in the engine, in
// slices of as many instructions as our slice of kSliceCycles runs.
void BM_MixedWorkloadUnicorn(benchmark::State& state) {
#ifdef TD_HAVE_UNICORN
    emu::M68000 cpu;
    const double perInstruction = cyclesPerInstruction(resetWorkloadCpu(cpu));
    const auto slice = static_cast<std::size_t>(kSliceCycles / perInstruction);
    Ram& ram = workloadRam();
    loadWorkload(ram);
    benchm68k::UnicornPeer peer(ram.m.data(), 0x10000, 0x1000, 0x00080000);
    const char* error = nullptr;
    if (!peer.ok(&error)) {
        state.SkipWithError(error);
        return;
    }
    int64_t instructions = 0;
    for (auto _ : state) {
        peer.run(slice);
        instructions += static_cast<int64_t>(slice);
    }
    if (!peer.ok(&error)) {
        state.SkipWithError(error);
        return;
    }
    state.counters["instructions_per_s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
#else
    state.SkipWithError("libunicorn-dev is not installed: no comparison (scripts/install-deps.sh)");
#endif
}
BENCHMARK(BM_MixedWorkloadUnicorn)->Unit(benchmark::kMicrosecond);

void BM_BuildDispatchTables(benchmark::State& state) {
    for (auto _ : state) {
        emu::m68kBuildDispatchTables();
        benchmark::DoNotOptimize(emu::m68kHandlerTable[0x4E71]);
    }
}
BENCHMARK(BM_BuildDispatchTables)->Unit(benchmark::kMillisecond);

}  // namespace
