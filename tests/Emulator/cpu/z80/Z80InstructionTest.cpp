// Instruction cases of the unprefixed, CB, ED and index pages: flags, costs,
// bus order and the places where this core's rules differ from the chip.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/z80/Z80Rig.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;

// Each case's code is loaded here and PC starts here, so the operand addresses in the expected bus
// events, such as 0x0101 and 0x0102, are this origin plus one and two.
constexpr uint16_t kOrigin = 0x0100;

// Bit masks of F. Bits 0x20 and 0x08 have no name here, and the checks compare the whole of f()
// against these masks, so every expectation also requires those two bits to read as zero.
enum Flag : uint8_t { C = 0x01, N = 0x02, PV = 0x04, H = 0x10, Z = 0x40, SF = 0x80 };

// One parameterized case. Setup runs after the code is loaded and PC and SP are set. Check runs
// only after every step has been taken and the cycle total has been compared.
struct InstrCase {
    std::string name;
    std::vector<uint8_t> code;  // at kOrigin
    std::function<void(Z80Rig&)> setup;
    std::function<void(Z80Rig&)> check;
    // The sum of the values returned by rig.step over all steps, compared exactly. Two-instruction
    // cases such as POP AF then PUSH AF give the parts as a sum, 10 + 11.
    int cycles;     // total returned by the execute calls
    // A repeating block instruction needs one step per pass. The LDIR case with BC = 3 takes three
    // steps of 16 cycles, for a total of 48.
    int steps = 1;  // execute(1) calls
};

// Gives gtest a printer for a parameter, so failure messages show the case name only and never the
// std::function members.
void PrintTo(const InstrCase& c, std::ostream* os) {
    *os << c.name;
}

// Every case in all three instantiations below runs through this fixture.
class Z80Instructions : public ::testing::TestWithParam<InstrCase> {
protected:
    // Sets z80Suspended back to 0 after each case, so a value left by one case cannot carry into
    // the next.
    void TearDown() override { z80Suspended = 0; }
};

TEST_P(Z80Instructions, Runs) {
    // The reference stays valid for the whole test body because gtest owns the parameter.
    const InstrCase& c = GetParam();
    Z80Rig rig;
    rig.bus.load(kOrigin, c.code);
    rig.s().pc = kOrigin;
    // SP 0x8000 makes pushes land at 0x7FFE and 0x7FFF and pops read from 0x8000. The setups place
    // their stack bytes at exactly those addresses.
    rig.s().sp = 0x8000;
    // Setup runs last, so it can overwrite the PC, SP or memory defaults just set and can turn
    // logging on after the code load.
    if (c.setup) c.setup(rig);
    int total = 0;
    // Each step adds its cycle count to the total. When a repeating instruction has not finished,
    // PC stays at kOrigin, so the next step runs the same instruction again.
    for (int i = 0; i < c.steps; ++i) total += rig.step();
    EXPECT_EQ(total, c.cycles);
    if (c.check) c.check(rig);
}

// Events of one kind from the bus log.
std::vector<BusEvent> only(const Z80Rig& rig, std::initializer_list<Access> kinds) {
    // Keeps log order and keeps events of any listed kind. The result is empty unless the case
    // turned logging on in its setup.
    std::vector<BusEvent> out;
    for (const auto& e : rig.bus.log) {
        for (Access k : kinds) {
            if (e.kind == k) out.push_back(e);
        }
    }
    return out;
}

// Returns true for a data Read at the address. The branch cases use a false result to show that an
// operand byte was skipped, not merely ignored.
bool readsAt(const Z80Rig& rig, uint32_t address) {
    for (const auto& e : rig.bus.log) {
        if (e.kind == Access::Read && e.address == address) return true;
    }
    return false;
}

// Usable directly as a setup, as the CALL case does, or called at the end of a longer one. Either
// way, only accesses made by the stepped instructions are logged.
auto logging = [](Z80Rig& r) { r.bus.logging = true; };

// --- Unprefixed page -----------------------------------------------------------------

const InstrCase kUnprefixed[] = {
    {"pop_af_push_af_clears_bits_5_and_3",
     {0xF1, 0xF5},
     [](Z80Rig& r) {
         // The low byte 0xFF pops into F and 0x12 into A.
         r.bus.load(0x8000, {0xFF, 0x12});
     },
     [](Z80Rig& r) {
         // PUSH writes 0xFF less bits 5 and 3 (0x28), giving 0xD7. F loses those bits on the way
         // in.
         EXPECT_EQ(r.bus.mem[0x8000], 0xD7);
         EXPECT_EQ(r.bus.mem[0x8001], 0x12);
         EXPECT_EQ(r.a(), 0x12);
     },
     10 + 11,
     2},
    {"add_a_b_80_80",
     {0x80},
     [](Z80Rig& r) {
         // setBC(0x8000) puts 0x80 in B. 0x80 + 0x80 = 0x100: A wraps to 0 with a carry out, and
         // two negatives giving a non-negative result set the overflow flag, PV.
         r.a() = 0x80;
         r.setBC(0x8000);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0);
         EXPECT_EQ(r.f(), Z | PV | C);
     },
     4},
    {"adc_a_n_half_carry_and_carry_in",
     {0xCE, 0x0F},
     [](Z80Rig& r) {
         // 0x00 + 0x0F + carry = 0x10. The low nibble overflows, setting H, and there is no carry
         // out of bit 7.
         r.a() = 0x00;
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x10);
         EXPECT_EQ(r.f(), H);
     },
     7},
    {"sub_n_borrow_and_overflow",
     {0xD6, 0x01},
     [](Z80Rig& r) { r.a() = 0x80; },
     [](Z80Rig& r) {
         // 0x80 - 1 = 0x7F. The borrow from bit 4 sets H, and -128 - 1 overflowing sets PV; N
         // marks a subtraction.
         EXPECT_EQ(r.a(), 0x7F);
         EXPECT_EQ(r.f(), H | PV | N);
     },
     7},
    {"sbc_a_a_with_carry",
     {0x9F},
     [](Z80Rig& r) {
         // 0x42 - 0x42 - 1 = 0xFF. The borrow out sets C, the low nibble 2 - 2 - 1 borrows and
         // sets H, and bit 7 sets S.
         r.a() = 0x42;
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0xFF);
         EXPECT_EQ(r.f(), SF | H | N | C);
     },
     4},
    {"cp_a_sets_z_and_n_only",
     {0xBF},
     [](Z80Rig& r) {
         // F = 0xFF beforehand shows that CP A clears every flag but Z and N, carry and half carry
         // included.
         r.a() = 0x99;
         r.setF(0xFF);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x99);
         EXPECT_EQ(r.f(), Z | N);
     },
     4},
    {"xor_a",
     {0xAF},
     [](Z80Rig& r) {
         // Zero has even parity, so PV is set. The F of 0xFF set beforehand shows that everything
         // else is cleared.
         r.a() = 0x5A;
         r.setF(0xFF);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0);
         EXPECT_EQ(r.f(), Z | PV);
     },
     4},
    {"and_hl_sets_h",
     {0xA6},
     [](Z80Rig& r) {
         // 0xF0 AND 0x3C = 0x30. AND always sets H here, and 0x30 has two set bits (even parity),
         // so PV is set. The memory read makes it 7 cycles.
         r.a() = 0xF0;
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0x3C;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x30);
         EXPECT_EQ(r.f(), H | PV);
     },
     7},
    {"inc_a_7f",
     {0x3C},
     [](Z80Rig& r) {
         // 0x7F + 1 = 0x80 sets S, H (from 0xF + 1) and PV (overflow). The C set beforehand
         // survives because INC leaves carry alone.
         r.a() = 0x7F;
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x80);
         EXPECT_EQ(r.f(), SF | H | PV | C);
     },
     4},
    {"dec_a_80",
     {0x3D},
     [](Z80Rig& r) {
         // 0x80 - 1 = 0x7F sets H (low nibble borrow), PV (overflow) and N. C stays as the 0 set
         // here.
         r.a() = 0x80;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x7F);
         EXPECT_EQ(r.f(), H | PV | N);
     },
     4},
    {"inc_hl_memory_reads_then_writes",
     {0x34},
     [](Z80Rig& r) {
         // 0xFF wraps to 0. The log must hold exactly one read, then one write, at the same
         // address.
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0xFF;
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x4000], 0);
         const std::vector<BusEvent> expected = {{Access::Read, 0x4000, 0xFF},
                                                 {Access::Write, 0x4000, 0x00}};
         EXPECT_EQ(only(r, {Access::Read, Access::Write}), expected);
     },
     11},
    {"ld_hl_n_reads_n_before_writing",
     {0x36, 0x5A},
     [](Z80Rig& r) {
         // The immediate byte at 0x0101 appears as a Read, not an opcode fetch, and comes before
         // the write to (HL).
         r.setHL(0x4000);
         logging(r);
     },
     [](Z80Rig& r) {
         const std::vector<BusEvent> expected = {{Access::Read, 0x0101, 0x5A},
                                                 {Access::Write, 0x4000, 0x5A}};
         EXPECT_EQ(only(r, {Access::Read, Access::Write}), expected);
     },
     10},
    {"daa_9a",
     {0x27},
     [](Z80Rig& r) {
         // 0x9A: the low nibble A > 9 and the high nibble > 9, so 0x66 is added. 0x9A + 0x66 =
         // 0x100 gives A = 0 with C, Z, H and even parity (PV).
         r.a() = 0x9A;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x00);
         EXPECT_EQ(r.f(), Z | H | PV | C);
     },
     4},
    {"daa_3c",
     {0x27},
     [](Z80Rig& r) {
         // Low nibble C > 9 adds 6: 0x3C + 6 = 0x42. The nibble carry sets H, and 0x42 has two
         // bits set, so PV is set. There is no C.
         r.a() = 0x3C;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x42);
         EXPECT_EQ(r.f(), H | PV);
     },
     4},
    {"daa_after_subtraction",
     {0x27},
     [](Z80Rig& r) {
         // With N and H set, 6 is subtracted: 0x0F - 6 = 0x09. N is kept, H clears, and 0x09 has
         // two bits set, so PV is set.
         r.a() = 0x0F;
         r.setF(N | H);
     },  // 0x15 - 0x06 in BCD
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x09);
         EXPECT_EQ(r.f(), PV | N);
     },
     4},
    {"djnz_b1_falls_through_without_reading_e",
     {0x10, 0x05},
     [](Z80Rig& r) {
         // B = 1 decrements to 0, so DJNZ falls through to 0x0102. The case pins 10 cycles, and
         // the displacement at 0x0101 is never read.
         r.setBC(0x0100);
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.b(), 0);
         EXPECT_EQ(r.s().pc, 0x0102);
         EXPECT_FALSE(readsAt(r, 0x0101));
     },
     10},
    {"djnz_taken",
     {0x10, 0xFE},
     [](Z80Rig& r) { r.setBC(0x0200); },
     [](Z80Rig& r) {
         // B = 2 becomes 1. The displacement 0xFE (-2) from 0x0102 lands back on 0x0100, costing
         // 13.
         EXPECT_EQ(r.b(), 1);
         EXPECT_EQ(r.s().pc, 0x0100);
     },
     13},
    {"jr_z_not_taken_reads_nothing",
     {0x28, 0x05},
     [](Z80Rig& r) {
         // Z is clear, so JR Z is not taken. It costs 7 and never reads the displacement byte.
         r.setF(0);
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().pc, 0x0102);
         EXPECT_FALSE(readsAt(r, 0x0101));
     },
     7},
    {"jr_z_taken",
     {0x28, 0x05},
     [](Z80Rig& r) { r.setF(Z); },
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0107); },
     12},
    {"jr_backwards", {0x18, 0x80}, nullptr, [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0082); }, 12},
    {"jp_cc_costs_ten_either_way",
     {0xDA, 0x34, 0x12},
     [](Z80Rig& r) { r.setF(0); },
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0103); },
     10},
    {"call_nn_pushes_before_reading_target",
     {0xCD, 0x34, 0x12},
     logging,
     [](Z80Rig& r) {
         // The return address 0x0103 is written low byte first (0x7FFE, then 0x7FFF) before either
         // target byte is read. The high byte at 0x0102 is read before the low byte at 0x0101.
         EXPECT_EQ(r.s().pc, 0x1234);
         const std::vector<BusEvent> expected = {{Access::Write, 0x7FFE, 0x03},
                                                 {Access::Write, 0x7FFF, 0x01},
                                                 {Access::Read, 0x0102, 0x12},
                                                 {Access::Read, 0x0101, 0x34}};
         EXPECT_EQ(only(r, {Access::Read, Access::Write}), expected);
     },
     17},
    {"call_cc_not_taken",
     {0xC4, 0x34, 0x12},
     [](Z80Rig& r) { r.setF(Z); },
     [](Z80Rig& r) {
         // With Z set, CALL NZ is not taken. It costs 10, and SP is untouched because nothing is
         // pushed.
         EXPECT_EQ(r.s().pc, 0x0103);
         EXPECT_EQ(r.s().sp, 0x8000);
     },
     10},
    {"ret_cc_taken",
     {0xC0},
     [](Z80Rig& r) {
         // F = 0 makes RET NZ taken. It pops 0x78 then 0x56 into PC 0x5678, SP rises by two, and
         // it costs 11.
         r.setF(0);
         r.bus.load(0x8000, {0x78, 0x56});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().pc, 0x5678);
         EXPECT_EQ(r.s().sp, 0x8002);
     },
     11},
    {"ret_cc_not_taken",
     {0xC8},
     [](Z80Rig& r) { r.setF(0); },
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0101); },
     5},
    {"rst_28",
     {0xEF},
     nullptr,
     [](Z80Rig& r) {
         // The pushed address is 0x0101, the byte after the one-byte RST. It is 0x0101 whichever
         // byte order word() uses.
         EXPECT_EQ(r.s().pc, 0x0028);
         EXPECT_EQ(r.bus.word(0x7FFE), 0x0101);
     },
     11},
    {"ld_nn_hl_at_ffff_wraps_high_byte",
     {0x22, 0xFF, 0xFF},
     [](Z80Rig& r) { r.setHL(0xABCD); },
     [](Z80Rig& r) {
         // The address of the second byte, 0xFFFF + 1, wraps to 0x0000 instead of going past the
         // 64K space.
         EXPECT_EQ(r.bus.mem[0xFFFF], 0xCD);
         EXPECT_EQ(r.bus.mem[0x0000], 0xAB);
     },
     16},
    {"ld_hl_nn_reads_high_byte_first",
     {0x2A, 0x00, 0x50},
     [](Z80Rig& r) {
         // The order is pinned as the operand's high byte (0x0102) before its low byte (0x0101),
         // and then the data's high byte (0x5001) before its low byte (0x5000).
         r.bus.load(0x5000, {0x34, 0x12});
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x1234);
         const std::vector<BusEvent> expected = {{Access::Read, 0x0102, 0x50},
                                                 {Access::Read, 0x0101, 0x00},
                                                 {Access::Read, 0x5001, 0x12},
                                                 {Access::Read, 0x5000, 0x34}};
         EXPECT_EQ(only(r, {Access::Read}), expected);
     },
     16},
    {"ex_sp_hl_reads_then_writes",
     {0xE3},
     [](Z80Rig& r) {
         // Like LD HL,(nn), the stack word is read high byte first. It is then written low byte
         // first, with the old L 0xBB at 0x8000 and H 0xAA at 0x8001.
         r.setHL(0xAABB);
         r.bus.load(0x8000, {0x22, 0x11});
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x1122);
         const std::vector<BusEvent> expected = {{Access::Read, 0x8001, 0x11},
                                                 {Access::Read, 0x8000, 0x22},
                                                 {Access::Write, 0x8000, 0xBB},
                                                 {Access::Write, 0x8001, 0xAA}};
         EXPECT_EQ(only(r, {Access::Read, Access::Write}), expected);
     },
     19},
    {"ex_af_af_packs_and_unpacks",
     {0x08},
     [](Z80Rig& r) {
         // A = 0x12 with F = 0xFF is stored as 0x12D7, with bits 5 and 3 dropped. The incoming
         // 0x34C1 unpacks to A = 0x34 and F = 0xC1, which is SF | Z | C.
         r.a() = 0x12;
         r.setF(0xFF);
         r.s().afAlt = 0x34C1;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().afAlt, 0x12D7);
         EXPECT_EQ(r.a(), 0x34);
         EXPECT_EQ(r.f(), SF | Z | C);
     },
     4},
    {"exx_swaps_three_pairs",
     {0xD9},
     [](Z80Rig& r) {
         // The alternate pairs are set directly in state, so the check can see all six values
         // move.
         r.setBC(0x1111);
         r.setDE(0x2222);
         r.setHL(0x3333);
         r.s().bcAlt = 0xAAAA;
         r.s().deAlt = 0xBBBB;
         r.s().hlAlt = 0xCCCC;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bc(), 0xAAAA);
         EXPECT_EQ(r.de(), 0xBBBB);
         EXPECT_EQ(r.hl(), 0xCCCC);
         EXPECT_EQ(r.s().bcAlt, 0x1111);
         EXPECT_EQ(r.s().deAlt, 0x2222);
         EXPECT_EQ(r.s().hlAlt, 0x3333);
     },
     4},
    {"add_hl_bc_half_carry_from_bit_11",
     {0x09},
     [](Z80Rig& r) {
         // 0x0FFF + 1 carries out of bit 11, setting H. S, Z and PV survive from before and N is
         // cleared, so a 16-bit add touches only H, N and C.
         r.setHL(0x0FFF);
         r.setBC(0x0001);
         r.setF(SF | Z | PV | N);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x1000);
         EXPECT_EQ(r.f(), SF | Z | PV | H);
     },
     11},
    {"add_hl_hl_carry",
     {0x29},
     [](Z80Rig& r) { r.setHL(0x8000); },
     [](Z80Rig& r) {
         // 0x8000 + 0x8000 carries out of bit 15. HL wraps to 0 and C is set.
         EXPECT_EQ(r.hl(), 0x0000);
         EXPECT_EQ(r.f(), Z | C);
     },
     11},
    {"rla_through_carry",
     {0x17},
     [](Z80Rig& r) {
         // Bit 7 of 0x80 goes to C and the old C into bit 0, giving 0x01. H and N clear, and S
         // survives from before.
         r.a() = 0x80;
         r.setF(C | SF | H | N);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x01);
         EXPECT_EQ(r.f(), SF | C);
     },
     4},
    {"rrca",
     {0x0F},
     [](Z80Rig& r) { r.a() = 0x01; },
     [](Z80Rig& r) {
         // Bit 0 of 0x01 goes both to bit 7 and to C, giving 0x80.
         EXPECT_EQ(r.a(), 0x80);
         EXPECT_EQ(r.f(), Z | C);
     },
     4},
    {"cpl",
     {0x2F},
     [](Z80Rig& r) {
         // CPL inverts 0x0F to 0xF0 and sets H and N. No other flag changes from the 0 set here.
         r.a() = 0x0F;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0xF0);
         EXPECT_EQ(r.f(), H | N);
     },
     4},
    {"ccf_moves_carry_to_h",
     {0x3F},
     [](Z80Rig& r) { r.setF(C | N); },
     [](Z80Rig& r) { EXPECT_EQ(r.f(), H); },
     4},
    {"scf", {0x37}, [](Z80Rig& r) { r.setF(H | N); }, [](Z80Rig& r) { EXPECT_EQ(r.f(), C); }, 4},
    {"out_n_a_port_is_a_high_n_low",
     {0xD3, 0x34},
     [](Z80Rig& r) { r.a() = 0x12; },
     [](Z80Rig& r) {
         // The port is formed from A as the high byte (0x12) and n as the low byte (0x34).
         const std::vector<BusEvent> expected = {{Access::PortWrite, 0x1234, 0x12}};
         EXPECT_EQ(r.bus.portWrites, expected);
     },
     11},
    {"in_a_n_changes_no_flag",
     {0xDB, 0x34},
     [](Z80Rig& r) {
         // The reader returns 0 only at port 0x1234, so a wrong port would give 0x55. A zero
         // result still leaves F at 0.
         r.a() = 0x12;
         r.setF(0);
         r.bus.portReader = [](uint16_t port) { return port == 0x1234 ? 0x00 : 0x55; };
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x00);
         EXPECT_EQ(r.f(), 0);
     },
     11},
    {"ld_sp_hl",
     {0xF9},
     [](Z80Rig& r) { r.setHL(0x4321); },
     [](Z80Rig& r) { EXPECT_EQ(r.s().sp, 0x4321); },
     6},
};

// Each case's name becomes its test name, so names must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Unprefixed, Z80Instructions, ::testing::ValuesIn(kUnprefixed),
                         [](const auto& info) { return info.param.name; });

// --- CB and ED pages ----------------------------------------------------------------

const InstrCase kBitAndExtended[] = {
    {"sll_b_80",
     {0xCB, 0x30},
     [](Z80Rig& r) { r.setBC(0x8000); },
     [](Z80Rig& r) {
         // CB 30 shifts left and sets bit 0: 0x80 becomes 0x01, with the old bit 7 in C.
         EXPECT_EQ(r.b(), 0x01);
         EXPECT_EQ(r.f(), C);
     },
     8},
    {"srl_clears_s",
     {0xCB, 0x3F},
     [](Z80Rig& r) { r.a() = 0xFF; },
     [](Z80Rig& r) {
         // 0xFF shifted right is 0x7F, so S clears. Seven set bits is odd parity, so there is no
         // PV. Bit 0 goes to C.
         EXPECT_EQ(r.a(), 0x7F);
         EXPECT_EQ(r.f(), C);
     },
     8},
    {"sra_keeps_bit_7",
     {0xCB, 0x2F},
     [](Z80Rig& r) { r.a() = 0x81; },
     [](Z80Rig& r) {
         // 0x81 becomes 0xC0, keeping bit 7, so S is set. Bit 0 goes to C, and 0xC0 has even
         // parity, so PV is set.
         EXPECT_EQ(r.a(), 0xC0);
         EXPECT_EQ(r.f(), SF | PV | C);
     },
     8},
    {"rl_hl_memory",
     {0xCB, 0x16},
     [](Z80Rig& r) {
         // RL (HL) on 0x80 with C clear writes 0x00 back. Z and PV (zero is even parity) are set,
         // C takes the old bit 7, and it costs 15 for the read and write.
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0x80;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x4000], 0x00);
         EXPECT_EQ(r.f(), Z | PV | C);
     },
     15},
    {"bit7_a_zero_leaves_s_set",
     {0xCB, 0x7F},
     [](Z80Rig& r) {
         // BIT 7 of zero sets Z, H and PV but leaves S as it was. The S and C set beforehand both
         // survive.
         r.a() = 0x00;
         r.setF(SF | C);
     },
     [](Z80Rig& r) { EXPECT_EQ(r.f(), SF | Z | H | PV | C); },
     8},
    {"bit7_a_zero_leaves_s_clear",
     {0xCB, 0x7F},
     [](Z80Rig& r) {
         // The same test with N set beforehand: N is cleared and the clear S stays clear. S
         // follows the old F, not the tested bit, when the bit is 0.
         r.a() = 0x00;
         r.setF(N);
     },
     [](Z80Rig& r) { EXPECT_EQ(r.f(), Z | H | PV); },
     8},
    {"bit7_a_80_sets_s",
     {0xCB, 0x7F},
     [](Z80Rig& r) {
         // Bit 7 of 0x80 is 1, so Z and PV stay clear and S is set.
         r.a() = 0x80;
         r.setF(0);
     },
     [](Z80Rig& r) { EXPECT_EQ(r.f(), SF | H); },
     8},
    {"bit3_never_changes_s",
     {0xCB, 0x5F},
     [](Z80Rig& r) {
         // Bit 3 of 0x88 is set, so only H results. S stays clear even though bit 7 of A is 1.
         r.a() = 0x88;
         r.setF(0);
     },
     [](Z80Rig& r) { EXPECT_EQ(r.f(), H); },
     8},
    {"bit_hl_costs_12_and_writes_nothing",
     {0xCB, 0x46},
     [](Z80Rig& r) {
         // BIT 0,(HL) finds bit 0 set, so only H results. It costs 12 and the log must hold no
         // write.
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0x01;
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.f(), H);
         EXPECT_TRUE(only(r, {Access::Write}).empty());
     },
     12},
    {"res_set_change_no_flag",
     {0xCB, 0xFE},
     [](Z80Rig& r) {
         // CB FE sets bit 7 of (HL): zeroed memory becomes 0x80. The 0xD7 in F must come through
         // unchanged.
         r.setHL(0x4000);
         r.setF(0xD7);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x4000], 0x80);
         EXPECT_EQ(r.f(), 0xD7);
     },
     15},
    {"ed_00_costs_nothing_so_next_instruction_runs",
     {0xED, 0x00, 0x00},
     nullptr,
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0103); },
     4},
    {"ed_77_is_a_nop_costing_8",
     {0xED, 0x77},
     nullptr,
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0102); },
     8},
    {"ed_76_selects_im_2", {0xED, 0x76}, nullptr, [](Z80Rig& r) { EXPECT_EQ(r.s().im, 2); }, 8},
    {"ed_56_selects_im_1", {0xED, 0x56}, nullptr, [](Z80Rig& r) { EXPECT_EQ(r.s().im, 1); }, 8},
    {"in_f_bc_sets_all_flags_from_the_byte",
     {0xED, 0x70},
     [](Z80Rig& r) {
         // ED 70 puts the port byte 0xFF into F as 0xD7 (bits 5 and 3 dropped). A, BC and HL keep
         // their values, so no register takes the byte.
         r.setBC(0x1234);
         r.a() = 0x11;
         r.setF(0);
         r.bus.portValue = 0xFF;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.f(), 0xD7);
         EXPECT_EQ(r.a(), 0x11);
         EXPECT_EQ(r.bc(), 0x1234);
         EXPECT_EQ(r.hl(), 0);
     },
     12},
    {"in_r_bc_uses_the_whole_pair",
     {0xED, 0x58},
     [](Z80Rig& r) {
         // The reader returns 0 only at 0xAB34, so the port must be the whole of BC. E gets 0,
         // setting Z and PV (even parity), and the C set beforehand is kept.
         r.setBC(0xAB34);
         r.setF(C);
         r.bus.portReader = [](uint16_t port) { return port == 0xAB34 ? 0x00 : 0x80; };
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.de() & 0xFF, 0x00);
         EXPECT_EQ(r.f(), Z | PV | C);
     },
     12},
    {"out_bc_f_outputs_the_packed_flags",
     {0xED, 0x71},
     [](Z80Rig& r) {
         // ED 71 writes F, here 0x55, to port BC.
         r.setBC(0x0234);
         r.setF(0x55);
     },
     [](Z80Rig& r) {
         const std::vector<BusEvent> expected = {{Access::PortWrite, 0x0234, 0x55}};
         EXPECT_EQ(r.bus.portWrites, expected);
     },
     12},
    {"sbc_hl_de_overflow",
     {0xED, 0x52},
     [](Z80Rig& r) {
         // 0x8000 - 1 = 0x7FFF. Signed overflow sets PV, the borrow into bit 12 sets H, and N
         // marks the subtraction.
         r.setHL(0x8000);
         r.setDE(0x0001);
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x7FFF);
         EXPECT_EQ(r.f(), H | PV | N);
     },
     15},
    {"sbc_hl_hl_with_carry",
     {0xED, 0x62},
     [](Z80Rig& r) {
         // HL - HL - 1 = 0xFFFF. The borrow out sets C and the borrow through bit 11 sets H, along
         // with S and N.
         r.setHL(0x1234);
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0xFFFF);
         EXPECT_EQ(r.f(), SF | H | N | C);
     },
     15},
    {"adc_hl_bc_overflow_and_zero",
     {0xED, 0x4A},
     [](Z80Rig& r) {
         // 0x7FFF + 0x8000 + 1 = 0x10000 wraps to 0, setting Z and C. The carry out of bit 11 sets
         // H, and PV stays clear because the operands differ in sign.
         r.setHL(0x7FFF);
         r.setBC(0x8000);
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x0000);
         EXPECT_EQ(r.f(), Z | H | C);
     },
     15},
    {"ld_nn_sp",
     {0xED, 0x73, 0x00, 0x50},
     [](Z80Rig& r) { r.s().sp = 0xBEEF; },
     [](Z80Rig& r) {
         // SP is stored low byte first: 0xEF at 0x5000 and 0xBE at 0x5001.
         EXPECT_EQ(r.bus.mem[0x5000], 0xEF);
         EXPECT_EQ(r.bus.mem[0x5001], 0xBE);
     },
     20},
    {"ld_a_i_with_iff2",
     {0xED, 0x57},
     [](Z80Rig& r) {
         // A = I = 0x80 sets S. PV copies iff2 (1), H and N clear, and C survives.
         r.s().i = 0x80;
         r.s().iff2 = 1;
         r.setF(C | H | N);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x80);
         EXPECT_EQ(r.f(), SF | PV | C);
     },
     9},
    {"ld_a_r_reads_r_after_this_instruction_advanced_it",
     {0xED, 0x5F},
     [](Z80Rig& r) { r.s().r = 0x7F; },
     [](Z80Rig& r) {
         // R starts at 0x7F, and the expected A of 0 with only Z comes from R as this instruction
         // leaves it, wrapping within its low seven bits.
         EXPECT_EQ(r.a(), 0x00);
         EXPECT_EQ(r.f(), Z);
     },
     9},
    {"neg_80",
     {0xED, 0x44},
     [](Z80Rig& r) { r.a() = 0x80; },
     [](Z80Rig& r) {
         // 0 - 0x80 = 0x80. Overflow sets PV, a non-zero A sets C, and the result sets S.
         EXPECT_EQ(r.a(), 0x80);
         EXPECT_EQ(r.f(), SF | PV | N | C);
     },
     8},
    {"neg_0",
     {0xED, 0x7C},
     [](Z80Rig& r) { r.a() = 0x00; },
     [](Z80Rig& r) {
         // ED 7C acts like ED 44 here. 0 - 0 = 0 gives Z and N with no carry.
         EXPECT_EQ(r.a(), 0x00);
         EXPECT_EQ(r.f(), Z | N);
     },
     8},
    {"neg_1",
     {0xED, 0x44},
     [](Z80Rig& r) { r.a() = 0x01; },
     [](Z80Rig& r) {
         // 0 - 1 = 0xFF with S, H, N and C. There is no overflow.
         EXPECT_EQ(r.a(), 0xFF);
         EXPECT_EQ(r.f(), SF | H | N | C);
     },
     8},
    {"reti_sets_iff1_even_with_iff2_clear",
     {0xED, 0x4D},
     [](Z80Rig& r) {
         // Both flags start at 0. The check expects RETI to set iff1 while iff2 stays 0, to pop
         // 0x1234 into PC, and to cost 8.
         r.s().iff1 = 0;
         r.s().iff2 = 0;
         r.bus.load(0x8000, {0x34, 0x12});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().iff1, 1);
         EXPECT_EQ(r.s().iff2, 0);
         EXPECT_EQ(r.s().pc, 0x1234);
     },
     8},
    {"retn_copies_iff2_and_takes_latched_irq",
     {0xED, 0x45},
     [](Z80Rig& r) {
         // RETN copies iff2 (1) into iff1. With im 1 and the line held, the interrupt is taken in
         // the same step: 8 + 13 cycles, PC 0x0038, and iff1 back to 0.
         r.s().iff1 = 0;
         r.s().iff2 = 1;
         r.s().im = 1;
         r.s().irqLine = 1;
         r.bus.load(0x8000, {0x34, 0x12});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().pc, 0x0038);
         EXPECT_EQ(r.bus.word(0x8000), 0x3412);  // the RETN target was pushed back
         EXPECT_EQ(r.s().iff1, 0);
     },
     8 + 13},
    {"rld",
     {0xED, 0x6F},
     [](Z80Rig& r) {
         // The low nibble of A (A) goes to the low nibble of memory and the old low nibble (1) to
         // the high one, giving 0x1A. The old high nibble (3) goes into A, giving 0x73. Odd parity
         // means no PV, and C is kept.
         r.a() = 0x7A;
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0x31;
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x73);
         EXPECT_EQ(r.bus.mem[0x4000], 0x1A);
         EXPECT_EQ(r.f(), C);
     },
     18},
    {"rrd",
     {0xED, 0x67},
     [](Z80Rig& r) {
         // The low nibble of A (4) becomes the high nibble of memory, giving 0x42. The memory's
         // low nibble (0) goes into A, giving 0x80. S is set, and odd parity means no PV.
         r.a() = 0x84;
         r.setHL(0x4000);
         r.bus.mem[0x4000] = 0x20;
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0x80);
         EXPECT_EQ(r.bus.mem[0x4000], 0x42);
         EXPECT_EQ(r.f(), SF);
     },
     18},
    {"ldir_bc3_three_passes_of_16",
     {0xED, 0xB0},
     [](Z80Rig& r) {
         // Each step is one pass of 16 cycles. PC stays at 0x0100 while BC is non-zero and moves
         // to 0x0102 when BC reaches 0, which also clears PV.
         r.setHL(0x4000);
         r.setDE(0x5000);
         r.setBC(3);
         r.bus.load(0x4000, {1, 2, 3});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bc(), 0);
         EXPECT_EQ(r.s().pc, 0x0102);
         EXPECT_EQ(r.f() & PV, 0);
         EXPECT_EQ(r.bus.mem[0x5000], 1);
         EXPECT_EQ(r.bus.mem[0x5002], 3);
         EXPECT_EQ(r.hl(), 0x4003);
         EXPECT_EQ(r.de(), 0x5003);
     },
     48,
     3},
    {"lddr_moves_down",
     {0xED, 0xB8},
     [](Z80Rig& r) {
         // Copying runs downward: 8 at 0x4001 first, then 7 at 0x4000. Both pointers end one below
         // the last byte, at 0x3FFF.
         r.setHL(0x4001);
         r.setDE(0x5001);
         r.setBC(2);
         r.bus.load(0x4000, {7, 8});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x5000], 7);
         EXPECT_EQ(r.bus.mem[0x5001], 8);
         EXPECT_EQ(r.hl(), 0x3FFF);
     },
     32,
     2},
    {"cpir_stops_on_first_match",
     {0xED, 0xB1},
     [](Z80Rig& r) {
         // It compares 0x11, then 0x22, then 0x33. The match on the third pass sets Z and stops.
         // BC = 5 - 3 = 2 is non-zero, so PV is set, and HL points past the match.
         r.a() = 0x33;
         r.setHL(0x4000);
         r.setBC(5);
         r.bus.load(0x4000, {0x11, 0x22, 0x33, 0x44});
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.f(), Z | PV | N);
         EXPECT_EQ(r.bc(), 2);
         EXPECT_EQ(r.hl(), 0x4003);
         EXPECT_EQ(r.s().pc, 0x0102);
     },
     48,
     3},
    {"ini_b80",
     {0xED, 0xA2},
     [](Z80Rig& r) {
         // B falls from 0x80 to 0x7F and the port byte is stored at HL, which then rises. The case
         // pins F at exactly PV.
         r.setBC(0x8010);
         r.setHL(0x4000);
         r.bus.portValue = 0x01;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.b(), 0x7F);
         EXPECT_EQ(r.bus.mem[0x4000], 0x01);
         EXPECT_EQ(r.f(), PV);
         EXPECT_EQ(r.hl(), 0x4001);
     },
     16},
    {"ini_b1_port_ff",
     {0xED, 0xA2},
     [](Z80Rig& r) {
         // B falls from 1 to 0. This case pins F as Z | H | N | C for a port byte of 0xFF.
         r.setBC(0x0110);
         r.setHL(0x4000);
         r.bus.portValue = 0xFF;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.b(), 0);
         EXPECT_EQ(r.f(), Z | H | N | C);
     },
     16},
    {"ind_uses_b_minus_one",
     {0xED, 0xAA},
     [](Z80Rig& r) {
         // IND decrements both B (2 to 1) and HL. The case pins F as N alone for port byte 0xFF
         // with C = 0x10.
         r.setBC(0x0210);
         r.setHL(0x4000);
         r.bus.portValue = 0xFF;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.b(), 1);
         EXPECT_EQ(r.hl(), 0x3FFF);
         EXPECT_EQ(r.f(), N);
     },
     16},
    {"outi_bc_0234",
     {0xED, 0xA3},
     [](Z80Rig& r) {
         // The port is BC with B still 2 (0x0234), and B falls to 1 afterwards. HL moves from
         // 0x40FF to 0x4100, so L is 0 in the flag rule.
         r.setBC(0x0234);
         r.setHL(0x40FF);
         r.bus.mem[0x40FF] = 0x99;
     },
     [](Z80Rig& r) {
         const std::vector<BusEvent> expected = {{Access::PortWrite, 0x0234, 0x99}};
         EXPECT_EQ(r.bus.portWrites, expected);
         EXPECT_EQ(r.b(), 1);
         EXPECT_EQ(r.hl(), 0x4100);
         EXPECT_EQ(r.f(), N);  // L after the increment is 0: no carry
     },
     16},
    {"otir_repeats_until_b_zero",
     {0xED, 0xB3},
     [](Z80Rig& r) {
         // The first write goes to port 0x0210 and the second to 0x0110, so each pass uses B as it
         // is before that pass's decrement. Two passes of 16 then leave PC at 0x0102.
         r.setBC(0x0210);
         r.setHL(0x4000);
         r.bus.load(0x4000, {0xA0, 0xA1});
     },
     [](Z80Rig& r) {
         ASSERT_EQ(r.bus.portWrites.size(), 2u);
         EXPECT_EQ(r.bus.portWrites[0].address, 0x0210u);
         EXPECT_EQ(r.bus.portWrites[1].address, 0x0110u);
         EXPECT_EQ(r.s().pc, 0x0102);
     },
     32,
     2},
};

// The CB and ED cases share the fixture and the Runs test. Their names must not clash with the
// other suites.
INSTANTIATE_TEST_SUITE_P(BitAndExtended, Z80Instructions, ::testing::ValuesIn(kBitAndExtended),
                         [](const auto& info) { return info.param.name; });

// --- Index pages -------------------------------------------------------------------------

const InstrCase kIndexed[] = {
    {"ddcb_rlc_ix5_also_loads_b",
     {0xDD, 0xCB, 0x05, 0x00},
     [](Z80Rig& r) {
         // DD CB 05 00 rotates (IX+5) from 0x81 to 0x03, with bit 7 in C and even parity. The
         // result goes both to memory and to B.
         r.s().ix = 0x1000;
         r.bus.mem[0x1005] = 0x81;
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x1005], 0x03);
         EXPECT_EQ(r.b(), 0x03);
         EXPECT_EQ(r.f(), PV | C);
         // d and the final opcode come through read, not fetchOpcode.
         const std::vector<BusEvent> fetches = only(r, {Access::FetchOpcode});
         // Only DD and CB count as opcode fetches. The displacement at 0x0102 and the final byte
         // at 0x0103 must appear as data Reads.
         ASSERT_EQ(fetches.size(), 2u);
         EXPECT_TRUE(readsAt(r, 0x0102));
         EXPECT_TRUE(readsAt(r, 0x0103));
     },
     23},
    {"fdcb_bit_ignores_register_field",
     {0xFD, 0xCB, 0xFE, 0x7A},
     [](Z80Rig& r) {
         // A displacement of 0xFE is -2, so 0x2002 addresses 0x2000. Opcode 0x7A names register
         // field D, but BIT stores nothing: D stays 0 and no write is logged.
         r.s().iy = 0x2002;
         r.bus.mem[0x2000] = 0x80;
         r.setF(0);
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.f(), SF | H);
         EXPECT_EQ(r.de() >> 8, 0);
         EXPECT_TRUE(only(r, {Access::Write}).empty());
     },
     20},
    {"ddcb_set_memory_only",
     {0xDD, 0xCB, 0x00, 0xC6},
     [](Z80Rig& r) { r.s().ix = 0x3000; },
     [](Z80Rig& r) { EXPECT_EQ(r.bus.mem[0x3000], 0x01); },
     23},
    {"fd36_negative_displacement_wraps",
     {0xFD, 0x36, 0xFF, 0x42},
     [](Z80Rig& r) { r.s().iy = 0x0000; },
     [](Z80Rig& r) { EXPECT_EQ(r.bus.mem[0xFFFF], 0x42); },
     19},
    {"dd_dd_21_loads_ix_costs_18",
     {0xDD, 0xDD, 0x21, 0x34, 0x12},
     nullptr,
     [](Z80Rig& r) {
         // The first DD has no effect on the repeated prefix and only adds its 4 cycles to the 14
         // of DD 21. HL is untouched.
         EXPECT_EQ(r.s().ix & 0xFFFF, 0x1234u);
         EXPECT_EQ(r.hl(), 0);
     },
     18},
    {"dd_fd_21_last_prefix_wins",
     {0xDD, 0xFD, 0x21, 0x34, 0x12},
     nullptr,
     [](Z80Rig& r) {
         // FD, the later prefix, selects IY. IX's low half keeps 0xFFFF, the value the rig leaves
         // when the case does not set it.
         EXPECT_EQ(r.s().iy & 0xFFFF, 0x1234u);
         EXPECT_EQ(r.s().ix & 0xFFFF, 0xFFFFu);
     },
     18},
    {"dd21_leaves_hl",
     {0xDD, 0x21, 0x34, 0x12},
     [](Z80Rig& r) { r.setHL(0x5555); },
     [](Z80Rig& r) {
         // The prefix turns HL into IX, so the 0x5555 in HL must survive.
         EXPECT_EQ(r.hl(), 0x5555);
         EXPECT_EQ(r.s().ix & 0xFFFF, 0x1234u);
     },
     14},
    {"ddeb_exchanges_de_and_hl_not_ix",
     {0xDD, 0xEB},
     [](Z80Rig& r) {
         // EX DE,HL ignores the prefix: DE and HL swap, IX is unchanged, and the cost is 4 for the
         // prefix plus 4.
         r.setDE(0x1111);
         r.setHL(0x2222);
         r.s().ix = 0x3333;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.de(), 0x2222);
         EXPECT_EQ(r.hl(), 0x1111);
         EXPECT_EQ(r.s().ix, 0x3333u);
     },
     8},
    {"dd00_costs_8", {0xDD, 0x00}, nullptr, nullptr, 8},
    {"dd64_costs_8", {0xDD, 0x64}, nullptr, nullptr, 8},
    {"dde1_pop_ix",
     {0xDD, 0xE1},
     [](Z80Rig& r) {
         // The low byte 0x34 at SP comes first, so IX becomes 0x1234.
         r.bus.load(0x8000, {0x34, 0x12});
     },
     [](Z80Rig& r) { EXPECT_EQ(r.s().ix & 0xFFFF, 0x1234u); },
     14},
    {"dde3_ex_sp_ix",
     {0xDD, 0xE3},
     [](Z80Rig& r) {
         // The same byte order as EX (SP),HL, but with IX. It costs 23.
         r.s().ix = 0xAABB;
         r.bus.load(0x8000, {0x22, 0x11});
         logging(r);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().ix, 0x1122u);
         const std::vector<BusEvent> expected = {{Access::Read, 0x8001, 0x11},
                                                 {Access::Read, 0x8000, 0x22},
                                                 {Access::Write, 0x8000, 0xBB},
                                                 {Access::Write, 0x8001, 0xAA}};
         EXPECT_EQ(only(r, {Access::Read, Access::Write}), expected);
     },
     23},
    {"dde5_push_ix",
     {0xDD, 0xE5},
     [](Z80Rig& r) { r.s().ix = 0xBEEF; },
     [](Z80Rig& r) { EXPECT_EQ(r.bus.word(0x7FFE), 0xEFBE); },
     15},
    {"dde9_jp_ix",
     {0xDD, 0xE9},
     [](Z80Rig& r) { r.s().ix = 0x4567; },
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x4567); },
     8},
    {"ddf9_ld_sp_ix",
     {0xDD, 0xF9},
     [](Z80Rig& r) { r.s().ix = 0x4567; },
     [](Z80Rig& r) { EXPECT_EQ(r.s().sp, 0x4567); },
     10},
    {"dd_ed_4b_costs_24",
     {0xDD, 0xED, 0x4B, 0x00, 0x50},
     [](Z80Rig& r) {
         // The DD before ED is dropped. ED 4B then loads BC from 0x5000 as 0x1234, for a total of
         // 24 cycles.
         r.bus.load(0x5000, {0x34, 0x12});
     },
     [](Z80Rig& r) { EXPECT_EQ(r.bc(), 0x1234); },
     24},
    {"dd76_is_halt",
     {0xDD, 0x76},
     nullptr,
     [](Z80Rig& r) {
         // The prefixed HALT sets halted with PC at 0x0101, the address of the 76 byte. The case
         // expects 1 + 8 cycles.
         EXPECT_EQ(r.s().halted, 1);
         EXPECT_EQ(r.s().pc, 0x0101);
     },
     1 + 8},
    {"ix_halves",
     {0xDD, 0x26, 0x12, 0xDD, 0x2E, 0x34, 0xDD, 0x7C, 0xDD, 0x45},
     nullptr,
     [](Z80Rig& r) {
         // The four steps are LD IXH,0x12; LD IXL,0x34; LD A,IXH; LD B,IXL. H and L are never
         // touched, so HL stays 0.
         EXPECT_EQ(r.s().ix & 0xFFFF, 0x1234u);
         EXPECT_EQ(r.a(), 0x12);
         EXPECT_EQ(r.b(), 0x34);
         EXPECT_EQ(r.hl(), 0);
     },
     11 + 11 + 8 + 8,
     4},
    {"ld_h_ix_d_uses_real_h",
     {0xDD, 0x66, 0x05},
     [](Z80Rig& r) {
         // With an (IX+d) operand, the register H in the opcode stays the real H, so HL becomes
         // 0x7700 and IX is unchanged.
         r.s().ix = 0x2000;
         r.bus.mem[0x2005] = 0x77;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.hl(), 0x7700);
         EXPECT_EQ(r.s().ix, 0x2000u);
     },
     19},
    {"ld_ix_d_l_uses_real_l",
     {0xFD, 0x75, 0xFE},
     [](Z80Rig& r) {
         // The stored byte is the real L, 0xAB, at 0x2002 - 2.
         r.s().iy = 0x2002;
         r.setHL(0x00AB);
     },
     [](Z80Rig& r) { EXPECT_EQ(r.bus.mem[0x2000], 0xAB); },
     19},
    {"inc_ix_d_reads_then_writes",
     {0xDD, 0x34, 0x01},
     [](Z80Rig& r) {
         // 0x7F + 1 = 0x80 at IX+1 sets S, H and PV, and INC keeps the C set beforehand. It costs
         // 23.
         r.s().ix = 0x2000;
         r.bus.mem[0x2001] = 0x7F;
         r.setF(C);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.bus.mem[0x2001], 0x80);
         EXPECT_EQ(r.f(), SF | H | PV | C);
     },
     23},
    {"sub_iyl",
     {0xFD, 0x95},
     [](Z80Rig& r) {
         // IYL is 0x11. 0x10 - 0x11 = 0xFF, with S, H (borrow from the low nibble), N and C.
         r.a() = 0x10;
         r.s().iy = 0x0011;
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.a(), 0xFF);
         EXPECT_EQ(r.f(), SF | H | N | C);
     },
     8},
    {"add_ix_ix",
     {0xDD, 0x29},
     [](Z80Rig& r) {
         // 0x8800 + 0x8800 = 0x11000, so IX wraps to 0x1000 with C. The carry out of bit 11 (0x800
         // + 0x800) sets H. HL, the register the prefix replaced, stays 0x1111.
         r.s().ix = 0x8800;
         r.setHL(0x1111);
         r.setF(0);
     },
     [](Z80Rig& r) {
         EXPECT_EQ(r.s().ix, 0x1000u);
         EXPECT_EQ(r.f(), H | C);
         EXPECT_EQ(r.hl(), 0x1111);
     },
     15},
    {"ld_nn_ix",
     {0xDD, 0x22, 0x00, 0x50},
     [](Z80Rig& r) { r.s().ix = 0xCAFE; },
     [](Z80Rig& r) {
         // Stored low byte first: 0xFE at 0x5000 and 0xCA at 0x5001.
         EXPECT_EQ(r.bus.mem[0x5000], 0xFE);
         EXPECT_EQ(r.bus.mem[0x5001], 0xCA);
     },
     20},
    {"dd_jr_runs_unprefixed_plus_4",
     {0xDD, 0x18, 0x02},
     nullptr,
     [](Z80Rig& r) { EXPECT_EQ(r.s().pc, 0x0105); },
     16},
    {"dd_cb_page_keeps_spare_bytes",
     {0xDD, 0xCB, 0x00, 0x06},
     [](Z80Rig& r) { r.s().ix = 0xABCD'3000u; },
     [](Z80Rig& r) { EXPECT_EQ(r.s().ix, 0xABCD'3000u); },
     23},
};

// The indexed cases run through the same Runs test as the other two suites.
INSTANTIATE_TEST_SUITE_P(Indexed, Z80Instructions, ::testing::ValuesIn(kIndexed),
                         [](const auto& info) { return info.param.name; });

// BC = 0 is decremented to 0xFFFF before the zero test, so the copy runs a full 65536 passes
// before PC leaves 0x0100.
TEST(Z80Block, LdirWithBcZeroCopies65536Bytes) {
    Z80Rig rig;
    rig.program(0x0100, {0xED, 0xB0});
    rig.setHL(0x8000);
    rig.setDE(0x8000);  // copy onto itself: the program is untouched
    rig.setBC(0);
    int passes = 0;
    // The loop stops as soon as PC leaves 0x0100. The 70000 cap ends the test if the instruction
    // never finishes.
    while (rig.s().pc == 0x0100 && passes < 70000) {
        rig.step();
        ++passes;
    }
    EXPECT_EQ(passes, 65536);
    EXPECT_EQ(rig.bc(), 0);
    // Every pass costs 16 cycles, so the total is 65536 × 16 = 1048576 cycles.
    EXPECT_EQ(rig.s().cycleTotal, 65536u * 16u);
}

TEST(Z80Block, RepeatingInstructionAdvancesROncePerPass) {
    Z80Rig rig;
    rig.program(0x0100, {0xED, 0xB0});
    rig.setHL(0x4000);
    rig.setDE(0x5000);
    rig.setBC(5);
    // Each pass takes exactly 16 cycles, so 80 are used with none left over, and PC is then past
    // the instruction.
    EXPECT_EQ(rig.cpu.execute(80), 80);  // five passes of 16
    // R goes up by one per pass, so five passes leave it at 5, not at the count of bytes fetched.
    EXPECT_EQ(rig.s().r, 5);
    EXPECT_EQ(rig.s().pc, 0x0102);
}

}  // namespace
}  // namespace emu::test
