// Execution loop, interrupt lines, reset and the save block of the M6809.
#include "Emulator/cpu/m6809/M6809.h"

#include <cstring>

namespace emu {

using namespace m6809;

namespace {

inline void write8(M6809State& s, uint32_t address, uint8_t value) {
    s.write(s.context, static_cast<uint16_t>(address), value);
}

inline void pushByteS(M6809State& s, uint8_t value) {
    s.s = (s.s - 1) & 0xFFFF;
    write8(s, s.s, value);
}

inline void pushWordS(M6809State& s, uint32_t value) {
    pushByteS(s, static_cast<uint8_t>(value));
    pushByteS(s, static_cast<uint8_t>(value >> 8));
}

void takeFirq(M6809State& s) {
    if (s.waitState & kWaitCwai) {
        s.waitState &= static_cast<uint8_t>(~kWaitCwai);
        s.extraCycles += 7;
    } else {
        s.cc &= static_cast<uint8_t>(~kCcE);
        pushWordS(s, s.pc);
        pushByteS(s, s.cc);
        s.extraCycles += 10;
    }
    s.cc |= kCcF | kCcI;
    s.pc = m6809Read16(s, 0xFFF6);
    acknowledgeIrq(s.irqAcknowledge, s.context, kLineFirq);
}

void takeIrq(M6809State& s) {
    if (s.waitState & kWaitCwai) {
        s.waitState &= static_cast<uint8_t>(~kWaitCwai);
        s.extraCycles += 7;
    } else {
        s.cc |= kCcE;
        m6809PushAll(s);
        s.extraCycles += 19;
    }
    s.cc |= kCcI;
    s.pc = m6809Read16(s, 0xFFF8);
    acknowledgeIrq(s.irqAcknowledge, s.context, kLineIrq);
}

void setNmi(M6809State& s, int32_t state) {
    if (state == static_cast<int32_t>(s.nmiLine)) return;
    s.nmiLine = static_cast<uint8_t>(state);
    if (state == 0) return;
    // Before the program has loaded S the NMI is dropped, not kept.
    if (!(s.waitState & kNmiArmed)) return;
    s.waitState &= static_cast<uint8_t>(~kWaitSync);
    if (s.waitState & kWaitCwai) {
        s.waitState &= static_cast<uint8_t>(~kWaitCwai);
        s.extraCycles += 7;
    } else {
        s.cc |= kCcE;
        m6809PushAll(s);
        s.extraCycles += 19;
    }
    s.cc |= kCcF | kCcI;
    s.pc = m6809Read16(s, 0xFFFC);
}

}  // namespace

uint16_t m6809Read16(M6809State& s, uint32_t address) {
    const int hi = s.read(s.context, static_cast<uint16_t>(address)) & 0xFF;
    const int lo = s.read(s.context, static_cast<uint16_t>(address + 1)) & 0xFF;
    return static_cast<uint16_t>((hi << 8) | lo);
}

void m6809PushAll(M6809State& s) {
    pushWordS(s, s.pc);
    pushWordS(s, s.u);
    pushWordS(s, s.y);
    pushWordS(s, s.x);
    pushByteS(s, static_cast<uint8_t>(s.dp >> 8));
    pushByteS(s, static_cast<uint8_t>(s.d));
    pushByteS(s, static_cast<uint8_t>(s.d >> 8));
    pushByteS(s, s.cc);
}

void m6809CheckInterrupts(M6809State& s) {
    if (s.irqLine != 0 || s.firqLine != 0) {
        s.waitState &= static_cast<uint8_t>(~kWaitSync);
        if (s.firqLine != 0 && !(s.cc & kCcF)) {
            takeFirq(s);
            return;
        }
    }
    if (s.irqLine != 0 && !(s.cc & kCcI)) takeIrq(s);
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
    switch (line) {
        case kLineNmi:
            setNmi(s, state);
            break;
        case kLineIrq:
            s.irqLine = static_cast<uint8_t>(state);
            if (state != 0) m6809CheckInterrupts(s);
            break;
        case kLineFirq:
            s.firqLine = static_cast<uint8_t>(state);
            if (state != 0) m6809CheckInterrupts(s);
            break;
        default:
            break;
    }
}

M6809::M6809(int32_t clock) : CpuCore(clock) {}

void M6809::init(void* context, const CpuMemoryCallbacks* callbacks) {
    std::memset(&state_, 0, sizeof state_);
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
