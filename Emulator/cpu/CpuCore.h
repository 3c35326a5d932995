// The interface shared by the emulated processors and the memory-callback
// tables through which a core reaches its board.
//
// A core is a passive object: the board driver creates it, calls init once
// with its context pointer and callback table, resets it, and then runs it
// for cycle budgets, drives its input lines and saves or loads its registers
// at a cursor in the save-state stream. Every call comes from the emulator
// thread; no core takes a lock, starts a thread or allocates after init.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>

#include "Emulator/state/StateCursor.h"

namespace emu {

// --- Callback shapes ---------------------------------------------------------
// The 8-bit cores decode only 16 address bits. Declaring the address as
// uint16_t makes the second byte of a word access at 0xFFFF arrive as 0x0000,
// so a callback indexing a 64 KiB array can never run past it.
using Read8Fn = int (*)(void* context, uint16_t address);
using Write8Fn = void (*)(void* context, uint16_t address, int value);
using PortReadFn = int (*)(void* context, uint16_t port);
using PortWriteFn = void (*)(void* context, uint16_t port, int value);
using IrqAcknowledgeFn = int (*)(void* context, int line);

// The M68000 passes 32-bit addresses; masking is the core's business.
using M68kRead8Fn = uint32_t (*)(void* context, uint32_t address);
using M68kRead16Fn = uint32_t (*)(void* context, uint32_t address);
using M68kRead32Fn = uint32_t (*)(void* context, uint32_t address);
using M68kWrite8Fn = void (*)(void* context, uint32_t address, uint32_t value);
using M68kWrite16Fn = void (*)(void* context, uint32_t address, uint32_t value);
using M68kWrite32Fn = void (*)(void* context, uint32_t address, uint32_t value);

// HD6309 and M6809: five entries in table order.
struct Mc6809Callbacks {
    Read8Fn read = nullptr;
    Read8Fn fetchOpcode = nullptr;
    Read8Fn fetchOperand = nullptr;
    Write8Fn write = nullptr;
    IrqAcknowledgeFn irqAcknowledge = nullptr;  // may be null: skipped
};

// HD63701: seven entries in table order.
struct HD63701Callbacks {
    Read8Fn read = nullptr;
    Read8Fn fetchOpcode = nullptr;
    Read8Fn fetchOperand = nullptr;
    Write8Fn write = nullptr;
    PortReadFn portRead = nullptr;              // may be null
    PortWriteFn portWrite = nullptr;            // may be null
    IrqAcknowledgeFn irqAcknowledge = nullptr;  // may be null: skipped
};

// M68000: six sized accesses (opcode fetches included).
struct M68000Callbacks {
    M68kRead8Fn read8 = nullptr;
    M68kWrite8Fn write8 = nullptr;
    M68kRead16Fn read16 = nullptr;
    M68kWrite16Fn write16 = nullptr;
    M68kRead32Fn read32 = nullptr;
    M68kWrite32Fn write32 = nullptr;

    bool operator==(const M68000Callbacks&) const = default;
};

// Z80: its own five entries, in its own order.
struct Z80Callbacks {
    Read8Fn fetchOpcode = nullptr;
    Read8Fn read = nullptr;
    Write8Fn write = nullptr;
    PortReadFn portIn = nullptr;    // may be null (the boards pass none)
    PortWriteFn portOut = nullptr;  // may be null
};

// The table handed to CpuCore::init: one shape for each core family. A core
// handed the shape of another family keeps its open-bus defaults.
using CpuMemoryCallbacks = std::variant<Mc6809Callbacks, HD63701Callbacks, M68000Callbacks>;

// --- Open-bus defaults ---------------------------------------------------------
// A core fills its table with these before copying the caller's entries, so a
// null memory entry reads 0xFF and writes nothing instead of calling through
// a null pointer. Acknowledge and port entries are tested and skipped instead.
inline int openBusRead(void*, uint16_t) {
    return 0xFF;
}
inline void openBusWrite(void*, uint16_t, int) {}
inline uint32_t openBusRead68k(void*, uint32_t) {
    return 0xFFFFFFFFu;
}
inline void openBusWrite68k(void*, uint32_t, uint32_t) {}

// Returns the table with every null memory entry replaced by its open-bus
// default. Port and acknowledge entries stay null: the cores test and skip them.
Mc6809Callbacks withOpenBus(const Mc6809Callbacks& table);
HD63701Callbacks withOpenBus(const HD63701Callbacks& table);
M68000Callbacks withOpenBus(const M68000Callbacks& table);
Z80Callbacks withOpenBus(const Z80Callbacks& table);

// Calls the acknowledge entry if there is one.
inline void acknowledgeIrq(IrqAcknowledgeFn fn, void* context, int line) {
    if (fn != nullptr) fn(context, line);
}

// --- Direct program pages of the 8-bit cores ------------------------------------
// The HD6309, HD63701, M6809 and Z80 read the bytes of their instruction
// stream (opcodes and operands) in a mapped 256-byte page straight from the
// memory that the board gives for it, instead of calling its fetch entries.
// A board maps program ROM and RAM pages whose bytes every fetch entry reads
// the same, with no side effects; a RAM page's memory is the array that the
// write entry stores into, so what the program writes is fetched at once.
// Everything else (I/O, banked windows the board switches, pages shared with
// registers) stays on the callbacks. The pages are not saved state: init()
// and reset() drop them, and the board maps them again.
//
// The longest run of mapped pages that lie one after the other in one memory
// (the program ROM, as a rule) is also kept as a span: a fetch there is one
// comparison and one load, with no page-table load between the address and
// its byte, which matters where the next address depends on the byte (every
// branch).
struct FetchPages {
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kPageCount = 256;

    // Maps the pages of [base, base + size) to memory[0, size): base and size
    // must be multiples of the page size, size non-zero, the range inside the
    // 16-bit address space and memory non-null; otherwise false and nothing
    // changes. Other pages keep what they had.
    bool map(uint32_t base, uint32_t size, const uint8_t* memory);
    // Drops every page: all fetches go through the callbacks.
    void clear();
    // The mapped byte at address, or null when its page is not mapped.
    const uint8_t* find(uint16_t address) const {
        const uint8_t* p = page[address >> 8];
        return p != nullptr ? p + (address & 0xFF) : nullptr;
    }

    // Plain members (no initializers), so that the state records holding
    // them stay trivial: they are value-initialised or zero-filled by init().
    // The span: spanSize bytes from spanBase read spanMemory (0: none).
    const uint8_t* spanMemory;
    uint32_t spanBase;
    uint32_t spanSize;
    const uint8_t* page[kPageCount];
};

// Points the pages of [base, base + size) in a table of the 16-bit space's
// pages at memory[0, size), under the range rules of FetchPages::map; false,
// and nothing changed, for a range they refuse or a null memory.
template <class Byte>
bool mapWholePages(Byte* (&pages)[FetchPages::kPageCount], uint32_t base, uint32_t size,
                   Byte* memory) {
    constexpr uint32_t kPageSize = FetchPages::kPageSize;
    if (memory == nullptr || size == 0 || base % kPageSize != 0 || size % kPageSize != 0 ||
        base >= 0x10000 || size > 0x10000 - base) {
        return false;
    }
    for (uint32_t p = 0; p < size / kPageSize; ++p)
        pages[base / kPageSize + p] = memory + p * kPageSize;
    return true;
}

// A byte of the instruction stream: from the span or its mapped page, else
// through `fetch`.
[[gnu::always_inline]] inline uint8_t fetchProgramByte(const FetchPages& pages, Read8Fn fetch,
                                                       void* context, uint16_t address) {
    const uint32_t offset = static_cast<uint32_t>(address) - pages.spanBase;
    if (offset < pages.spanSize) return pages.spanMemory[offset];
    const uint8_t* p = pages.page[address >> 8];
    return p != nullptr ? p[address & 0xFF] : static_cast<uint8_t>(fetch(context, address));
}

// --- The seven-operation interface -------------------------------------------
class CpuCore {
public:
    explicit CpuCore(int32_t clock) : clock_(clock) {}
    CpuCore(const CpuCore&) = delete;
    CpuCore& operator=(const CpuCore&) = delete;

    // Slot 0: store the context and copy the callback table.
    virtual void init(void* context, const CpuMemoryCallbacks* callbacks) = 0;
    // Slot 1: run whole instructions until the budget is used up (the last
    // one may overrun; the overrun is not carried over). The M68000 returns
    // the cycles used; the other cores return 0.
    virtual int32_t execute(int32_t cycles) = 0;
    // Slot 2: unused by every class and every caller.
    virtual void unused(int32_t) {}
    // Slot 3: power-on reset through the reset vector.
    virtual void reset() = 0;
    // Slot 4: state 0 clears the line, any other value asserts it; lines
    // outside the core's table are ignored.
    virtual void setInputLine(int32_t line, int32_t state) = 0;
    // Slot 5/6: write or read the CPU block at *cursor and advance the cursor
    // past it (padding included). The 8-bit cores return the block length,
    // the M68000 returns 1 (true).
    virtual int32_t saveState(uint8_t** cursor) = 0;
    virtual int32_t loadState(const uint8_t** cursor) = 0;

    int32_t clock() const { return clock_; }

protected:
    // Not virtual: drivers destroy each core through its own class.
    ~CpuCore() = default;

private:
    int32_t clock_;
};

}  // namespace emu
