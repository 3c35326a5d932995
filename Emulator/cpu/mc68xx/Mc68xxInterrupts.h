// Interrupt entry and the input lines of the 6809 family (M6809, and the
// HD6309 in both modes): NMI on the change to asserted once S has been
// loaded, IRQ and FIRQ by level, CWAI's already-stacked registers, SYNC.
//
// A core describes what differs with a policy struct:
//   static void pushAll(S&);                  // the whole register set on S
//   static int32_t pushAllCycles(const S&);   // what that entry costs
//   static bool firqStacksAll(const S&);      // FIRQ stacks everything (HD6309 FIRQ mode)
// Cycles of interrupts taken here accumulate in extraCycles and come off the
// next budget.
#pragma once

#include <cstdint>

#include "Emulator/cpu/CpuCore.h"
#include "Emulator/cpu/mc68xx/Mc68xxOps.h"

namespace emu::mc68xx {

// CC bits of the 6809s' interrupt masks and entire flag.
inline constexpr uint8_t kCcE = 0x80, kCcF = 0x40, kCcI = 0x10;
// waitState bits (the values the save blocks hold).
inline constexpr uint8_t kWaitCwai = 0x08, kWaitSync = 0x10, kWaitNmiArmed = 0x20;
// Input lines.
inline constexpr int32_t kLineNmi = 0, kLineIrq = 1, kLineFirq = 2;

template <typename Policy, typename S>
void stackForInterrupt(S& s) {
    if (s.waitState & kWaitCwai) {
        s.waitState &= static_cast<uint8_t>(~kWaitCwai);
        s.extraCycles += 7;
    } else {
        s.cc |= kCcE;
        Policy::pushAll(s);
        s.extraCycles += Policy::pushAllCycles(s);
    }
}

template <typename Policy, typename S>
void takeFirq(S& s) {
    if (!(s.waitState & kWaitCwai) && !Policy::firqStacksAll(s)) {
        s.cc &= static_cast<uint8_t>(~kCcE);
        push16(s, s.s, s.pc);
        push8(s, s.s, s.cc);
        s.extraCycles += 10;
    } else {
        stackForInterrupt<Policy>(s);
    }
    s.cc |= kCcF | kCcI;
    s.pc = rd16(s, 0xFFF6);
    acknowledgeIrq(s.irqAcknowledge, s.context, kLineFirq);
}

template <typename Policy, typename S>
void takeIrq(S& s) {
    stackForInterrupt<Policy>(s);
    s.cc |= kCcI;
    s.pc = rd16(s, 0xFFF8);
    acknowledgeIrq(s.irqAcknowledge, s.context, kLineIrq);
}

// Takes a pending FIRQ or IRQ that its mask allows (FIRQ first); any
// asserted line ends SYNC.
template <typename Policy, typename S>
void checkInterrupts(S& s) {
    if ((s.irqLine | s.firqLine) == 0) return;
    s.waitState &= static_cast<uint8_t>(~kWaitSync);
    if (s.firqLine != 0 && !(s.cc & kCcF)) {
        takeFirq<Policy>(s);
    } else if (s.irqLine != 0 && !(s.cc & kCcI)) {
        takeIrq<Policy>(s);
    }
}

template <typename Policy, typename S>
void setLine(S& s, int32_t line, int32_t state) {
    switch (line) {
        case kLineNmi:
            if (state == static_cast<int32_t>(s.nmiLine)) return;
            s.nmiLine = static_cast<uint8_t>(state);
            if (state == 0) return;
            // Before the program has loaded S the NMI is dropped, not kept.
            if (!(s.waitState & kWaitNmiArmed)) return;
            s.waitState &= static_cast<uint8_t>(~kWaitSync);
            stackForInterrupt<Policy>(s);
            s.cc |= kCcF | kCcI;
            s.pc = rd16(s, 0xFFFC);
            return;
        case kLineIrq:
            s.irqLine = static_cast<uint8_t>(state);
            if (state != 0) checkInterrupts<Policy>(s);
            return;
        case kLineFirq:
            s.firqLine = static_cast<uint8_t>(state);
            if (state != 0) checkInterrupts<Policy>(s);
            return;
        default:
            return;
    }
}

}  // namespace emu::mc68xx
