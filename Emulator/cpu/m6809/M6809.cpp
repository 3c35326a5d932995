// Execution loop, interrupt lines, reset and the save block of the M6809.
#include "Emulator/cpu/m6809/M6809.h"

#include <cstring>

#include "Emulator/cpu/mc68xx/Mc68xxInterrupts.h"

namespace emu {

using namespace m6809;

namespace {

// What the M6809's interrupt entry stacks and costs (the family's entry
// logic is shared with the HD6309).
struct InterruptPolicy {
    static void pushAll(M6809State& s) { m6809PushAll(s); }
    static int32_t pushAllCycles(const M6809State&) { return 19; }
    static bool firqStacksAll(const M6809State&) { return false; }
};

}  // namespace

uint16_t m6809Read16(M6809State& s, uint32_t address) {
    return mc68xx::rd16(s, address);
}

void m6809PushAll(M6809State& s) {
    using mc68xx::push16;
    using mc68xx::push8;
    push16(s, s.s, s.pc);
    push16(s, s.s, s.u);
    push16(s, s.s, s.y);
    push16(s, s.s, s.x);
    push8(s, s.s, s.dp >> 8);
    push8(s, s.s, s.d);
    push8(s, s.s, s.d >> 8);
    push8(s, s.s, s.cc);
}

void m6809CheckInterrupts(M6809State& s) {
    mc68xx::checkInterrupts<InterruptPolicy>(s);
}

void m6809Run(M6809State& s) {
    s.remainingCycles -= s.extraCycles;
    s.extraCycles = 0;
    m6809CheckInterrupts(s);
    if (s.waitState & (kWaitCwai | kWaitSync)) {
        s.remainingCycles = 0;
        return;
    }
    s.freeInstructions = 0;
    do {
        m6809Step(s);
    } while (s.remainingCycles > 0);
    s.remainingCycles -= s.extraCycles;
    s.extraCycles = 0;
}

void m6809SetLine(M6809State& s, int32_t line, int32_t state) {
    mc68xx::setLine<InterruptPolicy>(s, line, state);
}

M6809::M6809(int32_t clock) : CpuCore(clock) {}

void M6809::init(void* context, const CpuMemoryCallbacks* callbacks) {
    std::memset(static_cast<void*>(&state_), 0, sizeof state_);
    Mc6809Callbacks table{};
    if (callbacks != nullptr) {
        if (const auto* t = std::get_if<Mc6809Callbacks>(callbacks)) table = *t;
    }
    table = withOpenBus(table);
    state_.read = table.read;
    state_.fetchOpcode = table.fetchOpcode;
    state_.fetchOperand = table.fetchOperand;
    state_.write = table.write;
    state_.irqAcknowledge = table.irqAcknowledge;
    state_.remainingCycles = 0;
    state_.extraCycles = 0;
    state_.context = context;
}

int32_t M6809::execute(int32_t cycles) {
    state_.remainingCycles = cycles;
    m6809Run(state_);
    return 0;
}

void M6809::reset() {
    M6809State& s = state_;
    s.waitState = 0;
    s.nmiLine = 0;
    s.irqLine = 0;
    s.firqLine = 0;
    s.dp = 0;
    s.cc |= kCcF | kCcI;
    s.pc = m6809Read16(s, 0xFFFE);
    s.fetchPages.clear();
}

void M6809::setInputLine(int32_t line, int32_t state) {
    m6809SetLine(state_, line, state);
}

namespace {

// The save block, one field list for both directions.
void describeBlock(StateArchive& ar, M6809State& s) {
    ar.field(s.pc);
    ar.field(s.ppc);
    ar.field(s.d);
    ar.field(s.dp);
    ar.field(s.u);
    ar.field(s.s);
    ar.field(s.x);
    ar.field(s.y);
    ar.field(s.effectiveAddress);
    ar.field(s.extraCycles);
    ar.field(s.remainingCycles);
    ar.field(s.spareWord);
    ar.field(s.cc);
    ar.field(s.opcode);
    ar.field(s.irqLine);
    ar.field(s.firqLine);
    ar.field(s.waitState);
    ar.field(s.nmiLine);
}

}  // namespace

bool m6809CheckRestored(M6809State& s) {
    // The pending interrupt cycles come off the next budget: only the small
    // non-negative counts that taking interrupts leaves are accepted.
    if (s.extraCycles < 0 || s.extraCycles > kMaxPendingCycles) return false;
    // Everything else is a register value (addresses pass through 16-bit
    // callbacks) or a flag, and the counter is set by execute before use.
    return s.extraCycles >= 0;
}

bool M6809::save(StateArchive& ar) {
    return saveBlock(ar, state_, describeBlock);
}

bool M6809::load(StateArchive& ar) {
    return loadCheckedBlock(ar, state_, describeBlock, m6809CheckRestored);
}

int32_t M6809::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t M6809::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
