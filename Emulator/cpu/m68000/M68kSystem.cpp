// Instructions on SR, CCR and USP; TRAP, TRAPV, CHK, RESET, STOP, RTE, ILLEGAL.
#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu::m68k {
namespace {

// Selects which logical operation `apply` performs; it is the template argument of opCcr and opSr,
// resolved at compile time.
enum CcrOp { kOr, kAnd, kEor };

template <int Op>
inline uint32_t apply(uint32_t a, uint32_t b) {
    if constexpr (Op == kAnd)
        return a & b;
    else if constexpr (Op == kOr)
        return a | b;
    else
        return a ^ b;
}

// A privileged instruction in user mode takes the privilege violation before
// it reads anything.
inline bool privileged() {
    // A nonzero flagS means supervisor mode, and the handler may go on.
    if (g.flagS != 0) return true;
    // Every caller returns at once on false, so no extension word is fetched and no register or
    // memory is written.
    raisePrivilegeViolation();
    return false;
}

template <int Op>
void opCcr() {
    writeCcr(apply<Op>(packCcr(), fetch16()));
}

template <int Op>
void opSr() {
    if (!privileged()) return;
    // The immediate word is combined with the packed SR. Pending interrupts are served right
    // after, because clearing mask bits (ANDI to SR) can unmask a waiting level.
    m68kWriteSr(apply<Op>(m68kPackSr(), fetch16()));
    servePendingInterrupt();
}

template <int M>
void opMoveToCcr() {
    writeCcr(readEa<M, 2>(ry()));
}

template <int M>
void opMoveToSr() {
    if (!privileged()) return;
    m68kWriteSr(readEa<M, 2>(ry()));
    servePendingInterrupt();
}

template <int M>
void opMoveFromSr() {
    writeEa<M, 2>(ry(), m68kPackSr());
}

void opMoveToUsp() {
    if (!privileged()) return;
    // While in supervisor mode the user stack pointer lives in savedStackPointers[0]; A7 itself is
    // left alone.
    g.savedStackPointers[0] = A(ry());
}

void opMoveFromUsp() {
    if (!privileged()) return;
    A(ry()) = g.savedStackPointers[0];
}

void opTrap() {
    // The low 4 opcode bits pick vectors 32 to 47; for example 0x4E4F raises vector 32 + 15 = 47.
    raiseTrap(32 + (g.opcode & 15));
}

void opTrapv() {
    if (flagVset()) raiseTrap(7);
}

template <int M>
void opChk() {
    // Both the bound and the low word of Dn are taken as signed 16-bit values; the upper half of
    // Dn plays no part.
    int32_t bound = static_cast<int16_t>(readEa<M, 2>(ry()));
    int32_t value = static_cast<int16_t>(D(rx()));
    // Z, V and C are set whether or not the trap is taken; N is set only on the trapping path.
    g.flagNotZ = static_cast<uint32_t>(value) & 0xFFFF;
    g.flagV = 0;
    g.flagC = 0;
    // Only 0 to bound passes. With bound 10, a value of -1 traps with N set, and 11 traps with N
    // clear.
    if (value >= 0 && value <= bound) return;
    g.flagN = value < 0 ? 0x80 : 0;
    raiseTrap(6);
}

void opReset() {
    if (!privileged()) return;
    // RESET only charges resetCycles against the budget; its record cost is 0.
    g.remainingCycles -= g.resetCycles;
}

void opStop() {
    if (!privileged()) return;
    uint32_t v = fetch16();
    // Bit 0 of stopState is set before the new SR is written and pending interrupts are served;
    // dropBudget then ends the current budget.
    g.stopState |= 1;
    m68kWriteSr(v);
    servePendingInterrupt();
    dropBudget();
}

void opRte() {
    if (!privileged()) return;
    // The SR word and then the 32-bit PC come off A7 before SR is written, since that write may
    // change mode and with it the stack in use.
    uint32_t sr = rd16(A(7));
    A(7) += 2;
    uint32_t newPc = rd32(A(7));
    A(7) += 4;
    g.pc = newPc;
    m68kWriteSr(sr);
    servePendingInterrupt();
    g.spare3 = g.spare4 = 0;
}

// Cycle rows by addressing mode; a -1 entry leaves that mode unregistered for the instruction.
constexpr Cyc kToSr = row(12, -1, 16, 16, 18, 20, 22, 20, 24, 20, 22, 16);
constexpr Cyc kFromSr = alt(6, 12, 12, 14, 16, 18, 16, 20);
constexpr Cyc kChk = row(10, -1, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14);

}  // namespace

void addSystemRecords(Records& v) {
    // Mask 0xFFFF matches one exact opcode.
    add<&opCcr<kOr>>(v, 0xFFFF, 0x003C, 20);
    add<&opCcr<kAnd>>(v, 0xFFFF, 0x023C, 20);
    add<&opCcr<kEor>>(v, 0xFFFF, 0x0A3C, 20);
    add<&opSr<kOr>>(v, 0xFFFF, 0x007C, 20);
    add<&opSr<kAnd>>(v, 0xFFFF, 0x027C, 20);
    add<&opSr<kEor>>(v, 0xFFFF, 0x0A7C, 20);
    forEachMode([&](auto m) {
        constexpr int M = decltype(m)::value;
        if constexpr (M != PI7 && M != PD7) {
            if constexpr (kToSr[M] >= 0) {
                addEa<&opMoveToCcr<M>>(v, 0xFFC0, 0x44C0, M, kToSr[M]);
                addEa<&opMoveToSr<M>>(v, 0xFFC0, 0x46C0, M, kToSr[M]);
            }
            if constexpr (kFromSr[M] >= 0)
                addEa<&opMoveFromSr<M>>(v, 0xFFC0, 0x40C0, M, kFromSr[M]);
            // Mask 0xF1C0 leaves bits 9 to 11 (the Dn field) free, so one record per mode covers
            // all eight data registers.
            if constexpr (kChk[M] >= 0) addEa<&opChk<M>>(v, 0xF1C0, 0x4180, M, kChk[M]);
        }
    });
    // Mask 0xFFF8 leaves the address-register number in the low three bits, which ry() reads.
    add<&opMoveToUsp>(v, 0xFFF8, 0x4E60, 4);
    add<&opMoveFromUsp>(v, 0xFFF8, 0x4E68, 4);
    add<&opTrap>(v, 0xFFF0, 0x4E40, 4);
    add<&opTrapv>(v, 0xFFFF, 0x4E76, 4);
    add<&opReset>(v, 0xFFFF, 0x4E70, 0);
    add<&opStop>(v, 0xFFFF, 0x4E72, 4);
    add<&opRte>(v, 0xFFFF, 0x4E73, 20);
    add(v, &m68kOpIllegal, 0xFFFF, 0x4AFC, 0);
}

}  // namespace emu::m68k
