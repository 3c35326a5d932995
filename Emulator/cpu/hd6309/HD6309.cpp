// HD6309 core: the CpuCore operations, the execution loop, interrupt service,
// the trap, reset and the 60-byte save block.
#include "Emulator/cpu/hd6309/HD6309.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <variant>

#include "Emulator/cpu/hd6309/HD6309Internal.h"
#include "Emulator/cpu/mc68xx/Mc68xxInterrupts.h"

namespace emu {

using namespace hd6309;

static_assert(std::is_standard_layout_v<HD6309State>);
static_assert(std::endian::native == std::endian::little,
              "bitRegisters points at the bytes of d: A is byte 1, B byte 0");

// --- Helpers used by the handlers ------------------------------------------------

uint16_t hd6309Read16(HD6309State& s, uint32_t address) {
    return rd16(s, address);
}

void hd6309PushAll(HD6309State& s) {
    push16(s, s.s, s.pc);
    push16(s, s.s, s.u);
    push16(s, s.s, s.y);
    push16(s, s.s, s.x);
    push8(s, s.s, s.dp >> 8);
    if (s.md & kMdNative) {
        push8(s, s.s, regF(s));
        push8(s, s.s, regE(s));
    }
    push8(s, s.s, regB(s));
    push8(s, s.s, regA(s));
    push8(s, s.s, s.cc);
}

void hd6309Trap(HD6309State& s) {
    s.cc |= kCcE;
    hd6309PushAll(s);
    if (s.md & kMdNative) s.remainingCycles -= 2;
    s.pc = rd16(s, 0xFFF0);
}

void hd6309IllegalOpcode(HD6309State& s) {
    s.md |= kMdIllegal;
    hd6309Trap(s);
}

void hd6309SelectCycleTables(HD6309State& s) {
    if (s.md & kMdNative) {
        s.cycleTables[0] = kHD6309Page0Native;
        s.cycleTables[1] = kHD6309Page10Native;
        s.cycleTables[2] = kHD6309Page11Native;
        s.cycleTables[3] = kHD6309IndexNative;
    } else {
        s.cycleTables[0] = kHD6309Page0Emulation;
        s.cycleTables[1] = kHD6309Page10Emulation;
        s.cycleTables[2] = kHD6309Page11Emulation;
        s.cycleTables[3] = kHD6309IndexEmulation;
    }
}

// --- Interrupts ---------------------------------------------------------------------
// The family's entry logic, with what the HD6309 stacks: E and F as well in
// native mode, and everything on FIRQ in FIRQ mode.

namespace {

struct InterruptPolicy {
    static void pushAll(HD6309State& s) { hd6309PushAll(s); }
    static int32_t pushAllCycles(const HD6309State& s) { return (s.md & kMdNative) ? 21 : 19; }
    static bool firqStacksAll(const HD6309State& s) { return (s.md & kMdFirqMode) != 0; }
};

}  // namespace

void hd6309CheckInterrupts(HD6309State& s) {
    mc68xx::checkInterrupts<InterruptPolicy>(s);
}

void hd6309SetLine(HD6309State& s, int32_t line, int32_t state) {
    mc68xx::setLine<InterruptPolicy>(s, line, state);
}

// --- Execution ------------------------------------------------------------------------

void hd6309Run(HD6309State& s) {
    s.remainingCycles -= s.extraCycles;
    s.extraCycles = 0;
    hd6309CheckInterrupts(s);
    if (s.waitState & (kWaitCwai | kWaitSync)) {
        s.remainingCycles = 0;
        return;
    }
    hd6309RunInstructions(s);
    s.remainingCycles -= s.extraCycles;
    s.extraCycles = 0;
}

void hd6309Page10(HD6309State& s) {
    const uint8_t op = mc68xx::opcodeByte(s, s.pc);
    s.pc = (s.pc + 1) & 0xFFFF;
    kHD6309Page10[op](s);
    s.remainingCycles -= s.cycleTables[1][op];
}

void hd6309Page11(HD6309State& s) {
    const uint8_t op = mc68xx::opcodeByte(s, s.pc);
    s.pc = (s.pc + 1) & 0xFFFF;
    kHD6309Page11[op](s);
    s.remainingCycles -= s.cycleTables[2][op];
}

// --- CpuCore ------------------------------------------------------------------------------

void HD6309::init(void* context, const CpuMemoryCallbacks* callbacks) {
    std::memset(static_cast<void*>(&state_), 0, sizeof state_);
    Mc6809Callbacks table;
    if (callbacks != nullptr) {
        if (const auto* t = std::get_if<Mc6809Callbacks>(callbacks)) table = *t;
    }
    table = withOpenBus(table);
    state_.read = table.read;
    state_.fetchOpcode = table.fetchOpcode;
    state_.fetchOperand = table.fetchOperand;
    state_.write = table.write;
    state_.irqAcknowledge = table.irqAcknowledge;
    state_.context = context;
    uint8_t* dBytes = reinterpret_cast<uint8_t*>(&state_.d);
    state_.bitRegisters[0] = &state_.cc;
    state_.bitRegisters[1] = dBytes + 1;  // A
    state_.bitRegisters[2] = dBytes;      // B
    state_.bitRegisters[3] = &state_.bitScratch;
    // Until the first reset the core runs on the emulation-mode tables, so a
    // call out of order cannot reach a null table.
    hd6309SelectCycleTables(state_);
}

int32_t HD6309::execute(int32_t cycles) {
    state_.remainingCycles = cycles;
    hd6309Run(state_);
    return 0;
}

void HD6309::reset() {
    HD6309State& s = state_;
    s.waitState = 0;
    s.nmiLine = 0;
    s.irqLine = 0;
    s.firqLine = 0;
    s.dp = 0;
    s.cc |= kCcI | kCcF;
    s.md = 0;
    s.pc = rd16(s, 0xFFFE);
    hd6309SelectCycleTables(s);
    s.fetchPages.clear();
}

void HD6309::setInputLine(int32_t line, int32_t state) {
    hd6309SetLine(state_, line, state);
}

namespace {

// The save block, one field list for both directions.
void describeBlock(StateArchive& ar, HD6309State& s) {
    ar.field(s.pc);
    ar.field(s.ppc);
    ar.field(s.d);
    ar.field(s.w);
    ar.field(s.dp);
    ar.field(s.u);
    ar.field(s.s);
    ar.field(s.x);
    ar.field(s.y);
    ar.field(s.v);
    ar.field(s.effectiveAddress);
    ar.field(s.extraCycles);
    ar.field(s.remainingCycles);
    ar.field(s.cc);
    ar.field(s.md);
    ar.field(s.opcode);
    ar.field(s.irqLine);
    ar.field(s.firqLine);
    ar.field(s.waitState);
    ar.field(s.nmiLine);
    ar.field(s.bitScratch);
}

}  // namespace

bool hd6309CheckRestored(HD6309State& s) {
    // The pending interrupt cycles come off the next budget: only the small
    // non-negative counts that taking interrupts leaves are accepted.
    if (s.extraCycles < 0 || s.extraCycles > kHD6309MaxPendingCycles) return false;
    // The cycle tables follow the mode register.
    hd6309SelectCycleTables(s);
    return true;
}

bool HD6309::save(StateArchive& ar) {
    return saveBlock(ar, state_, describeBlock);
}

bool HD6309::load(StateArchive& ar) {
    return loadCheckedBlock(ar, state_, describeBlock, hd6309CheckRestored);
}

int32_t HD6309::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t HD6309::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
