// The Hitachi HD6309 interpreter: a 6809-compatible processor with the extra
// accumulators E, F, W and Q, the transfer register V, the mode register MD
// (emulation and native modes, FIRQ mode) and the illegal-instruction and
// division-by-zero traps.
//
// The core is a flat state record plus three opcode tables of plain handler
// functions over that record and eight constant cycle tables (four per mode).
#pragma once

#include <array>
#include <cstdint>

#include "Emulator/cpu/CpuCore.h"

namespace emu {

struct HD6309State;
using HD6309Handler = void (*)(HD6309State&);

namespace hd6309 {

// Condition-code bits.
inline constexpr uint8_t kCcE = 0x80, kCcF = 0x40, kCcH = 0x20, kCcI = 0x10, kCcN = 0x08,
                         kCcZ = 0x04, kCcV = 0x02, kCcC = 0x01;

// Mode-register bits.
inline constexpr uint8_t kMdNative = 0x01, kMdFirqMode = 0x02, kMdIllegal = 0x40, kMdDivZero = 0x80;

// waitState flags (the values stored in the save block).
inline constexpr uint8_t kWaitCwai = 0x08, kWaitSync = 0x10, kWaitNmiArmed = 0x20;

}  // namespace hd6309

// Every 16-bit register lives in a 32-bit word whose upper half stays 0.
struct HD6309State {
    uint32_t pc;
    uint32_t ppc;  // address of the instruction being executed
    uint32_t d;    // A (bits 8-15) : B (bits 0-7)
    uint32_t w;    // E (bits 8-15) : F (bits 0-7)
    uint32_t dp;   // DP in bits 8-15: the base address of the direct page
    uint32_t u;
    uint32_t s;
    uint32_t x;
    uint32_t y;
    uint8_t cc;
    uint32_t v;
    uint8_t md;
    uint8_t opcode;  // first opcode byte (the prefix for a paged instruction)
    uint8_t irqLine;
    uint8_t firqLine;
    int32_t extraCycles;      // interrupt cycles not yet charged
    int32_t remainingCycles;  // counter of the current execute call
    uint32_t effectiveAddress;
    Read8Fn read;
    Read8Fn fetchOpcode;
    Read8Fn fetchOperand;
    Write8Fn write;
    IrqAcknowledgeFn irqAcknowledge;
    void* context;
    uint8_t waitState;
    uint8_t nmiLine;
    uint8_t bitScratch;
    uint8_t* bitRegisters[4];       // CC, A, B, bitScratch
    const uint8_t* cycleTables[4];  // page 0, page 0x10, page 0x11, index post-byte
    FetchPages fetchPages;          // direct program pages (not saved)
};

class HD6309 final : public CpuCore {
public:
    static constexpr int32_t kDefaultClock = 12000000;
    static constexpr int32_t kSaveBlockSize = 60;

    explicit HD6309(int32_t clock = kDefaultClock) : CpuCore(clock), state_{} {}
    ~HD6309() = default;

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

    // Opcode and operand fetches in the whole 256-byte pages of
    // [base, base + size) read memory[0, size) directly (FetchPages::map:
    // false and no change for a range that is not whole pages). Data reads
    // still use the callbacks. init() and reset() drop every page.
    bool setFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
        return state_.fetchPages.map(base, size, memory);
    }
    void clearFetchRegions() { state_.fetchPages.clear(); }

    // The program counter, read by the boards between execute calls.
    uint16_t pc() const { return static_cast<uint16_t>(state_.pc); }
    HD6309State& state() { return state_; }
    const HD6309State& state() const { return state_; }

private:
    HD6309State state_;
};

// --- Internal operations shared by the execution loop and the handlers -------
void hd6309Run(HD6309State& s);
// The instructions of a budget (at least one), without the interrupt check
// and the pending cycles that hd6309Run takes around them.
void hd6309RunInstructions(HD6309State& s);
void hd6309CheckInterrupts(HD6309State& s);
void hd6309SetLine(HD6309State& s, int32_t line, int32_t state);
uint16_t hd6309Read16(HD6309State& s, uint32_t address);
void hd6309PushAll(HD6309State& s);
void hd6309Trap(HD6309State& s);
void hd6309SelectCycleTables(HD6309State& s);
// The check run on a restored register record: false when it cannot be a
// state of this core (the load is then refused). Reselects the cycle tables.
bool hd6309CheckRestored(HD6309State& s);
// The most interrupt cycles a restored block may leave for the next budget.
inline constexpr int32_t kHD6309MaxPendingCycles = 0x10000;
void hd6309IllegalOpcode(HD6309State& s);
void hd6309Page10(HD6309State& s);
void hd6309Page11(HD6309State& s);
// Forms the indexed effective address; false when the post-byte was undefined
// (the trap has then been taken).
bool hd6309IndexedAddress(HD6309State& s);

// The opcode tables of the three pages.
using HD6309OpcodeTable = std::array<HD6309Handler, 256>;
extern const HD6309OpcodeTable kHD6309Page0;
extern const HD6309OpcodeTable kHD6309Page10;
extern const HD6309OpcodeTable kHD6309Page11;

// The cycle tables: page 0, page 0x10, page 0x11 and the index post-byte, for
// emulation mode and for native mode.
extern const uint8_t kHD6309Page0Emulation[256];
extern const uint8_t kHD6309Page10Emulation[256];
extern const uint8_t kHD6309Page11Emulation[256];
extern const uint8_t kHD6309IndexEmulation[256];
extern const uint8_t kHD6309Page0Native[256];
extern const uint8_t kHD6309Page10Native[256];
extern const uint8_t kHD6309Page11Native[256];
extern const uint8_t kHD6309IndexNative[256];

}  // namespace emu
