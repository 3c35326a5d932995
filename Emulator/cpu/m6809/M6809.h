// Motorola MC6809 interpreter behind the CpuCore interface.
//
// The core is a flat register record plus constant tables: a 256-entry
// handler table for page 0, switch-dispatched pages 2 and 3 (prefixes 0x10
// and 0x11), and the cycle tables. Every memory byte goes through the
// callbacks copied at init; interrupts are taken synchronously inside
// setInputLine or inside execute.
#pragma once

#include <cstdint>

#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/mc68xx/Mc68xxFlags.h"

namespace emu {

// The register record. 16-bit registers live in 32-bit words whose upper
// half stays 0 (arithmetic on them wraps at 16 bits).
struct M6809State {
    uint32_t pc;
    uint32_t ppc;  // address of the instruction being executed
    uint32_t d;    // A in bits 8-15, B in bits 0-7
    uint32_t dp;   // direct page in bits 8-15, bits 0-7 always 0
    uint32_t u;
    uint32_t s;
    uint32_t x;
    uint32_t y;
    uint8_t cc;
    uint8_t opcode;  // first opcode byte (0x10 or 0x11 for a prefixed one)
    uint8_t irqLine;
    uint8_t firqLine;
    int32_t extraCycles;  // interrupt cycles not yet charged
    uint32_t effectiveAddress;
    int32_t remainingCycles;
    uint8_t waitState;  // kWaitCwai | kWaitSync | kNmiArmed
    uint8_t nmiLine;
    uint32_t spareWord;
    // Prefixed no-operations run in the current execute call (not saved):
    // they cost no cycles, so memory full of prefixes would never use up a
    // budget; past kMaxFreeInstructions the call ends.
    int32_t freeInstructions;
    Read8Fn read;
    Read8Fn fetchOpcode;
    Read8Fn fetchOperand;
    Write8Fn write;
    IrqAcknowledgeFn irqAcknowledge;
    void* context;
    FetchPages fetchPages;  // direct program pages (not saved)
};

namespace m6809 {
// Condition-code bits.
inline constexpr uint8_t kCcE = 0x80, kCcF = 0x40, kCcI = 0x10;
using mc68xx::kCcC;  // H, N, Z, V, C: the family's
using mc68xx::kCcH;
using mc68xx::kCcN;
using mc68xx::kCcV;
using mc68xx::kCcZ;
// waitState bits.
inline constexpr uint8_t kWaitCwai = 0x08, kWaitSync = 0x10, kNmiArmed = 0x20;
// Input lines.
inline constexpr int32_t kLineNmi = 0, kLineIrq = 1, kLineFirq = 2;
inline constexpr int32_t kSaveBlockSize = 56;
// The most interrupt cycles a restored block may leave for the next budget.
inline constexpr int32_t kMaxPendingCycles = 0x10000;
// Zero-cost instructions one execute call runs at most.
inline constexpr int32_t kMaxFreeInstructions = 0x10000;
}  // namespace m6809

// Instruction-level entry points shared by the execution loop and the
// opcode handlers.
void m6809CheckInterrupts(M6809State& s);
uint16_t m6809Read16(M6809State& s, uint32_t address);
void m6809PushAll(M6809State& s);
// Runs one instruction at pc (opcode fetch, handler, page-0 cycles).
void m6809Step(M6809State& s);
// The loop behind M6809::execute (remainingCycles holds the budget) and the
// input-line logic behind M6809::setInputLine.
void m6809Run(M6809State& s);
void m6809SetLine(M6809State& s, int32_t line, int32_t state);
// The check run on a restored register record: false when it cannot be a
// state of this core (the load is then refused).
bool m6809CheckRestored(M6809State& s);

// Constant tables.
extern const uint8_t m6809CycleTable[256];
extern const uint8_t m6809IndexCycleTable[256];

class M6809 final : public CpuCore {
public:
    static constexpr int32_t kDefaultClock = 1500000;

    explicit M6809(int32_t clock = kDefaultClock);
    ~M6809() = default;

    void init(void* context, const CpuMemoryCallbacks* callbacks) override;
    int32_t execute(int32_t cycles) override;
    void reset() override;
    void setInputLine(int32_t line, int32_t state) override;
    int32_t saveState(uint8_t** cursor) override;
    int32_t loadState(const uint8_t** cursor) override;
    // The same block through a bounded archive. load() checks the restored
    // registers and leaves the core unchanged (returning false) when the block
    // is short or invalid.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    // Direct program pages, as HD6309::setFetchRegion.
    bool setFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
        return state_.fetchPages.map(base, size, memory);
    }
    void clearFetchRegions() { state_.fetchPages.clear(); }

    M6809State& state() { return state_; }
    const M6809State& state() const { return state_; }

private:
    M6809State state_{};
};

}  // namespace emu
