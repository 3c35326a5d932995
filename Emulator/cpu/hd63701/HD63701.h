// Hitachi HD63701 (HD6301 family) interpreter behind the CpuCore interface.
//
// The core keeps only the bytes of the on-chip peripherals that its timer
// and interrupt logic need; every memory access, the internal register
// area included, goes through the board's callbacks. The free-running
// counter advances by instruction cycles and timer events are scheduled
// through one "next event" value in the register record, so the loop costs a
// single comparison per instruction.
#pragma once

#include <cstdint>

#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/mc68xx/Mc68xxFlags.h"

namespace emu {

// The register record; the board reads `pc` between execute calls. 16-bit
// registers live in 32-bit words whose upper half stays 0.
struct HD63701State {
    uint32_t ppc;  // address of the instruction being executed
    uint32_t pc;
    uint32_t s;
    uint32_t x;
    uint32_t d;  // A in bits 8-15, B in bits 0-7
    uint8_t cc;
    uint8_t waitState;  // 0x08 after WAI, 0x10 after SLP
    uint8_t nmiLine;
    uint8_t nmiPending;
    uint8_t irqLines[3];  // [0] IRQ1, [1] input-capture pin, [2] unused
    uint8_t spareByte;
    int32_t sc1Line;
    IrqAcknowledgeFn irqAcknowledge;
    void* context;
    Read8Fn read;
    Read8Fn fetchOpcode;
    Read8Fn fetchOperand;
    Write8Fn write;
    PortReadFn portRead;    // may be null
    PortWriteFn portWrite;  // may be null; never called
    uint8_t portDdr[4];
    uint8_t portData[4];
    uint8_t p3csr;
    uint8_t tcsr;
    uint8_t pendingTcsr;
    uint8_t timerIrqFlags;
    uint8_t ramControl;
    uint32_t counter;        // low 16 bits: the chip's counter; high: wraps
    uint32_t outputCompare;  // counter value of the next output-compare event
    uint16_t inputCapture;
    uint32_t spareWord;
    uint32_t port3Latched;
    int32_t eClock;
    uint8_t trcsr;
    uint8_t serialBytes[5];
    int32_t spareWords[8];
    int32_t remainingCycles;
    uint32_t spareWord2;
    uint32_t overflowPoint;  // counter value of the next overflow event
    uint32_t effectiveAddress;
    // Counter value of the nearer timer event (output compare or overflow).
    // Kept in the record, not shared by the objects, so that checking a block
    // on a scratch core cannot move the running core's schedule.
    uint32_t timerNext;
    FetchPages fetchPages;  // direct program pages (not saved)
};

namespace hd63701 {
inline constexpr uint8_t kCcI = 0x10;
using mc68xx::kCcC;  // H, N, Z, V, C: the family's
using mc68xx::kCcH;
using mc68xx::kCcN;
using mc68xx::kCcV;
using mc68xx::kCcZ;
inline constexpr uint8_t kWaitWai = 0x08, kWaitSleep = 0x10;
// tcsr bits.
inline constexpr uint8_t kIcf = 0x80, kOcf = 0x40, kTof = 0x20, kEici = 0x10, kEoci = 0x08,
                         kEtoi = 0x04, kIedg = 0x02;
inline constexpr int32_t kLineIrq1 = 0, kLineInputCapture = 1, kLineSc1 = 2, kLineNmi = 3;
inline constexpr uint16_t kPort3 = 0x102;
inline constexpr int32_t kSaveBlockSize = 128;
}  // namespace hd63701

// Routines the opcode handlers share with the execution loop.
void hd63701EnterInterrupt(HD63701State& s, uint16_t vector, const char* text);
void hd63701CheckInterrupts(HD63701State& s);
void hd63701TimerEvent(HD63701State& s);
void hd63701UpdateTimerNext(HD63701State& s);
// Spends cycles of a wait or sleep up to the next timer event (at most the
// remaining budget) and runs the event when it is reached.
void hd63701SpendWaitCycles(HD63701State& s);
// Fetches, runs and charges one instruction, then runs a due timer event.
void hd63701Step(HD63701State& s);
// The check run on a restored register record (recomputes derived values).
bool hd63701CheckRestored(HD63701State& s);

extern const uint8_t hd63701CycleTable[256];

class HD63701 final : public CpuCore {
public:
    static constexpr int32_t kDefaultClock = 6000000;

    explicit HD63701(int32_t clock = kDefaultClock);
    ~HD63701() = default;

    void init(void* context, const CpuMemoryCallbacks* callbacks) override;
    int32_t execute(int32_t cycles) override;
    void reset() override;
    void setInputLine(int32_t line, int32_t state) override;
    int32_t saveState(uint8_t** cursor) override;
    int32_t loadState(const uint8_t** cursor) override;
    // The same block through a bounded archive. load() leaves the core
    // unchanged (returning false) when the block is short or invalid.
    bool save(StateArchive& ar);
    bool load(StateArchive& ar);

    // Direct program pages, as HD6309::setFetchRegion.
    bool setFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
        return state_.fetchPages.map(base, size, memory);
    }
    void clearFetchRegions() { state_.fetchPages.clear(); }

    // The program counter, read by the board between execute calls.
    uint16_t pc() const { return static_cast<uint16_t>(state_.pc); }
    HD63701State& state() { return state_; }
    const HD63701State& state() const { return state_; }

private:
    HD63701State state_{};
};

}  // namespace emu
