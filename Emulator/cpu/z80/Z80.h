// The Z80 interpreter.
//
// A passive core behind its own five-operation interface (init, reset,
// execute, setInputLine, setVector) plus direct save and load of its 64-byte
// register block. Every Z80 object owns a flat Z80State record; instruction
// handlers are plain functions over that record, dispatched through tables
// indexed by the opcode byte. While the core runs, PC, SP, R and the cycle
// counts are kept in locals: the record holds them again whenever a callback
// runs (a callback may read them, or raise an interrupt that is taken at
// once) and when execute returns; cycleTotal and remainingCycles are brought
// up to date when execute returns.
//
// Three items are shared by every Z80 in the process: the pointer to the
// record being operated on, the suspend flag (input line 3 of any Z80 stops
// them all) and the parity table. Two Z80s run in turn on one thread; each
// operation selects its own record first, so they never share registers.
#pragma once

#include <cstdint>

#include "Emulator/cpu/CpuCore.h"

namespace emu {

// The register record. Register pairs keep the chip's naming: the first
// letter is the high byte (B of BC). The spare bytes of each word are zero
// after creation, never written by an instruction and carried through the
// save block as they stand.
struct Z80State {
    uint64_t cycleTotal;      // every cycle charged since creation
    int32_t remainingCycles;  // budget left in the current execute call
    uint32_t af;              // byte 1 is A; bytes 0, 2, 3 spare (flags live below)
    uint32_t bc, de, hl;      // low 16 bits; upper 16 bits spare
    uint32_t ix, iy;          // low 16 bits; upper 16 bits spare
    uint16_t afAlt;           // A' high byte, packed F' low byte
    uint16_t bcAlt, deAlt, hlAlt;
    uint16_t pc, sp;
    uint8_t i, r;
    uint8_t iff1, iff2;
    uint8_t im;
    uint8_t flagC, flagPV, flagS, flagZ, flagN, flagH;  // each 0 or 1
    uint8_t irqVector;   // data byte of the interrupting device (IM 0 opcode, IM 2 table low byte)
    uint8_t irqVector2;  // second data byte: stored, saved and loaded only
    uint8_t nmiPending;
    uint8_t irqLine;
    uint8_t halted;
    Read8Fn fetchOpcode;
    Read8Fn read;
    Write8Fn write;
    PortReadFn portIn;
    PortWriteFn portOut;
    void* context;
    // The direct program pages (Z80::setFetchRegion; not saved): opcode and
    // operand fetches in a mapped page read its memory.
    FetchPages fetchPages;
    // The direct data pages (Z80::setReadRegion, setWriteRegion; not saved):
    // data reads and writes in a mapped page use its memory.
    const uint8_t* readPage[FetchPages::kPageCount];
    uint8_t* writePage[FetchPages::kPageCount];
};

// Process-wide items shared by every Z80.
extern Z80State* z80Current;         // the record of the Z80 operated on last
extern uint8_t z80Suspended;         // non-zero: every Z80 only counts cycles
extern uint8_t z80ParityTable[256];  // 1 for an even number of set bits

// Fills z80ParityTable (idempotent).
void z80BuildParityTable();
// The F byte as a program sees it: S Z 0 H 0 P/V N C (bits 5 and 3 always 0).
uint8_t z80PackFlags(const Z80State& s);
// Sets the six flag bytes from an F byte; bits 5 and 3 are ignored.
void z80UnpackFlags(Z80State& s, uint8_t f);
// The check run on a restored register record: false when it cannot be a
// state of this core (the load is then refused); flags are brought to 0 or 1.
bool z80CheckRestored(Z80State& s);

class Z80 {
public:
    // Input lines (anything else is ignored).
    static constexpr int32_t kIrqLine = 1;      // level; taken at once when IFF1 is set
    static constexpr int32_t kNmiLine = 2;      // latched on assertion
    static constexpr int32_t kSuspendLine = 3;  // the process-wide suspend flag
    // setVector selectors (anything else is ignored).
    static constexpr int32_t kIrqVector = 1;
    static constexpr int32_t kSecondVector = 102;
    static constexpr int32_t kSaveBlockSize = 64;

    // Allocates a zero-filled record, makes it current and builds the parity table.
    Z80();
    // Makes the record current and frees it.
    ~Z80();
    Z80(const Z80&) = delete;
    Z80& operator=(const Z80&) = delete;

    // 0: copies the callbacks and the context; changes nothing else. Null
    // memory entries read 0xFF and write nothing; a null portIn reads 0xFF
    // and a null portOut drops the byte.
    void init(void* context, const Z80Callbacks* callbacks);
    // 1: power-on register values; leaves the halt state.
    void reset();
    // 2: runs whole instructions until the budget is used; returns the cycles used.
    int32_t execute(int32_t cycles);
    // 3: state 0 clears the line, any other value asserts it.
    void setInputLine(int32_t line, int32_t state);
    // Opcode and operand fetches (the bytes at the PC) in the whole 256-byte
    // pages of [base, base + size) read memory[0, size) directly instead of
    // the fetchOpcode and read callbacks; data reads and fetches elsewhere
    // still use the callbacks. Both callbacks must read the same bytes there,
    // with no side effects (program ROM, RAM). Other pages keep their
    // mapping; a range that is not whole pages inside the 16-bit space, or a
    // null memory, is refused (false) and changes nothing. Not part of the
    // saved state; init() and reset() drop every page.
    bool setFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory);
    void clearFetchRegions();
    // Data reads (setReadRegion) or data writes (setWriteRegion) in the whole
    // pages of [base, base + size) read or store memory[0, size) directly
    // instead of the read or write callback, for plain memory whose bus
    // access has no side effect (a RAM page mapped both ways, a ROM page for
    // reads only). Port accesses, the interrupt vector and accesses in other
    // pages keep the callbacks. The same range rules as setFetchRegion: a
    // refused range changes nothing. Not part of the saved state; init() and
    // reset() drop every page.
    bool setReadRegion(uint32_t base, uint32_t size, const uint8_t* memory);
    bool setWriteRegion(uint32_t base, uint32_t size, uint8_t* memory);
    void clearDataRegions();
    // 4: stores the low byte of value as the interrupt data byte (which 1)
    // or the second data byte (which 102).
    void setVector(int32_t which, int32_t value);

    // Write or read the 64-byte register block at *cursor and move the cursor
    // past it; both return 64 (a refused load returns 0 and leaves the
    // cursor).
    int32_t saveState(uint8_t** cursor);
    int32_t loadState(const uint8_t** cursor);
    // The same block through a bounded archive. load() checks the restored
    // registers and leaves the core unchanged (returning false) when the block
    // is short or invalid.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    // The register record, for tools and tests that inspect or seed registers.
    Z80State& state() { return *state_; }
    const Z80State& state() const { return *state_; }

private:
    Z80State* state_;
};

}  // namespace emu
