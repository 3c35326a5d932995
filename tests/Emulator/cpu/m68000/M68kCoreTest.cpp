// The core frame: opcode table census and cycle entries, exception frames,
// interrupt rules, STOP, budgets, MOVEM costs, the save block.
#include <array>
#include <cstring>
#include <iterator>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/m68000/M68kTestMachine.h"
#include "tests/support/CaseNames.h"

namespace emu::test {
namespace {

// --- opcode table -----------------------------------------------------------------
TEST(M68kOpcodeTable, CensusOfIllegalLineAAndLineF) {
    M68kMachine m;  // the first reset builds the tables
    int illegal = 0, lineA = 0, lineF = 0;
    for (int op = 0; op < 0x10000; ++op) {
        M68kHandler h = m68kHandlerTable[op];
        if (h == &m68kOpIllegal)
            ++illegal;
        else if (h == &m68kOpLineA)
            ++lineA;
        else if (h == &m68kOpLineF)
            ++lineF;
    }
    // 9,924 opcodes no record covers plus 1,621 covered ones routed to the
    // illegal-instruction handler.
    EXPECT_EQ(illegal, 9924 + 1621);
    EXPECT_EQ(lineA, 4096);
    EXPECT_EQ(lineF, 4096);
    for (int op = 0xA000; op <= 0xAFFF; ++op) ASSERT_EQ(m68kHandlerTable[op], &m68kOpLineA);
    for (int op = 0xF000; op <= 0xFFFF; ++op) ASSERT_EQ(m68kHandlerTable[op], &m68kOpLineF);
}

// Distinct instruction handlers (the illegal-instruction handler not counted)
// reached from each opcode line: one handler per instruction, size,
// addressing mode and A7 byte form.
TEST(M68kOpcodeTable, DistinctHandlersPerOpcodeLine) {
    M68kMachine m;
    const std::size_t expected[16] = {
        251,  // bit ops 85, MOVEP 4, ORI/ANDI/EORI 78, to CCR/SR 6, ADDI/SUBI 52, CMPI 26
        130,  // MOVE.B
        108,  // MOVE.L 96 + MOVEA.L 12
        108,  // MOVE.W 96 + MOVEA.W 12
        264,  // NEGX/CLR/NEG/NOT/TST, system control, MOVEM, LEA, PEA, JMP, JSR, TAS, ...
        230,  // ADDQ/SUBQ 54, DBcc 16, Scc 160
        32,   // Bcc 28, BRA 2, BSR 2
        1,    // MOVEQ
        85,   // OR 58, DIVU/DIVS 22, SBCD 5
        93,   // SUB, SUBA, SUBX
        1,    // line A
        93,   // CMP 37, CMPA 24, CMPM 6, EOR 26
        88,   // AND 58, MULU/MULS 22, ABCD 5, EXG 3
        93,   // ADD, ADDA, ADDX
        104,  // shifts and rotates
        1,    // line F
    };
    for (int line = 0; line < 16; ++line) {
        std::set<M68kHandler> handlers;
        for (int op = line << 12; op < ((line + 1) << 12); ++op) {
            if (m68kHandlerTable[op] != &m68kOpIllegal) handlers.insert(m68kHandlerTable[op]);
        }
        EXPECT_EQ(handlers.size(), expected[line]) << "line " << line;
    }
}

struct CycleEntry {
    uint16_t opcode;
    int cycles;
    const char* what;
};

void PrintTo(const CycleEntry& c, std::ostream* os) {
    *os << td::test::hex(c.opcode, 4) << " " << c.what;
}

class M68kCycleEntries : public ::testing::TestWithParam<CycleEntry> {};

TEST_P(M68kCycleEntries, TableHoldsTheListedValue) {
    M68kMachine m;
    EXPECT_EQ(m68kCycleTable68000[GetParam().opcode], GetParam().cycles) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    SpotChecks, M68kCycleEntries,
    ::testing::Values(
        CycleEntry{0xE200, 16, "ASR.B #1,D0: immediate shifts cost by Dy"},
        CycleEntry{0xE203, 6, "ASR.B #1,D3"}, CycleEntry{0xE081, 2, "ASR.L #8,D1"},
        CycleEntry{0xEE0F, 14, "LSR.B #7,D7"}, CycleEntry{0xE220, 6, "ASR.B D1,D0 keeps 6"},
        CycleEntry{0xE2A0, 8, "ASR.L D1,D0"}, CycleEntry{0xE0D0, 12, "ASR (A0)"},
        CycleEntry{0xF000, 0, "line F, later record"},
        CycleEntry{0xF080, 4, "line F, first record"}, CycleEntry{0xA123, 4, "line A"},
        CycleEntry{0x4AFC, 0, "ILLEGAL"}, CycleEntry{0xD280, 6, "ADD.L D0,D1"},
        CycleEntry{0xD03C, 10, "ADD.B #,D0"}, CycleEntry{0xD0FC, 14, "ADDA.W #,A0"},
        CycleEntry{0x5048, 4, "ADDQ.W #8,A0"}, CycleEntry{0x5148, 8, "SUBQ.W #8,A0"},
        CycleEntry{0x0280, 14, "ANDI.L #,D0"}, CycleEntry{0x0080, 16, "ORI.L #,D0"},
        CycleEntry{0xB380, 8, "EOR.L D1,D0"}, CycleEntry{0x4210, 12, "CLR.B (A0)"},
        CycleEntry{0x4890, 12, "MOVEM.W regs,(A0)"}, CycleEntry{0x4850, 10, "PEA (A0)"},
        CycleEntry{0x4EF0, 12, "JMP (d8,A0,Xn)"}, CycleEntry{0x6600, 10, "BNE.W"},
        CycleEntry{0x6602, 8, "BNE.B"}, CycleEntry{0x6002, 10, "BRA.B"},
        CycleEntry{0x6102, 18, "BSR.B"}, CycleEntry{0x51C8, 14, "DBF"},
        CycleEntry{0x56C8, 12, "DBNE"}, CycleEntry{0x50C0, 6, "ST D0"},
        CycleEntry{0x52C0, 4, "SHI D0"}, CycleEntry{0x4AD0, 18, "TAS (A0)"},
        CycleEntry{0x81FC, 162, "DIVS #"}, CycleEntry{0xC0C0, 54, "MULU D0"},
        CycleEntry{0x2039, 20, "MOVE.L (xxx).L,D0"},
        CycleEntry{0x23F9, 36, "MOVE.L (xxx).L,(xxx).L"},
        CycleEntry{0x1EDF, 12, "MOVE.B (A7)+,(A7)+"}, CycleEntry{0x4E70, 0, "RESET"},
        CycleEntry{0x4E73, 20, "RTE"}, CycleEntry{0x013C, 8, "BTST Dn,#"},
        CycleEntry{0x0188, 16, "MOVEP.W Dx,(d16,Ay)"}, CycleEntry{0xC188, 6, "EXG Dx,Ay"}),
    [](const ::testing::TestParamInfo<CycleEntry>& info) {
        return "Op" + td::test::hex(info.param.opcode, 4);
    });

struct IllegalCase {
    uint16_t opcode;
    uint32_t vector;
    int cycles;
};

void PrintTo(const IllegalCase& c, std::ostream* os) {
    *os << "opcode " << td::test::hex(c.opcode, 4);
}

class M68kIllegalOpcodes : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(M68kIllegalOpcodes, TakeTheirExceptionAtTheirOwnAddressForTheExceptionCycles) {
    const IllegalCase c = GetParam();
    M68kMachine m;
    m.bus.setDword(c.vector * 4, 0x5000);
    m.code(0x2000, {c.opcode, 0x0000, 0x0000});
    int32_t used = m.step();
    EXPECT_EQ(used, c.cycles);
    EXPECT_EQ(m.st().pc, 0x5000u);
    EXPECT_EQ(m.a(7), 0x9000u - 6);
    EXPECT_EQ(m.bus.dword(0x9000 - 4), 0x2000u) << "frame holds the faulting instruction";
}

INSTANTIATE_TEST_SUITE_P(Opcodes, M68kIllegalOpcodes,
                         ::testing::Values(IllegalCase{0x4AFC, 4, 34}, IllegalCase{0x4E7A, 4, 34},
                                           IllegalCase{0x0E10, 4, 34}, IllegalCase{0x60FF, 4, 34},
                                           IllegalCase{0x66FF, 4, 34}, IllegalCase{0x7100, 4, 34},
                                           IllegalCase{0xD008, 4, 34}, IllegalCase{0x1009, 4, 34},
                                           IllegalCase{0x4A48, 4, 34}, IllegalCase{0xA123, 10, 4},
                                           IllegalCase{0xF000, 11, 4}, IllegalCase{0xF080, 11, 4}),
                         [](const ::testing::TestParamInfo<IllegalCase>& info) {
                             return "Op" + td::test::hex(info.param.opcode, 4);
                         });

TEST(M68kOpcodeTable, BraWithDisplacementOneBranches) {
    M68kMachine m;
    m.code(0x1000, {0x6001});
    m.step();
    EXPECT_EQ(m.st().pc, 0x1003u);
}

// --- reset, budgets, save block -------------------------------------------------------
struct CountingBus {
    td::test::FlatBus68k flat;
    int r8 = 0, r16 = 0, r32 = 0;
    std::vector<uint32_t> r32Addresses;
    static CountingBus& of(void* c) { return *static_cast<CountingBus*>(c); }
    static uint32_t read8(void* c, uint32_t a) {
        return ++of(c).r8, td::test::FlatBus68k::read8(&of(c).flat, a);
    }
    static uint32_t read16(void* c, uint32_t a) {
        return ++of(c).r16, td::test::FlatBus68k::read16(&of(c).flat, a);
    }
    static uint32_t read32(void* c, uint32_t a) {
        ++of(c).r32;
        of(c).r32Addresses.push_back(a);
        return td::test::FlatBus68k::read32(&of(c).flat, a);
    }
    static void write8(void* c, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write8(&of(c).flat, a, v);
    }
    static void write16(void* c, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write16(&of(c).flat, a, v);
    }
    static void write32(void* c, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write32(&of(c).flat, a, v);
    }
};

TEST(M68kReset, ReadsExactlyTwoLongWordsAtZeroAndFour) {
    CountingBus bus;
    bus.flat.setDword(0, 0x00ABCDE0);
    bus.flat.setDword(4, 0x00001234);
    CpuMemoryCallbacks table =
        M68000Callbacks{CountingBus::read8,   CountingBus::write8, CountingBus::read16,
                        CountingBus::write16, CountingBus::read32, CountingBus::write32};
    M68000 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    EXPECT_EQ(bus.r8 + bus.r16, 0);
    EXPECT_EQ(bus.r32Addresses, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(m68kState().registers[15], 0x00ABCDE0u);
    EXPECT_EQ(m68kState().pc, 0x1234u);
    EXPECT_EQ(m68kPackSr() & 0xFF00, 0x2700u);
}

TEST(M68kSaveBlock, LayoutAfterResetHoldsModelAndConstants) {
    M68kMachine m;
    m.st().cpuModel = 0;  // force a fresh model selection
    m.cpu.reset();
    std::array<uint8_t, 300> buf;
    buf.fill(0xEE);
    uint8_t* cursor = buf.data();
    EXPECT_EQ(m.cpu.saveState(&cursor), 1);
    ASSERT_EQ(cursor - buf.data(), 236);
    EXPECT_EQ(buf[236], 0xEE) << "nothing written past the block";
    auto word = [&](int offset) {
        uint32_t v;
        std::memcpy(&v, buf.data() + offset, 4);  // little-endian host and block
        return v;
    };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(4 + 15 * 4), 0x9000u) << "A7";
    EXPECT_EQ(word(72), 0x1000u) << "pc";
    EXPECT_EQ(word(136), 4u) << "flagS";
    EXPECT_EQ(word(164), 0x700u) << "intMask";
    EXPECT_EQ(word(188), 0x00FFFFFFu);
    EXPECT_EQ(word(192), 0xA71Fu);
    const int32_t constants[8] = {-2, 2, -2, 2, 2, 3, 1, 132};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<int32_t>(word(204 + 4 * i)), constants[i]) << i;
}

TEST(M68kSaveBlock, SaveLoadSaveIsIdentityAndRestoresPendingState) {
    M68kMachine m;
    m.d(3) = 0x12345678;
    m.a(2) = 0xCAFEBABE;
    m.st().flagNotZ = 0x77;
    m.st().flagC = 0x1FF;
    m.st().intMask = 0x500;
    m.cpu.setInputLine(4, 1);  // stays pending under mask 5
    m.st().intCycles = 44;
    m.st().stopState = 1;
    std::array<uint8_t, 236> first{}, second{};
    uint8_t* c1 = first.data();
    m.cpu.saveState(&c1);
    // Scramble, load, save again.
    m.d(3) = 0;
    m.a(2) = 0;
    m.st().intLevel = 0;
    m.st().stopState = 0;
    const uint8_t* rc = first.data();
    EXPECT_EQ(m.cpu.loadState(&rc), 1);
    EXPECT_EQ(rc, first.data() + 236);
    uint8_t* c2 = second.data();
    m.cpu.saveState(&c2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m.d(3), 0x12345678u);
    EXPECT_EQ(m.st().intLevel, 0x400u);
    EXPECT_EQ(m.st().stopState, 1u);
}

TEST(M68kSaveBlock, ResetAfterLoadReselectsModelOnlyWhenModelIsZero) {
    M68kMachine m;
    m.st().resetCycles = 99;  // as if a loaded block brought its own constant
    m.cpu.reset();
    EXPECT_EQ(m.st().resetCycles, 99);
    m.st().cpuModel = 0;
    m.cpu.reset();
    EXPECT_EQ(m.st().resetCycles, 132);
    EXPECT_EQ(m.st().cpuModel, 1u);
}

// Every word of the save block: the field it holds, its offset, and a value
// that a load accepts. The free words get non-zero values of their own, most
// with four different bytes, so a word dropped, swapped with another or written
// in the wrong byte order shows. The model's words (cpuModel, the two masks,
// the eight constants) can only hold the model's values, which a load checks;
// those values repeat (-2 twice, 2 three times, 1 as in stopState), so a swap
// between two equal ones shows nowhere and changes nothing. flagT0 and flagM,
// which SR writes keep at 0 on the 68000, get the non-zero values a load
// accepts so that they too show when lost.
struct SavedWord {
    const char* field;
    int offset;
    uint32_t& (*word)(M68000State&);
    uint32_t value;
    bool model;  // a load accepts the model's value only
};

void PrintTo(const SavedWord& w, std::ostream* os) {
    *os << w.field << " at " << w.offset;
}

template <int N>
uint32_t& reg(M68000State& s) {
    return s.registers[N];
}
template <int N>
uint32_t& savedSp(M68000State& s) {
    return s.savedStackPointers[N];
}
// The signed model constants as the 32-bit words the block holds.
uint32_t& asWord(int32_t& v) {
    return reinterpret_cast<uint32_t&>(v);
}
constexpr uint32_t word(int32_t v) {
    return static_cast<uint32_t>(v);
}

using S = M68000State;
constexpr SavedWord kSavedWords[] = {
    {"cpuModel", 0, [](S& s) -> uint32_t& { return s.cpuModel; }, 1, true},
    {"D0", 4, &reg<0>, 0xD0C0B0A0, false},
    {"D1", 8, &reg<1>, 0xD1C1B1A1, false},
    {"D2", 12, &reg<2>, 0xD2C2B2A2, false},
    {"D3", 16, &reg<3>, 0xD3C3B3A3, false},
    {"D4", 20, &reg<4>, 0xD4C4B4A4, false},
    {"D5", 24, &reg<5>, 0xD5C5B5A5, false},
    {"D6", 28, &reg<6>, 0xD6C6B6A6, false},
    {"D7", 32, &reg<7>, 0xD7C7B7A7, false},
    {"A0", 36, &reg<8>, 0xA0B0C0D0, false},
    {"A1", 40, &reg<9>, 0xA1B1C1D1, false},
    {"A2", 44, &reg<10>, 0xA2B2C2D2, false},
    {"A3", 48, &reg<11>, 0xA3B3C3D3, false},
    {"A4", 52, &reg<12>, 0xA4B4C4D4, false},
    {"A5", 56, &reg<13>, 0xA5B5C5D5, false},
    {"A6", 60, &reg<14>, 0xA6B6C6D6, false},
    {"A7", 64, &reg<15>, 0xA7B7C7D7, false},
    {"instructionStart", 68, [](S& s) -> uint32_t& { return s.instructionStart; }, 0x00FEDC10,
     false},
    {"pc", 72, [](S& s) -> uint32_t& { return s.pc; }, 0x00FEDC14, false},
    {"savedStackPointers[0] (USP)", 76, &savedSp<0>, 0x50607080, false},
    {"savedStackPointers[1]", 80, &savedSp<1>, 0x51617181, false},
    {"savedStackPointers[2]", 84, &savedSp<2>, 0x52627282, false},
    {"savedStackPointers[3]", 88, &savedSp<3>, 0x53637383, false},
    {"savedStackPointers[4] (SSP)", 92, &savedSp<4>, 0x54647484, false},
    {"savedStackPointers[5]", 96, &savedSp<5>, 0x55657585, false},
    {"savedStackPointers[6]", 100, &savedSp<6>, 0x56667686, false},
    {"vbr", 104, [](S& s) -> uint32_t& { return s.vbr; }, 0x00ABCD00, false},
    {"sfc", 108, [](S& s) -> uint32_t& { return s.sfc; }, 0x5FC01001, false},
    {"dfc", 112, [](S& s) -> uint32_t& { return s.dfc; }, 0xDFC02002, false},
    {"cacr", 116, [](S& s) -> uint32_t& { return s.cacr; }, 0xCAC03003, false},
    {"caar", 120, [](S& s) -> uint32_t& { return s.caar; }, 0xCAA04004, false},
    {"opcode", 124, [](S& s) -> uint32_t& { return s.opcode; }, 0x4E72, false},
    {"flagT1", 128, [](S& s) -> uint32_t& { return s.flagT1; }, 0x8000, false},
    {"flagT0", 132, [](S& s) -> uint32_t& { return s.flagT0; }, 0x4000, false},
    {"flagS", 136, [](S& s) -> uint32_t& { return s.flagS; }, 4, false},
    {"flagM", 140, [](S& s) -> uint32_t& { return s.flagM; }, 2, false},
    {"flagX", 144, [](S& s) -> uint32_t& { return s.flagX; }, 0x12345100, false},
    {"flagN", 148, [](S& s) -> uint32_t& { return s.flagN; }, 0x23456780, false},
    {"flagNotZ", 152, [](S& s) -> uint32_t& { return s.flagNotZ; }, 0x34567890, false},
    {"flagV", 156, [](S& s) -> uint32_t& { return s.flagV; }, 0x456789A0, false},
    {"flagC", 160, [](S& s) -> uint32_t& { return s.flagC; }, 0x56789B00, false},
    {"intMask", 164, [](S& s) -> uint32_t& { return s.intMask; }, 0x300, false},
    {"intLevel", 168, [](S& s) -> uint32_t& { return s.intLevel; }, 0x500, false},
    {"intCycles", 172, [](S& s) -> uint32_t& { return s.intCycles; }, 0xABCD, false},
    {"stopState", 176, [](S& s) -> uint32_t& { return s.stopState; }, 1, false},
    {"spare1", 180, [](S& s) -> uint32_t& { return s.spare1; }, 0x5A1E0101, false},
    {"spare2", 184, [](S& s) -> uint32_t& { return s.spare2; }, 0x5A2E0202, false},
    {"addressMask", 188, [](S& s) -> uint32_t& { return s.addressMask; }, 0x00FFFFFF, true},
    {"srMask", 192, [](S& s) -> uint32_t& { return s.srMask; }, 0xA71F, true},
    {"spare3", 196, [](S& s) -> uint32_t& { return s.spare3; }, 0x5A3E0303, false},
    {"spare4", 200, [](S& s) -> uint32_t& { return s.spare4; }, 0x5A4E0404, false},
    {"bccNotTakenByteCycles", 204,
     [](S& s) -> uint32_t& { return asWord(s.bccNotTakenByteCycles); }, word(-2), true},
    {"bccNotTakenWordCycles", 208,
     [](S& s) -> uint32_t& { return asWord(s.bccNotTakenWordCycles); }, 2, true},
    {"dbccBranchCycles", 212, [](S& s) -> uint32_t& { return asWord(s.dbccBranchCycles); },
     word(-2), true},
    {"dbccExpiredCycles", 216, [](S& s) -> uint32_t& { return asWord(s.dbccExpiredCycles); }, 2,
     true},
    {"movemWordShift", 220, [](S& s) -> uint32_t& { return asWord(s.movemWordShift); }, 2, true},
    {"movemLongShift", 224, [](S& s) -> uint32_t& { return asWord(s.movemLongShift); }, 3, true},
    {"shiftCycleShift", 228, [](S& s) -> uint32_t& { return asWord(s.shiftCycleShift); }, 1, true},
    {"resetCycles", 232, [](S& s) -> uint32_t& { return asWord(s.resetCycles); }, 132, true},
};

// The table covers the block: one entry per word, in block order, and every
// free word with a non-zero value no other free word has.
constexpr bool tableCoversTheBlock() {
    constexpr std::size_t n = std::size(kSavedWords);
    if (n * 4 != kM68000SaveBlockSize) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (kSavedWords[i].offset != static_cast<int>(4 * i)) return false;
        if (kSavedWords[i].model) continue;
        if (kSavedWords[i].value == 0) return false;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!kSavedWords[j].model && kSavedWords[j].value == kSavedWords[i].value) return false;
        }
    }
    return true;
}
static_assert(tableCoversTheBlock());

using Block = std::array<uint8_t, kM68000SaveBlockSize>;

void putWord(Block& block, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[static_cast<std::size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The core is process-wide: each case leaves it as at process start, with no
// pointer into the case's own buses or memory.
class M68kSaveOffsets : public ::testing::TestWithParam<SavedWord> {
protected:
    void TearDown() override { m68kPowerOn(); }
};

// Save: with every other saved word 0, the block holds this word's value at its
// offset, little-endian, and zeros elsewhere. Load: a block built from the
// table alone (the model's words and this one) loads into a core at power-on
// and sets this field, and every other saved field to what the block holds.
TEST_P(M68kSaveOffsets, WordIsWrittenAndReadAtItsOffsetLittleEndian) {
    const SavedWord& w = GetParam();
    M68kMachine m;
    for (const SavedWord& other : kSavedWords) other.word(m.st()) = 0;
    w.word(m.st()) = w.value;
    Block saved;
    saved.fill(0xEE);
    uint8_t* out = saved.data();
    ASSERT_EQ(m.cpu.saveState(&out), 1);
    Block expected{};
    putWord(expected, w.offset, w.value);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(saved[i], expected[i]) << w.field << ": byte " << i;

    Block block{};
    for (const SavedWord& other : kSavedWords)
        if (other.model) putWord(block, other.offset, other.value);
    putWord(block, w.offset, w.value);
    m68kPowerOn();
    const uint8_t* in = block.data();
    ASSERT_EQ(m.cpu.loadState(&in), 1) << w.field;
    for (const SavedWord& other : kSavedWords) {
        const uint32_t want = other.model || other.offset == w.offset ? other.value : 0;
        EXPECT_EQ(other.word(m.st()), want) << "loading " << w.field << ": " << other.field;
    }
}

INSTANTIATE_TEST_SUITE_P(Words, M68kSaveOffsets, ::testing::ValuesIn(kSavedWords),
                         [](const ::testing::TestParamInfo<SavedWord>& info) {
                             return td::test::caseName(info.param.field);
                         });

// What the block leaves out on purpose, and so what a load leaves as the
// loading core had it (or, for the cycle tables, sets from the model). This is
// the one list of fields outside the block; everything else round-trips.
void setFieldsOutsideTheBlock(M68000State& expected, const M68000State& loader) {
    // The current execute call's bookkeeping: saves and loads happen between
    // calls, and each call starts from the budget it is given.
    expected.budgetDropped = loader.budgetDropped;
    expected.remainingCycles = loader.remainingCycles;
    expected.initialCycles = loader.initialCycles;
    // The board's bus, given by init(); a block cannot carry a pointer.
    expected.context = loader.context;
    expected.callbacks = loader.callbacks;
    // Built once per process from the opcode descriptors, never per state.
    expected.tableBuilt = loader.tableBuilt;
    // The board's windows into its own program ROM and work RAM: set up by the
    // board, not by the emulated program.
    expected.fetchMemory = loader.fetchMemory;
    expected.fetchBase = loader.fetchBase;
    expected.fetchWords16 = loader.fetchWords16;
    expected.fetchWords32 = loader.fetchWords32;
    expected.dataMemory = loader.dataMemory;
    expected.dataBase = loader.dataBase;
    expected.dataWords16 = loader.dataWords16;
    expected.dataWords32 = loader.dataWords32;
    // Per-model cycle tables: the block names the model, and a load points
    // them at that model's tables whatever the core held before.
    expected.instructionCycles = m68kCycleTable68000;
    expected.exceptionCycles = m68kVectorCycles68000;
}

class M68kSaveRoundTrip : public ::testing::Test {
protected:
    void TearDown() override { m68kPowerOn(); }
};

// Every saved word at its own value, saved, then loaded into a core at power-on
// (no model selected, null cycle tables) on another bus with memory windows and
// budget bookkeeping of its own: the restored record equals the saved one in
// every field, apart from the named list above.
TEST_F(M68kSaveRoundTrip, EveryFieldIntoAFreshCore) {
    M68kMachine m;
    for (const SavedWord& w : kSavedWords) w.word(m.st()) = w.value;
    // Outside the block the source and the loading core differ in every field
    // but tableBuilt, so the list has to name each of them.
    m.st().remainingCycles = 11;
    m.st().initialCycles = 22;
    const M68000State source = m.st();
    Block block;
    block.fill(0xEE);
    uint8_t* out = block.data();
    ASSERT_EQ(m.cpu.saveState(&out), 1);
    ASSERT_EQ(out, block.data() + block.size());

    m68kPowerOn();
    CountingBus otherBus;
    CpuMemoryCallbacks otherTable =
        M68000Callbacks{CountingBus::read8,   CountingBus::write8, CountingBus::read16,
                        CountingBus::write16, CountingBus::read32, CountingBus::write32};
    M68000 fresh;
    fresh.init(&otherBus, &otherTable);
    std::array<uint8_t, 0x100> rom{};
    std::array<uint16_t, 0x80> ram{};
    ASSERT_TRUE(m68kSetFetchRegion(0x20000, rom.size(), rom.data()));
    ASSERT_TRUE(m68kSetDataRegion(0x30000, 2 * ram.size(), ram.data()));
    m68kState().budgetDropped = 1;
    m68kState().remainingCycles = -6;
    m68kState().initialCycles = 5;
    const M68000State loader = m68kState();

    const uint8_t* in = block.data();
    ASSERT_EQ(fresh.loadState(&in), 1);
    EXPECT_EQ(in, block.data() + block.size());

    M68000State expected = source;
    setFieldsOutsideTheBlock(expected, loader);
    M68000State& restored = m68kState();
    for (const SavedWord& w : kSavedWords) EXPECT_EQ(w.word(restored), w.word(expected)) << w.field;
    EXPECT_TRUE(restored == expected) << "a field outside the list changed or was not restored";
    EXPECT_EQ(otherBus.r8 + otherBus.r16 + otherBus.r32, 0) << "a load reads no memory";
}

TEST(M68kExecute, ZeroOrNegativeBudgetRunsOneInstruction) {
    for (int32_t budget : {0, -5}) {
        M68kMachine m;
        m.code(0x1000, {0x4E71, 0x4E71});
        EXPECT_EQ(m.cpu.execute(budget), 4) << budget;  // one NOP's 4 cycles
        EXPECT_EQ(m.st().pc, 0x1002u);
    }
}

TEST(M68kExecute, WholeInstructionsOverrunTheBudget) {
    M68kMachine m;
    m.code(0x1000, {0xC0C1, 0xC0C1, 0xC0C1});  // MULU D1,D0: 54 each
    EXPECT_EQ(m.cpu.execute(10), 54);
    EXPECT_EQ(m.cpu.execute(60), 108);
}

// Reset keeps the data and address registers, USP and the flags; power-on
// (what a board does when it builds its machine) brings the whole record back
// to its process-start state, and a reset then gives what the first reset of
// the process gives.
TEST(M68kCore, PowerOnClearsWhatResetKeeps) {
    M68kMachine m;
    m.d(3) = 0x12345678;
    m.a(4) = 9;
    m.st().savedStackPointers[0] = 0x4444;
    m.st().flagX = 0x100;
    m.st().intCycles = 44;
    m.cpu.reset();
    EXPECT_EQ(m.a(4), 9u) << "reset keeps A4";
    m68kPowerOn();
    EXPECT_EQ(m.st().cpuModel, 0u);
    EXPECT_EQ(m.st().callbacks.read32, nullptr);
    EXPECT_TRUE(m.st().tableBuilt) << "the opcode tables stay built";
    m.cpu.init(&m.bus, &m.table);
    m.cpu.reset();
    EXPECT_EQ(m.st().cpuModel, 1u);
    EXPECT_EQ(m.d(3), 0u);
    EXPECT_EQ(m.a(4), 0u);
    EXPECT_EQ(m.st().savedStackPointers[0], 0u) << "USP";
    EXPECT_EQ(m.st().flagX, 0u);
    EXPECT_EQ(m.st().intCycles, 0u);
    EXPECT_EQ(m.a(7), 0x9000u);
    EXPECT_EQ(m.st().pc, 0x1000u);
    m.code(0x1000, {0x7005});  // MOVEQ #5,D0: the tables still run it
    m.step();
    EXPECT_EQ(m.d(0), 5u);
}

TEST(M68kCore, TwoObjectsShareOneCoreAndTheLaterInitWins) {
    M68kMachine m;
    m.code(0x1000, {0x7005});  // MOVEQ #5,D0
    M68000 other;
    EXPECT_EQ(m.st().pc, 0x1000u) << "creating an object touches nothing";
    other.execute(1);
    EXPECT_EQ(m.d(0), 5u) << "the second object runs the same core";
    // A table of another core family leaves the open-bus defaults.
    CpuMemoryCallbacks wrongFamily = Mc6809Callbacks{};
    other.init(nullptr, &wrongFamily);
    m.st().pc = 0x1000;
    other.execute(1);  // opcode read as 0xFFFF: line F through an open-bus vector
    EXPECT_EQ(m.st().pc, 0xFFFFFFFFu);
}

// --- branch to itself ends the slice -----------------------------------------------------
TEST(M68kExecute, BraOrJmpToItselfEndsTheSlice) {
    {
        M68kMachine m;
        m.code(0x1000, {0x60FE});
        EXPECT_EQ(m.cpu.execute(1000), 1010);
        EXPECT_EQ(m.st().pc, 0x1000u);
    }
    {
        M68kMachine m;
        m.a(0) = 0x1000;
        m.code(0x1000, {0x4ED0});  // JMP (A0)
        EXPECT_EQ(m.cpu.execute(1000), 1008);
    }
    {
        M68kMachine m;
        m.setCcr(0);  // Z clear: BNE to itself keeps looping through the budget
        m.code(0x1000, {0x66FE});
        EXPECT_EQ(m.cpu.execute(100), 104);
    }
}

// --- exceptions ---------------------------------------------------------------------------
TEST(M68kExceptions, TrapFromUserModeBuildsFrameOnSupervisorStack) {
    M68kMachine m;
    m.st().savedStackPointers[0] = 0x8000;
    m.a(7) = 0x9000;
    m68kWriteSr(0x0000);  // user mode: A7 <- USP
    ASSERT_EQ(m.a(7), 0x8000u);
    m.bus.setDword(0x8C, 0x00004000);
    m.code(0x1000, {0x4E43});  // TRAP #3
    EXPECT_EQ(m.step(), 38);
    EXPECT_EQ(m.a(7), 0x8FFAu);
    EXPECT_EQ(m.st().savedStackPointers[0], 0x8000u);
    EXPECT_EQ(m.bus.dword(0x8FFC), 0x1002u);
    EXPECT_EQ(m.bus.word(0x8FFA) & 0x2000, 0u) << "old SR with S = 0";
    EXPECT_EQ(m.st().pc, 0x4000u);
    EXPECT_EQ(m.st().flagS, 4u);
}

TEST(M68kExceptions, MoveToSrInUserModeIsPrivilegeViolationWithoutReadingSource) {
    M68kMachine m;
    m68kWriteSr(0x0000);
    m.bus.setDword(8 * 4, 0x6000);
    m.a(0) = 0x7000;
    m.code(0x1000, {0x46D0});  // MOVE (A0),SR
    m.bus.logging = true;
    EXPECT_EQ(m.step(), 34);
    for (const auto& e : m.bus.log) EXPECT_NE(e.address, 0x7000u) << "source was read";
    EXPECT_EQ(m.bus.dword(m.a(7) + 2), 0x1000u);
    EXPECT_EQ(m.st().pc, 0x6000u);
}

TEST(M68kExceptions, MoveFromSrWorksInUserMode) {
    M68kMachine m;
    m68kWriteSr(0x0015);
    m.d(0) = 0xFFFF0000;
    m.code(0x1000, {0x40C0});
    EXPECT_EQ(m.step(), 6);
    EXPECT_EQ(m.d(0), 0xFFFF0015u);
}

TEST(M68kExceptions, MoveToSrDropsT0AndM) {
    M68kMachine m;
    m.code(0x1000, {0x46FC, 0x7700});
    m.step();
    EXPECT_EQ(m68kPackSr(), 0x2700u);
    EXPECT_EQ(m.st().flagM, 0u);
    EXPECT_EQ(m.st().flagT0, 0u);
}

TEST(M68kExceptions, RteToUserModeSwapsStacks) {
    M68kMachine m;
    m.st().savedStackPointers[0] = 0x5000;
    m.a(7) = 0x8000;
    m.bus.setWord(0x8000, 0x0000);   // SR: user mode
    m.bus.setDword(0x8002, 0x3000);  // PC
    m.code(0x1000, {0x4E73});
    EXPECT_EQ(m.step(), 20);
    EXPECT_EQ(m.a(7), 0x5000u);
    EXPECT_EQ(m.st().savedStackPointers[4], 0x8006u);
    EXPECT_EQ(m.st().pc, 0x3000u);
    EXPECT_EQ(m.st().flagS, 0u);
}

struct ChkCase {
    uint32_t dn;
    uint16_t bound;
    bool traps;
    bool n;
    bool z;
};

void PrintTo(const ChkCase& c, std::ostream* os) {
    *os << "CHK of " << td::test::hex(c.dn, 8) << " against " << c.bound;
}

class M68kChk : public ::testing::TestWithParam<ChkCase> {};

TEST_P(M68kChk, BoundsAndFlags) {
    const ChkCase c = GetParam();
    M68kMachine m;
    m.bus.setDword(6 * 4, 0x6000);
    m.setCcr(kC | kV);
    m.d(1) = c.dn;
    m.code(0x1000, {0x43BC, c.bound});  // CHK #bound,D1
    int32_t used = m.step();
    EXPECT_EQ(m.st().pc, c.traps ? 0x6000u : 0x1004u);
    EXPECT_EQ(used, c.traps ? 14 + 40 : 14);
    EXPECT_EQ((m.ccr() & kN) != 0, c.n);
    EXPECT_EQ((m.ccr() & kZ) != 0, c.z);
    EXPECT_EQ(m.ccr() & (kV | kC), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, M68kChk,
                         ::testing::Values(ChkCase{0x00010005, 3, true, false, false},
                                           ChkCase{0x0000FFFF, 3, true, true, false},
                                           ChkCase{0, 0, false, false, true},
                                           ChkCase{3, 3, false, false, false}),
                         [](const ::testing::TestParamInfo<ChkCase>& info) {
                             return "D" + td::test::hex(info.param.dn, 8) + "_Bound" +
                                    std::to_string(info.param.bound);
                         });

TEST(M68kExceptions, ResetInstructionCosts132AndChangesNothing) {
    M68kMachine m;
    m.d(0) = 5;
    m.code(0x1000, {0x4E70});
    EXPECT_EQ(m.step(), 132);
    EXPECT_EQ(m.d(0), 5u);
    EXPECT_EQ(m.st().pc, 0x1002u);
}

TEST(M68kExceptions, DivideByZeroTrapsAfterReadingTheSource) {
    M68kMachine m;
    m.bus.setDword(5 * 4, 0x6000);
    m.d(0) = 1234;
    m.setCcr(kN | kC);
    m.code(0x1000, {0x80FC, 0x0000});  // DIVU #0,D0
    EXPECT_EQ(m.step(), 144 + 38);
    EXPECT_EQ(m.d(0), 1234u);
    EXPECT_EQ(m.ccr(), kN | kC);
    EXPECT_EQ(m.bus.dword(m.a(7) + 2), 0x1004u);
}

// --- what a bus callback sees ------------------------------------------------------------
// A callback may look at the PC in the state record and may take an interrupt
// (a board raising a line from an I/O access); the core must see the PC the
// interrupt left, not one it kept aside.
struct M68kWatchCase {
    const char* name;
    std::vector<uint16_t> code;  // at 0x1000
    uint32_t watched;            // word address whose access is watched
    bool write;                  // watch a word write (else a word read)
    bool interrupt;              // take a level-7 interrupt from that access
    uint32_t pcSeen;             // the record's PC during the access
    uint32_t pcAfter;            // the PC after the instruction
};

class M68kCallbackView : public ::testing::TestWithParam<M68kWatchCase> {
protected:
    struct Watch {
        td::test::FlatBus68k* bus = nullptr;
        M68000* cpu = nullptr;
        const M68kWatchCase* c = nullptr;
        int hits = 0;
        uint32_t pcSeen = 0;
        void seen(uint32_t address, bool write) {
            if (address != c->watched || write != c->write) return;
            ++hits;
            pcSeen = m68kState().pc;
            if (c->interrupt) cpu->setInputLine(7, 1);
        }
    };
    static Watch& of(void* ctx) { return *static_cast<Watch*>(ctx); }
    static uint32_t read16(void* ctx, uint32_t a) {
        const uint32_t v = td::test::FlatBus68k::read16(of(ctx).bus, a);
        of(ctx).seen(a, false);
        return v;
    }
    static void write16(void* ctx, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write16(of(ctx).bus, a, v);
        of(ctx).seen(a, true);
    }
    static uint32_t read8(void* ctx, uint32_t a) {
        return td::test::FlatBus68k::read8(of(ctx).bus, a);
    }
    static void write8(void* ctx, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write8(of(ctx).bus, a, v);
    }
    static uint32_t read32(void* ctx, uint32_t a) {
        return td::test::FlatBus68k::read32(of(ctx).bus, a);
    }
    static void write32(void* ctx, uint32_t a, uint32_t v) {
        td::test::FlatBus68k::write32(of(ctx).bus, a, v);
    }
};

TEST_P(M68kCallbackView, SeesTheRecordsPcAndKeepsWhereAnInterruptLeftIt) {
    const M68kWatchCase& c = GetParam();
    M68kMachine m;
    m.bus.setDword((24 + 7) * 4, 0x7700);
    m.bus.setWord(0x2000, 0x1234);
    uint32_t at = 0x1000;
    for (uint16_t w : c.code) m.bus.setWord(at, w), at += 2;
    Watch w;
    w.bus = &m.bus;
    w.cpu = &m.cpu;
    w.c = &c;
    CpuMemoryCallbacks table = M68000Callbacks{read8, write8, read16, write16, read32, write32};
    m.cpu.init(&w, &table);
    m.st().pc = 0x1000;
    m.step();
    EXPECT_EQ(w.hits, 1);
    EXPECT_EQ(w.pcSeen, c.pcSeen);
    EXPECT_EQ(m.st().pc, c.pcAfter);
    if (c.interrupt) {
        // The frame returns to where the instruction had got to.
        EXPECT_EQ(m.bus.dword(m.a(7) + 2), c.pcSeen);
        EXPECT_EQ(m.st().intMask, 0x700u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, M68kCallbackView,
    ::testing::Values(
        M68kWatchCase{"OpcodeFetch", {0x4E71}, 0x1000, false, false, 0x1000, 0x1002},
        M68kWatchCase{"SourceRead", {0x3039, 0x0000, 0x2000}, 0x2000, false, false, 0x1006, 0x1006},
        M68kWatchCase{
            "DestinationWrite", {0x33C0, 0x0000, 0x2000}, 0x2000, true, false, 0x1006, 0x1006},
        M68kWatchCase{"InterruptFromSourceRead",
                      {0x3039, 0x0000, 0x2000},
                      0x2000,
                      false,
                      true,
                      0x1006,
                      0x7700},
        M68kWatchCase{"InterruptFromDestinationWrite",
                      {0x33C0, 0x0000, 0x2000},
                      0x2000,
                      true,
                      true,
                      0x1006,
                      0x7700},
        M68kWatchCase{"InterruptFromReadModifyWrite",
                      {0x5279, 0x0000, 0x2000},
                      0x2000,
                      true,
                      true,
                      0x1006,
                      0x7700}),
    td::test::NameFromField{});

// --- interrupts ------------------------------------------------------------------------------
class M68kInterrupts : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t level = 1; level <= 7; ++level)
            m.bus.setDword((24 + level) * 4, 0x7000 + level * 0x100);
        m.code(0x1000, {0x4E71, 0x4E71, 0x4E71});
    }
    M68kMachine m;
};

TEST_F(M68kInterrupts, LevelSevenIsEdgeTriggeredAndTakenUnderMaskSeven) {
    m.cpu.setInputLine(7, 1);
    EXPECT_EQ(m.st().pc, 0x7700u);
    EXPECT_EQ(m.st().intLevel, 0u);
    EXPECT_EQ(m.st().intMask, 0x700u);
    m.cpu.setInputLine(7, 1);
    EXPECT_EQ(m.st().intCycles, 88u) << "two level-7 interrupts taken";
    EXPECT_EQ(m.a(7), 0x9000u - 12);
}

TEST_F(M68kInterrupts, MaskedLevelStaysPendingUntilRteLowersTheMask) {
    m68kWriteSr(0x2500);
    m.cpu.setInputLine(5, 1);
    EXPECT_EQ(m.st().pc, 0x1000u);
    EXPECT_EQ(m.st().intLevel, 0x500u);
    // RTE restoring a mask of 4.
    m.a(7) -= 6;
    m.bus.setWord(m.a(7), 0x2400);
    m.bus.setDword(m.a(7) + 2, 0x1000);
    m.code(0x2000, {0x4E73});
    int32_t used = m.step();
    EXPECT_EQ(m.st().pc, 0x7500u);
    EXPECT_EQ(used, 20 + 44) << "interrupt cycles charged inside the running call";
    EXPECT_EQ(m.bus.dword(m.a(7) + 2), 0x1000u);
}

TEST_F(M68kInterrupts, ClearingAnyLineClearsThePendingLevel) {
    m68kWriteSr(0x2700);
    m.cpu.setInputLine(5, 1);
    m.cpu.setInputLine(3, 0);
    EXPECT_EQ(m.st().intLevel, 0u);
    m.cpu.setInputLine(5, 1);
    m.cpu.setInputLine(0, 1);
    EXPECT_EQ(m.st().intLevel, 0u);
}

TEST_F(M68kInterrupts, LinesOutsideZeroToSevenAreIgnored) {
    m68kWriteSr(0x2000);
    m.cpu.setInputLine(8, 1);
    m.cpu.setInputLine(-1, 1);
    EXPECT_EQ(m.st().intLevel, 0u);
    EXPECT_EQ(m.st().pc, 0x1000u);
}

TEST_F(M68kInterrupts, ZeroAutovectorFallsBackToVectorFifteen) {
    m.bus.setDword(27 * 4, 0);
    m.bus.setDword(0x3C, 0x00ABC0);
    m68kWriteSr(0x2000);
    m.cpu.setInputLine(3, 1);
    EXPECT_EQ(m.st().pc, 0xABC0u);
    EXPECT_EQ(m.st().intCycles, 44u);
    EXPECT_EQ(m.st().intMask, 0x300u);
}

TEST_F(M68kInterrupts, AndiToSrTakesPendingInterruptRightAway) {
    m.cpu.setInputLine(3, 1);
    ASSERT_EQ(m.st().intLevel, 0x300u);
    m.code(0x1000, {0x027C, 0xF8FF});
    m.step();
    EXPECT_EQ(m.st().pc, 0x7300u);
    EXPECT_EQ(m.bus.dword(m.a(7) + 2), 0x1004u);
}

TEST_F(M68kInterrupts, StopWaitsAndInterruptEndsIt) {
    m.code(0x1000, {0x4E72, 0x2000, 0x4E71});
    EXPECT_EQ(m.cpu.execute(100), 104) << "STOP ends the slice";
    EXPECT_EQ(m.st().stopState, 1u);
    m.st().intCycles = 10;
    EXPECT_EQ(m.cpu.execute(500), 500) << "stopped: the budget is used whole";
    EXPECT_EQ(m.st().intCycles, 0u) << "waiting interrupt cycles dropped";
    EXPECT_EQ(m.st().pc, 0x1004u);
    m.cpu.setInputLine(2, 1);
    EXPECT_EQ(m.st().stopState, 0u);
    EXPECT_EQ(m.st().pc, 0x7200u);
    EXPECT_EQ(m.bus.dword(m.a(7) + 2), 0x1004u);
    m.bus.setWord(0x7200, 0x4E71);
    EXPECT_EQ(m.cpu.execute(1), 44 + 4) << "interrupt cycles charged by the next call";
}

TEST_F(M68kInterrupts, StopWithPendingLevelTakesItAtOnce) {
    m.cpu.setInputLine(2, 1);
    m.code(0x1000, {0x4E72, 0x2000});
    m.step();
    EXPECT_EQ(m.st().stopState, 0u);
    EXPECT_EQ(m.st().pc, 0x7200u);
}

// --- MOVEM costs ---------------------------------------------------------------------------------
struct MovemCase {
    uint16_t opcode;
    uint16_t list;
    int cycles;
    const char* what;
};

void PrintTo(const MovemCase& c, std::ostream* os) {
    *os << c.what;
}

class M68kMovemCost : public ::testing::TestWithParam<MovemCase> {};

TEST_P(M68kMovemCost, BasePlusPerRegister) {
    const MovemCase c = GetParam();
    M68kMachine m;
    m.a(0) = 0x4000;
    m.code(0x1000, {c.opcode, c.list, 0x0010});
    EXPECT_EQ(m.step(), c.cycles) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Costs, M68kMovemCost,
                         ::testing::Values(MovemCase{0x48E7, 0xFFFF, 8 + 128, "MOVEM.L all,-(A7)"},
                                           MovemCase{0x4890, 0x0003, 12 + 8, "MOVEM.W D0-D1,(A0)"},
                                           MovemCase{0x48D0, 0x0003, 16 + 16, "MOVEM.L D0-D1,(A0)"},
                                           MovemCase{0x4CD8, 0x0700, 12 + 24,
                                                     "MOVEM.L (A0)+,A0-A2"},
                                           MovemCase{0x4CA8, 0x0001, 20 + 4, "MOVEM.W (d16,A0),D0"},
                                           MovemCase{0x4C90, 0x0000, 16, "empty list: base only"}),
                         [](const ::testing::TestParamInfo<MovemCase>& info) {
                             return td::test::caseName(info.param.what);
                         });

TEST(M68kMovem, PredecrementOfAllRegistersStoresStartingA7First) {
    M68kMachine m;
    for (int i = 0; i < 15; ++i) m.st().registers[i] = 0x100 + static_cast<uint32_t>(i);
    m.code(0x1000, {0x48E7, 0xFFFF});
    m.step();
    EXPECT_EQ(m.a(7), 0x9000u - 64);
    EXPECT_EQ(m.bus.dword(0x9000 - 4), 0x9000u);
    EXPECT_EQ(m.bus.dword(0x9000 - 64), 0x100u) << "D0 lowest";
}

}  // namespace
}  // namespace emu::test
