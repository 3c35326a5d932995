// The 68000 core: state, reset, the execute loop, interrupt input, the save
// block, exception processing and the opcode-table build.
#include <algorithm>
#include <array>
#include <variant>

#include "Emulator/cpu/m68000/M68kInternal.h"

namespace emu {

M68kHandler m68kHandlerTable[65536];
uint8_t m68kCycleTable68000[65536];

namespace {
constexpr std::array<uint8_t, 256> makeVectorCycles() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        uint8_t c = 4;
        if (v == 2 || v == 3)
            c = 50;
        else if (v == 4 || v == 7 || v == 8 || v == 9)
            c = 34;
        else if (v == 5)
            c = 38;
        else if (v == 6)
            c = 40;
        else if (v == 15)
            c = 44;
        else if (v >= 24 && v <= 31)
            c = 44;
        else if (v >= 32 && v <= 47)
            c = 34;
        t[static_cast<std::size_t>(v)] = c;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kVectorCycles = makeVectorCycles();
}  // namespace

const uint8_t m68kVectorCycles68000[256] = {
#define V4(i) kVectorCycles[i], kVectorCycles[i + 1], kVectorCycles[i + 2], kVectorCycles[i + 3]
#define V16(i) V4(i), V4(i + 4), V4(i + 8), V4(i + 12)
    V16(0),   V16(16),  V16(32),  V16(48),  V16(64),  V16(80),  V16(96), V16(112), V16(128),
    V16(144), V16(160), V16(176), V16(192), V16(208), V16(224), V16(240)
#undef V16
#undef V4
};

namespace m68k {

M68000State g{};

namespace {

inline unsigned spIndex() {
    return g.flagS | ((g.flagS >> 1) & g.flagM);
}

// The constants of the 68000 model, kept in the state (and its save block)
// as the core's model-dependent parameters.
void applyModel(M68000State& s) {
    s.cpuModel = 1;
    s.addressMask = kAddressMask;
    s.srMask = 0xA71F;
    s.instructionCycles = m68kCycleTable68000;
    s.exceptionCycles = m68kVectorCycles68000;
    s.bccNotTakenByteCycles = -2;
    s.bccNotTakenWordCycles = 2;
    s.dbccBranchCycles = -2;
    s.dbccExpiredCycles = 2;
    s.movemWordShift = 2;
    s.movemLongShift = 3;
    s.shiftCycleShift = 1;
    s.resetCycles = 132;
}

void selectModel() {
    applyModel(g);
}

uint32_t beginException() {
    uint32_t sr = m68kPackSr();
    g.flagT1 = g.flagT0 = 0;
    g.savedStackPointers[spIndex()] = A(7);
    g.flagS = 4;
    A(7) = g.savedStackPointers[4 | (g.flagM & 2)];
    return sr;
}

void pushFrame(uint32_t returnPc, uint32_t sr) {
    A(7) -= 4;
    wr32(A(7), returnPc);
    A(7) -= 2;
    wr16(A(7), sr);
}

// Exceptions whose frame holds the faulting instruction's address; the
// instruction's table cycles are given back so it costs the exception's.
void raiseAtInstruction(uint32_t vector) {
    uint32_t sr = beginException();
    pushFrame(g.instructionStart, sr);
    g.pc = rd32(g.vbr + 4 * vector);
    g.remainingCycles += static_cast<int32_t>(g.instructionCycles[g.opcode]) -
                         static_cast<int32_t>(g.exceptionCycles[vector]);
}

}  // namespace

uint32_t packCcr() {
    return ((g.flagX >> 4) & 0x10) | ((g.flagN >> 4) & 8) | (g.flagNotZ == 0 ? 4 : 0) |
           ((g.flagV >> 6) & 2) | ((g.flagC >> 8) & 1);
}

void writeCcr(uint32_t value) {
    g.flagX = (value & 0x10) << 4;
    g.flagN = (value & 8) << 4;
    g.flagNotZ = (value & 4) ? 0 : 1;
    g.flagV = (value & 2) << 6;
    g.flagC = (value & 1) << 8;
}

void servePendingInterrupt() {
    if (g.intLevel > g.intMask) m68kTakeInterrupt(g.intLevel / 0x100);
}

void raiseTrap(uint32_t vector) {
    uint32_t sr = beginException();
    pushFrame(g.pc, sr);
    g.pc = rd32(g.vbr + 4 * vector);
    g.remainingCycles -= g.exceptionCycles[vector];
}

void raisePrivilegeViolation() {
    raiseAtInstruction(8);
}

}  // namespace m68k

using namespace m68k;

M68000State& m68kState() {
    return g;
}

void m68kPowerOn() {
    const bool tableBuilt = g.tableBuilt;
    g = M68000State{};
    g.tableBuilt = tableBuilt;
}

uint32_t m68kPackSr() {
    return g.flagT1 | g.flagT0 | (g.flagS << 11) | (g.flagM << 11) | g.intMask | packCcr();
}

void m68kWriteSr(uint32_t value) {
    value &= g.srMask;
    g.flagT1 = value & 0x8000;
    g.flagT0 = value & 0x4000;
    g.intMask = value & 0x700;
    writeCcr(value);
    g.savedStackPointers[spIndex()] = A(7);
    g.flagS = (value >> 11) & 4;
    g.flagM = (value >> 11) & 2;
    A(7) = g.savedStackPointers[spIndex()];
}

void m68kTakeInterrupt(uint32_t level) {
    g.stopState &= ~1u;
    if (g.stopState != 0) return;
    uint32_t vector = 24 + level;
    uint32_t sr = beginException();
    g.intMask = level * 0x100;
    uint32_t newPc = rd32(g.vbr + 4 * vector);
    if (newPc == 0) newPc = rd32(g.vbr + 0x3C);
    pushFrame(g.pc, sr);
    g.pc = newPc;
    g.intCycles += g.exceptionCycles[vector];
    g.intLevel = 0;
}

void m68kSetInterruptLevel(uint32_t level) {
    uint32_t old = g.intLevel;
    g.intLevel = level * 0x100;
    if (old != 0x700 && g.intLevel == 0x700)
        m68kTakeInterrupt(7);
    else if (g.intLevel > g.intMask)
        m68kTakeInterrupt(g.intLevel / 0x100);
}

int32_t m68kRun(int32_t cycles) {
    if (g.stopState != 0) {
        g.remainingCycles = 0;
        g.intCycles = 0;
        return cycles;
    }
    g.initialCycles = cycles;
    g.remainingCycles = cycles - static_cast<int32_t>(g.intCycles);
    g.intCycles = 0;
    g.budgetDropped = 0;
    // The table cycles of the instructions are summed in a local and charged
    // when the loop ends, so that the count does not go through memory every
    // instruction; handlers charge their extra cycles on the record. An
    // instruction that ends the budget (its last act) leaves no cycles on the
    // record, so the loop stops after it, and only its own cycles are charged.
    const uint8_t* const table = g.instructionCycles;
    M68kHandler* const handlers = m68kHandlerTable;
    int64_t spent = 0;
    uint32_t op;
    // The PC lives in a local between the handlers, which take it and return
    // the next one; each leaves it in the record too for what may look.
    uint32_t pc = g.pc;
    do {
        g.instructionStart = pc;
        op = fetchAt(pc);
        pc = handlers[op](pc + 2, op);
        spent += table[op];
    } while (g.remainingCycles > spent);
    if (g.budgetDropped) {
        g.budgetDropped = 0;
        spent = table[op];
    }
    g.remainingCycles = static_cast<int32_t>(g.remainingCycles - spent);
    g.instructionStart = g.pc;
    g.remainingCycles -= static_cast<int32_t>(g.intCycles);
    g.intCycles = 0;
    return g.initialCycles - g.remainingCycles;
}

namespace {
// A region of whole words at an even base inside the 24-bit address space.
bool validRegion(uint32_t base, uint32_t size, const void* memory) {
    constexpr uint32_t kAddressSpace = 0x1000000;
    return memory != nullptr && size >= 2 && (base & 1) == 0 && base < kAddressSpace &&
           size <= kAddressSpace - base;
}
}  // namespace

bool m68kSetFetchRegion(uint32_t base, uint32_t size, const uint8_t* memory) {
    const bool valid = validRegion(base, size, memory);
    g.fetchMemory = valid ? memory : nullptr;
    g.fetchBase = valid ? base : 0;
    g.fetchWords16 = valid ? size / 2 : 0;
    g.fetchWords32 = valid ? size / 2 - 1 : 0;
    return valid;
}

void m68kDropFetchRegion(const uint8_t* memory) {
    if (memory != nullptr && g.fetchMemory == memory) m68kSetFetchRegion(0, 0, nullptr);
}

bool m68kSetDataRegion(uint32_t base, uint32_t size, uint16_t* memory) {
    const bool valid = validRegion(base, size, memory);
    g.dataMemory = valid ? memory : nullptr;
    g.dataBase = valid ? base : 0;
    g.dataWords16 = valid ? size / 2 : 0;
    g.dataWords32 = valid ? size / 2 - 1 : 0;
    return valid;
}

void m68kDropDataRegion(const uint16_t* memory) {
    if (memory != nullptr && g.dataMemory == memory) m68kSetDataRegion(0, 0, nullptr);
}

namespace {
uint32_t raiseFrom(uint32_t pc, uint32_t op, uint32_t vector) {
    g.pc = pc;
    g.opcode = op;
    raiseAtInstruction(vector);
    return g.pc;
}
}  // namespace

uint32_t m68kOpIllegal(uint32_t pc, uint32_t op) {
    return raiseFrom(pc, op, 4);
}
uint32_t m68kOpLineA(uint32_t pc, uint32_t op) {
    return raiseFrom(pc, op, 10);
}
uint32_t m68kOpLineF(uint32_t pc, uint32_t op) {
    return raiseFrom(pc, op, 11);
}

// --- opcode table -------------------------------------------------------------------
void m68kBuildDispatchTables() {
    static Records recs;
    recs.count = 0;
    // Group 1: line A, line F, MOVEQ and the further line-F patterns.
    add(recs, m68kOpLineA, 0xF000, 0xA000, 4);
    add(recs, m68kOpLineF, 0xF000, 0xF000, 4);
    addMoveRecords(recs);  // MOVEQ is among these
    add(recs, m68kOpLineF, 0xF1C0, 0xF000, 0);
    add(recs, m68kOpLineF, 0xF1C0, 0xF040, 0);
    add(recs, m68kOpLineF, 0xF1F8, 0xF048, 0);
    add(recs, m68kOpLineF, 0xF1F8, 0xF078, 0);
    addArithmeticRecords(recs);
    addCompareRecords(recs);
    addLogicRecords(recs);
    addShiftRecords(recs);
    addBitRecords(recs);
    addMiscRecords(recs);
    addSystemRecords(recs);
    // Bcc, BRA and BSR with a displacement byte of 0xFF (a 32-bit displacement
    // on later models) are illegal here.
    for (uint32_t cc = 0; cc < 16; ++cc) add(recs, m68kOpIllegal, 0xFFFF, 0x60FF | (cc << 8), 0);

    // Apply from wide to narrow patterns, so the more specific record wins.
    auto rank = [](uint32_t mask) {
        switch (mask) {
            case 0xFF00:
                return 1;
            case 0xF1F8:
                return 2;
            case 0xFFF0:
                return 3;
            case 0xF1FF:
                return 4;
            case 0xFFF8:
                return 5;
            case 0xFFFF:
                return 6;
            default:
                return 0;
        }
    };
    std::fill(std::begin(m68kHandlerTable), std::end(m68kHandlerTable), &m68kOpIllegal);
    std::fill(std::begin(m68kCycleTable68000), std::end(m68kCycleTable68000), uint8_t{0});
    for (int pass = 0; pass <= 6; ++pass) {
        for (const auto& r : recs) {
            if (rank(r.mask) != pass) continue;
            // Enumerate every combination of the free bits.
            const uint32_t freeBits = ~r.mask & 0xFFFF;
            uint32_t sub = 0;
            do {
                const uint32_t op = r.match | sub;
                m68kHandlerTable[op] = r.handler;
                uint8_t c = r.cycles68000;
                // Register shifts with an immediate count cost by the
                // destination register field, not by the count.
                if (r.mask == 0xF1F8 && op >= 0xE000 && op <= 0xEFFF && !(op & 0x20)) {
                    const uint32_t y = op & 7;
                    c = static_cast<uint8_t>(r.spare + 2 * (((y - 1) & 7) + 1));
                }
                m68kCycleTable68000[op] = c;
                sub = (sub - freeBits) & freeBits;
            } while (sub != 0);
        }
    }
}

// --- CpuCore --------------------------------------------------------------------------
void M68000::init(void* context, const CpuMemoryCallbacks* callbacks) {
    g.context = context;
    M68000Callbacks table{};
    if (callbacks != nullptr) {
        if (const auto* t = std::get_if<M68000Callbacks>(callbacks)) table = *t;
    }
    g.callbacks = withOpenBus(table);
    m68kSetFetchRegion(0, 0, nullptr);
    m68kSetDataRegion(0, 0, nullptr);
}

void M68000::reset() {
    if (!g.tableBuilt) {
        m68kBuildDispatchTables();
        g.tableBuilt = true;
    }
    if (g.cpuModel == 0) selectModel();
    if (g.callbacks.read32 == nullptr) g.callbacks = withOpenBus(M68000Callbacks{});
    m68kSetFetchRegion(0, 0, nullptr);
    m68kSetDataRegion(0, 0, nullptr);
    g.stopState = 0;
    g.remainingCycles = 0;
    g.flagT1 = g.flagT0 = 0;
    g.intMask = 0x700;
    g.vbr = 0;
    g.savedStackPointers[spIndex()] = A(7);
    g.flagS = 4;
    g.flagM = 0;
    A(7) = g.savedStackPointers[4];
    A(7) = g.callbacks.read32(g.context, 0);
    g.pc = g.callbacks.read32(g.context, 4);
}

int32_t M68000::execute(int32_t cycles) {
    return m68kRun(cycles);
}

void M68000::setInputLine(int32_t line, int32_t state) {
    if (line < 0 || line > 7) return;
    if (line == 0 || state == 0)
        m68kSetInterruptLevel(0);
    else
        m68kSetInterruptLevel(static_cast<uint32_t>(line));
}

namespace {
// The 59 saved words, in block order.
template <class F>
void forEachSavedWord(M68000State& s, F&& f) {
    f(s.cpuModel);
    for (auto& r : s.registers) f(r);
    f(s.instructionStart);
    f(s.pc);
    for (auto& sp : s.savedStackPointers) f(sp);
    f(s.vbr);
    f(s.sfc);
    f(s.dfc);
    f(s.cacr);
    f(s.caar);
    f(s.opcode);
    f(s.flagT1);
    f(s.flagT0);
    f(s.flagS);
    f(s.flagM);
    f(s.flagX);
    f(s.flagN);
    f(s.flagNotZ);
    f(s.flagV);
    f(s.flagC);
    f(s.intMask);
    f(s.intLevel);
    f(s.intCycles);
    f(s.stopState);
    f(s.spare1);
    f(s.spare2);
    f(s.addressMask);
    f(s.srMask);
    f(s.spare3);
    f(s.spare4);
    f(s.bccNotTakenByteCycles);
    f(s.bccNotTakenWordCycles);
    f(s.dbccBranchCycles);
    f(s.dbccExpiredCycles);
    f(s.movemWordShift);
    f(s.movemLongShift);
    f(s.shiftCycleShift);
    f(s.resetCycles);
}

void describeBlock(StateArchive& ar, M68000State& s) {
    forEachSavedWord(s, [&ar](auto& v) { ar.field(v); });
}
}  // namespace

bool m68kCheckRestored(M68000State& s) {
    // The model's constants (shift amounts, cycle counts, masks) are checked
    // against the model, not taken as they stand.
    M68000State model{};
    applyModel(model);
    if (s.cpuModel != model.cpuModel || s.addressMask != model.addressMask ||
        s.srMask != model.srMask || s.bccNotTakenByteCycles != model.bccNotTakenByteCycles ||
        s.bccNotTakenWordCycles != model.bccNotTakenWordCycles ||
        s.dbccBranchCycles != model.dbccBranchCycles ||
        s.dbccExpiredCycles != model.dbccExpiredCycles ||
        s.movemWordShift != model.movemWordShift || s.movemLongShift != model.movemLongShift ||
        s.shiftCycleShift != model.shiftCycleShift || s.resetCycles != model.resetCycles) {
        return false;
    }
    // The supervisor and master flags select a stack pointer of the bank.
    if ((s.flagS != 0 && s.flagS != 4) || (s.flagM != 0 && s.flagM != 2)) return false;
    // Interrupt mask and pending level are levels 0-7 times 0x100; the level
    // selects an exception vector.
    if ((s.intMask & ~0x700u) != 0 || (s.intLevel & ~0x700u) != 0) return false;
    // Interrupt cycles not yet charged come off the next budget.
    if (s.intCycles > kM68kMaxPendingCycles) return false;
    // The opcode indexes the cycle table.
    if (s.opcode > 0xFFFF) return false;
    s.instructionCycles = model.instructionCycles;
    s.exceptionCycles = model.exceptionCycles;
    return true;
}

int32_t M68000::saveState(uint8_t** cursor) {
    return saveBlockAtCursor(cursor, kM68000SaveBlockSize, [this](StateArchive& ar) { save(ar); })
               ? 1
               : 0;
}

int32_t M68000::loadState(const uint8_t** cursor) {
    return loadBlockAtCursor(cursor, kM68000SaveBlockSize,
                             [this](StateArchive& ar) { return load(ar); })
               ? 1
               : 0;
}

bool M68000::save(StateArchive& ar) {
    return saveBlock(ar, g, describeBlock);
}

bool M68000::load(StateArchive& ar) {
    return loadCheckedBlock(ar, g, describeBlock, m68kCheckRestored);
}

}  // namespace emu
