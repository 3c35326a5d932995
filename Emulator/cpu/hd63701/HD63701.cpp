// Execution loop, timer, interrupts, input lines, reset and the save block of
// the HD63701.
#include "Emulator/cpu/hd63701/HD63701.h"

#include <cstring>

namespace emu {

using namespace hd63701;

namespace {

// Interrupt trace hook: receives each interrupt's text; does nothing.
inline void trace(const char* /*text*/, void* /*context*/) {}

inline void push8(HD63701State& s, uint8_t value) {
    s.write(s.context, static_cast<uint16_t>(s.s), value);
    s.s = (s.s - 1) & 0xFFFF;
}

inline void recomputeTimerIrqFlags(HD63701State& s) {
    s.timerIrqFlags = static_cast<uint8_t>(s.tcsr & (s.tcsr << 3) & 0xE0);
}

}  // namespace

void hd63701UpdateTimerNext(HD63701State& s) {
    s.timerNext = (s.outputCompare - s.counter) < (s.overflowPoint - s.counter) ? s.outputCompare
                                                                                : s.overflowPoint;
}

void hd63701EnterInterrupt(HD63701State& s, uint16_t vector, const char* text) {
    trace(text, s.context);
    if (s.waitState & (kWaitWai | kWaitSleep)) {
        // WAI has already stacked the registers; a sleeping core stacks nothing.
        if (s.waitState & kWaitWai) s.remainingCycles -= 4;
        s.waitState &= static_cast<uint8_t>(~(kWaitWai | kWaitSleep));
    } else {
        push8(s, static_cast<uint8_t>(s.pc));
        push8(s, static_cast<uint8_t>(s.pc >> 8));
        push8(s, static_cast<uint8_t>(s.x));
        push8(s, static_cast<uint8_t>(s.x >> 8));
        push8(s, static_cast<uint8_t>(s.d >> 8));
        push8(s, static_cast<uint8_t>(s.d));
        push8(s, s.cc);
        s.remainingCycles -= 12;
    }
    s.cc |= kCcI;
    const int hi = s.read(s.context, vector) & 0xFF;
    const int lo = s.read(s.context, static_cast<uint16_t>(vector + 1)) & 0xFF;
    s.pc = static_cast<uint32_t>((hi << 8) | lo);
}

void hd63701CheckInterrupts(HD63701State& s) {
    if (s.nmiPending) {
        s.waitState &= static_cast<uint8_t>(~kWaitSleep);
        s.nmiPending = 0;
        hd63701EnterInterrupt(s, 0xFFFC, "M6800 '%s' take NMI\n");
        return;
    }
    if (s.irqLines[0] != 0) {
        s.waitState &= static_cast<uint8_t>(~kWaitSleep);
        if (s.cc & kCcI) return;
        hd63701EnterInterrupt(s, 0xFFF8, "M6800 '%s' take IRQ1\n");
        acknowledgeIrq(s.irqAcknowledge, s.context, kLineIrq1);
        return;
    }
    if (s.cc & kCcI) return;
    if ((s.tcsr & (kIcf | kEici)) == (kIcf | kEici)) {
        hd63701EnterInterrupt(s, 0xFFF6, "M6800 '%s' take ICI\n");
        acknowledgeIrq(s.irqAcknowledge, s.context, kLineInputCapture);
    } else if ((s.tcsr & (kOcf | kEoci)) == (kOcf | kEoci)) {
        hd63701EnterInterrupt(s, 0xFFF4, "M6800 '%s' take OCI\n");
    } else if ((s.tcsr & (kTof | kEtoi)) == (kTof | kEtoi)) {
        hd63701EnterInterrupt(s, 0xFFF2, "M6800 '%s' take TOI\n");
    } else if ((s.trcsr & 0x90) == 0x90 || (s.trcsr & 0x50) == 0x50 || (s.trcsr & 0x24) == 0x24) {
        hd63701EnterInterrupt(s, 0xFFF0, "M6800 '%s' take SCI\n");
    }
}

void hd63701TimerEvent(HD63701State& s) {
    if (s.counter >= s.outputCompare) {
        s.tcsr |= kOcf;
        s.outputCompare += 0x10000;
        s.pendingTcsr |= kOcf;
        recomputeTimerIrqFlags(s);
        if (s.tcsr & kEoci) {
            s.waitState &= static_cast<uint8_t>(~kWaitSleep);
            if (!(s.cc & kCcI)) hd63701EnterInterrupt(s, 0xFFF4, "M6800 '%s' take OCI\n");
        }
    }
    if (s.counter >= s.overflowPoint) {
        s.tcsr |= kTof;
        s.overflowPoint += 0x10000;
        s.pendingTcsr |= kTof;
        recomputeTimerIrqFlags(s);
        if (s.tcsr & kEtoi) {
            s.waitState &= static_cast<uint8_t>(~kWaitSleep);
            if (!(s.cc & kCcI)) hd63701EnterInterrupt(s, 0xFFF2, "M6800 '%s' take TOI\n");
        }
    }
    hd63701UpdateTimerNext(s);
}

void hd63701SpendWaitCycles(HD63701State& s) {
    int32_t n = static_cast<int32_t>(s.timerNext - s.counter);
    if (n > s.remainingCycles) n = s.remainingCycles;
    if (n <= 0) return;
    s.remainingCycles -= n;
    s.counter += static_cast<uint32_t>(n);
    if (s.counter >= s.timerNext) hd63701TimerEvent(s);
}

namespace {

// One step of the execution loop while waiting or sleeping. Always makes
// progress while budget is left: a loaded block may hold thresholds behind
// the counter (an overdue event is run at once) or so far away that they
// cannot be reached (the rest of the budget is spent).
void waitStep(HD63701State& s) {
    if (s.remainingCycles <= 0) return;
    int32_t n = static_cast<int32_t>(s.timerNext - s.counter);
    if (n > s.remainingCycles) n = s.remainingCycles;
    if (n <= 0) {
        if (s.counter >= s.timerNext) {
            hd63701TimerEvent(s);
            return;
        }
        n = s.remainingCycles;
    }
    s.remainingCycles -= n;
    s.counter += static_cast<uint32_t>(n);
    if (s.counter >= s.timerNext) hd63701TimerEvent(s);
}

}  // namespace

HD63701::HD63701(int32_t clock) : CpuCore(clock) {}

void HD63701::init(void* context, const CpuMemoryCallbacks* callbacks) {
    std::memset(static_cast<void*>(&state_), 0, sizeof state_);
    HD63701Callbacks table{};
    if (callbacks != nullptr) {
        if (const auto* t = std::get_if<HD63701Callbacks>(callbacks)) table = *t;
    }
    table = withOpenBus(table);
    state_.read = table.read;
    state_.fetchOpcode = table.fetchOpcode;
    state_.fetchOperand = table.fetchOperand;
    state_.write = table.write;
    state_.portRead = table.portRead;
    state_.portWrite = table.portWrite;
    state_.irqAcknowledge = table.irqAcknowledge;
    state_.eClock = clock() / 4;
    state_.context = context;
}

int32_t HD63701::execute(int32_t cycles) {
    HD63701State& s = state_;
    s.remainingCycles = cycles;
    hd63701CheckInterrupts(s);

    // Fold the counter's wraps out of the counter and both thresholds.
    const uint32_t h = s.counter >> 16;
    s.outputCompare = ((((s.outputCompare >> 16) - h) & 0xFFFF) << 16) | (s.outputCompare & 0xFFFF);
    s.overflowPoint = ((((s.overflowPoint >> 16) - h) & 0xFFFF) << 16) | (s.overflowPoint & 0xFFFF);
    s.counter &= 0xFFFF;
    hd63701UpdateTimerNext(s);

    do {
        if (s.waitState & (kWaitWai | kWaitSleep)) {
            waitStep(s);
        } else {
            hd63701Step(s);
        }
    } while (s.remainingCycles > 0);
    return 0;
}

void HD63701::reset() {
    HD63701State& s = state_;
    s.cc = 0xD0;
    const int hi = s.read(s.context, 0xFFFE) & 0xFF;
    const int lo = s.read(s.context, 0xFFFF) & 0xFF;
    s.pc = static_cast<uint32_t>((hi << 8) | lo);
    s.waitState = 0;
    s.nmiLine = 0;
    s.nmiPending = 0;
    s.irqLines[0] = 0;
    s.sc1Line = 0;
    s.irqLines[1] = 0;
    s.ramControl |= 0x40;
    s.spareByte = 0;
    s.portDdr[0] = s.portDdr[1] = s.portDdr[2] = 0;
    s.p3csr = 0;
    s.tcsr = 0;
    s.pendingTcsr = 0;
    s.timerIrqFlags = 0;
    s.spareWord = 0;
    s.spareWords[7] = 0;
    s.port3Latched = 0;
    s.counter = 0;
    s.outputCompare = 0xFFFF;
    s.overflowPoint = 0xFFFF;
    s.trcsr = 0x20;
    for (int i = 0; i < 6; ++i) s.spareWords[i] = 0;
    s.spareWords[6] = 1;
    s.fetchPages.clear();
}

void HD63701::setInputLine(int32_t line, int32_t state) {
    HD63701State& s = state_;
    const uint8_t low = static_cast<uint8_t>(state);
    switch (line) {
        case kLineIrq1:
            s.irqLines[0] = low;
            break;
        case kLineInputCapture: {
            if (low == s.irqLines[1]) break;
            s.irqLines[1] = low;
            const bool risingSelected = (s.tcsr & kIedg) != 0;
            if ((low != 0) == risingSelected) {
                s.inputCapture = static_cast<uint16_t>(s.counter);
                s.tcsr |= kIcf;
                s.pendingTcsr |= kIcf;
                s.timerIrqFlags = static_cast<uint8_t>(s.tcsr & (s.tcsr << 3) & 0xE0);
            }
            break;
        }
        case kLineSc1:
            if (s.port3Latched == 0 && (s.p3csr & 0x08) && s.sc1Line == 0 && state != 0) {
                // Without a port-read entry the port is not read and its
                // data register keeps its value; the strobe still latches.
                if (s.portRead != nullptr) {
                    const uint8_t v = static_cast<uint8_t>(s.portRead(s.context, kPort3));
                    s.portData[2] =
                        static_cast<uint8_t>((v & ~s.portDdr[2]) | (s.portData[2] & s.portDdr[2]));
                }
                s.p3csr |= 0x80;
                s.port3Latched = 1;
            }
            s.sc1Line = state;
            break;
        case kLineNmi:
            if (s.nmiLine == 0 && state != 0) s.nmiPending = 1;
            s.nmiLine = low;
            break;
        default:
            break;
    }
}

namespace {

// The save block, one field list for both directions. The next timer event
// is written for the layout's sake; on load it is recomputed from the two
// thresholds.
void describeBlock(StateArchive& ar, HD63701State& s) {
    ar.field(s.pc);
    ar.field(s.ppc);
    ar.field(s.d);
    ar.field(s.s);
    ar.field(s.x);
    ar.field(s.counter);
    ar.field(s.outputCompare);
    ar.field(s.overflowPoint);
    ar.field(s.effectiveAddress);
    ar.field(s.timerNext);  // on load, recomputed by the check
    ar.field(s.sc1Line);
    ar.field(s.spareWord);
    ar.field(s.port3Latched);
    ar.field(s.eClock);
    ar.field(s.spareWords);
    ar.field(s.remainingCycles);
    ar.field(s.spareWord2);
    ar.field(s.inputCapture);
    ar.field(s.cc);
    ar.field(s.waitState);
    ar.field(s.nmiLine);
    ar.field(s.irqLines);
    ar.field(s.nmiPending);
    ar.field(s.spareByte);
    ar.field(s.portDdr);
    ar.field(s.portData);
    ar.field(s.p3csr);
    ar.field(s.tcsr);
    ar.field(s.pendingTcsr);
    ar.field(s.timerIrqFlags);
    ar.field(s.ramControl);
    ar.field(s.trcsr);
    ar.field(s.serialBytes);
}

}  // namespace

bool hd63701CheckRestored(HD63701State& s) {
    // The next timer event is recomputed from the two thresholds. The
    // execution loop copes with thresholds at any distance from the counter
    // and no other field indexes anything, so every other field is accepted.
    hd63701UpdateTimerNext(s);
    return true;
}

bool HD63701::save(StateArchive& ar) {
    return saveBlock(ar, state_, describeBlock);
}

bool HD63701::load(StateArchive& ar) {
    return loadCheckedBlock(ar, state_, describeBlock, hd63701CheckRestored);
}

int32_t HD63701::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { save(ar); });
}

int32_t HD63701::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kSaveBlockSize, [this](StateArchive& ar) { return load(ar); });
}

}  // namespace emu
