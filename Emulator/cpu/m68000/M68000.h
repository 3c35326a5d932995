// The Motorola 68000 interpreter: one process-wide core behind the CpuCore
// interface, driven by a 65,536-entry handler table indexed by the whole
// opcode word and a parallel table of base cycle counts.
#pragma once

#include <cstdint>

#include "Emulator/cpu/CpuCore.h"

namespace emu {

// The one core of the process. All fields are 32-bit words; the fields from
// `cpuModel` to `resetCycles` are the save block, in this order.
struct M68000State {
    uint32_t cpuModel;
    uint32_t registers[16];  // D0-D7, A0-A7 (A7 = active stack pointer)
    uint32_t instructionStart;
    uint32_t pc;
    uint32_t savedStackPointers[7];  // [0] USP while supervisor, [4] SSP while user
    uint32_t vbr;
    uint32_t sfc, dfc, cacr, caar;
    uint32_t opcode;
    uint32_t flagT1, flagT0, flagS, flagM;
    uint32_t flagX;     // bit 8
    uint32_t flagN;     // bit 7
    uint32_t flagNotZ;  // Z when 0
    uint32_t flagV;     // bit 7
    uint32_t flagC;     // bit 8
    uint32_t intMask;   // level x 0x100
    uint32_t intLevel;  // pending level x 0x100
    uint32_t intCycles;
    uint32_t stopState;
    uint32_t spare1, spare2;
    uint32_t addressMask, srMask;
    uint32_t spare3, spare4;
    int32_t bccNotTakenByteCycles, bccNotTakenWordCycles;
    int32_t dbccBranchCycles, dbccExpiredCycles;
    int32_t movemWordShift, movemLongShift, shiftCycleShift, resetCycles;
    // Not saved.
    // Set by an instruction that ends the budget (STOP, a branch to itself):
    // m68kRun drops the cycles it has not charged yet.
    uint32_t budgetDropped;
    const uint8_t* instructionCycles;
    const uint8_t* exceptionCycles;
    int32_t remainingCycles;
    int32_t initialCycles;
    void* context;
    M68000Callbacks callbacks;
    bool tableBuilt;
    // The program-fetch region (see m68kSetFetchRegion): opcode and
    // extension-word fetches at fetchBase + 2k read fetchMemory directly
    // while k < fetchWords16 (k < fetchWords32 for a long). Zero words = none.
    const uint8_t* fetchMemory;
    uint32_t fetchBase;
    uint32_t fetchWords16;
    uint32_t fetchWords32;
    // The RAM region (see m68kSetDataRegion): word and long data accesses at
    // dataBase + 2k use dataMemory[k] while k < dataWords16 (dataWords32).
    uint16_t* dataMemory;
    uint32_t dataBase;
    uint32_t dataWords16;
    uint32_t dataWords32;

    // Field by field, pointers by address (a restored state compares whole).
    bool operator==(const M68000State&) const = default;
};

// An opcode's handler: takes the PC after the opcode word and the opcode,
// returns the PC of the next instruction (the state record holds both while
// it runs).
using M68kHandler = uint32_t (*)(uint32_t pc, uint32_t opcode);

// One record of the opcode descriptor table.
struct M68000OpcodeDescriptor {
    M68kHandler handler;
    uint32_t mask;
    uint32_t match;
    uint8_t cycles68000;
    uint8_t cycles68010;
    uint8_t cycles68020;
    uint8_t spare;
};

class M68000 final : public CpuCore {
public:
    explicit M68000(int32_t clockHz = 10'000'000) : CpuCore(clockHz), clockHz(clockHz) {}
    ~M68000() = default;

    void init(void* context, const CpuMemoryCallbacks* callbacks) override;
    int32_t execute(int32_t cycles) override;
    void unused(int32_t) override {}
    void reset() override;
    void setInputLine(int32_t line, int32_t state) override;
    int32_t saveState(uint8_t** cursor) override;
    int32_t loadState(const uint8_t** cursor) override;
    // The same block through a bounded archive. load() checks the restored
    // words and leaves the core unchanged (returning false) when the block is
    // short or cannot be a state of this model.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    int32_t clockHz;
};

// The process-wide core and its tables (tests and tools look at them).
M68000State& m68kState();
extern M68kHandler m68kHandlerTable[65536];
extern uint8_t m68kCycleTable68000[65536];
extern const uint8_t m68kVectorCycles68000[256];

constexpr std::size_t kM68000SaveBlockSize = 236;
// The most interrupt cycles a restored block may leave for the next budget.
constexpr uint32_t kM68kMaxPendingCycles = 0x10000;

// Puts the process-wide core back in its state at process start: every field
// 0, no callbacks, no fetch or data region (the opcode tables, which never
// change, stay built). Reset keeps D0-D7, A0-A6, USP and the flags, so a
// board that builds its machine calls this first to start as the first
// board of the process did, not with what the board before it left.
void m68kPowerOn();

// Internal operations, reachable for tests.
void m68kBuildDispatchTables();
int32_t m68kRun(int32_t cycles);
void m68kSetInterruptLevel(uint32_t level);
uint32_t m68kPackSr();
void m68kWriteSr(uint32_t value);
void m68kTakeInterrupt(uint32_t level);
// The check run on a restored state: false when it cannot be a state of the
// 68000 model (the load is then refused). Restores the table pointers.
bool m68kCheckRestored(M68000State& s);

// Program fetches (opcodes and extension words) from the `size` bytes at
// 68000 address `base` read `memory` directly, as big-endian words, instead
// of going through the read16/read32 callbacks; data reads and fetches
// elsewhere still use the callbacks. The memory must read the same as the
// callbacks there and have no read side effects (program ROM). `base` must
// be even and the region inside the 24-bit address space; false (and no
// region) otherwise or for a null `memory`. The region is not part of the
// saved state; init() and reset() drop it.
bool m68kSetFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory);
// Drops the region when it reads `memory` (its owner is going away).
void m68kDropFetchRegion(const uint8_t* memory);
// Word and long data reads and writes in the `size` bytes at 68000 address
// `base` use `memory` directly, one host-order 16-bit word per even address
// (a long is two words, high word first), instead of the callbacks; byte
// accesses, program fetches and everything outside still use the callbacks.
// For plain RAM that the callbacks keep in the same words, with no side
// effects on read or write. The same checks, drops and saved-state rules as
// the fetch region.
bool m68kSetDataRegion(uint32_t base, uint32_t size, uint16_t* memory);
void m68kDropDataRegion(const uint16_t* memory);

// The handlers every unassigned opcode, line A and line F reach.
uint32_t m68kOpIllegal(uint32_t pc, uint32_t opcode);
uint32_t m68kOpLineA(uint32_t pc, uint32_t opcode);
uint32_t m68kOpLineF(uint32_t pc, uint32_t opcode);

}  // namespace emu
