// Direct program pages of the 6809-family cores (HD6309, M6809, HD63701):
// opcode and operand fetches in a mapped page read its memory and give the
// same run as through the callbacks, whatever the pages (an instruction
// across the edge of a mapped page included); data reads and writes and the
// fetches elsewhere still reach the bus; init and reset drop the pages.
// The Z80's pages are tested with the Z80.
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "tests/Emulator/cpu/common/FetchPageCases.h"
#include "tests/support/FlatBus.h"

namespace emu::test {
namespace {

using td::test::Access;
using td::test::BusEvent;
using td::test::FlatBus8;

// The program starts 8 bytes before a page edge, so that instructions of its
// loop lie across the edge between pages 0x01 and 0x02. It reads a table at
// 0x0800, writes at 0x9000 and calls a subroutine that pushes and pulls.
constexpr uint16_t kStart = 0x01F8;
constexpr uint16_t kSub = 0x0240;
constexpr uint16_t kTable = 0x0800;

// 6809 code (the HD6309 runs it in emulation mode).
std::vector<uint8_t> program6809() {
    return {
        0x10, 0xCE, 0xF0, 0x00,  // 01F8 LDS #$F000
        0x8E, 0x08, 0x00,        // 01FC LDX #$0800
        0x10, 0x8E, 0x00, 0x05,  // 01FF LDY #5 (across the edge)
        0xA6, 0x02,              // 0203 loop: LDA 2,X
        0x4C,                    // 0205 INCA
        0xB7, 0x90, 0x00,        // 0206 STA $9000
        0xFC, 0x08, 0x00,        // 0209 LDD $0800
        0xFD, 0x90, 0x02,        // 020C STD $9002
        0xBD, 0x02, 0x40,        // 020F JSR $0240
        0x30, 0x01,              // 0212 LEAX 1,X
        0x31, 0x3F,              // 0214 LEAY -1,Y
        0x26, 0xEB,              // 0216 BNE loop
        0x7E, 0x01, 0xF8,        // 0218 JMP $01F8
    };
}
std::vector<uint8_t> subroutine6809() {
    return {
        0x34, 0x02,        // 0240 PSHS A
        0xB6, 0x08, 0x05,  // LDA $0805
        0x7C, 0x90, 0x04,  // INC $9004
        0x35, 0x82,        // PULS A,PC
    };
}

// 6301 code.
std::vector<uint8_t> program63701() {
    return {
        0x8E, 0xF0, 0x00,  // 01F8 LDS #$F000
        0x01,              // 01FB NOP
        0xCE, 0x08, 0x00,  // 01FC LDX #$0800
        0x86, 0x05,        // 01FF LDAA #5 (across the edge)
        0xB7, 0x90, 0x06,  // 0201 STAA $9006
        0xA6, 0x02,        // 0204 loop: LDAA 2,X
        0x4C,              // 0206 INCA
        0xB7, 0x90, 0x00,  // 0207 STAA $9000
        0xFC, 0x08, 0x00,  // 020A LDD $0800
        0xFD, 0x90, 0x02,  // 020D STD $9002
        0xBD, 0x02, 0x40,  // 0210 JSR $0240
        0x08,              // 0213 INX
        0x7A, 0x90, 0x06,  // 0214 DEC $9006
        0x26, 0xEB,        // 0217 BNE loop
        0x7E, 0x01, 0xF8,  // 0219 JMP $01F8
    };
}
std::vector<uint8_t> subroutine63701() {
    return {
        0x36,              // 0240 PSHA
        0xB6, 0x08, 0x05,  // LDAA $0805
        0x7C, 0x90, 0x04,  // INC $9004
        0x32,              // PULA
        0x39,              // RTS
    };
}

template <class Cpu>
struct CoreTraits;

template <>
struct CoreTraits<HD6309> {
    static constexpr uint8_t kNop = 0x12;
    static CpuMemoryCallbacks table() { return FlatBus8::mc6809Table(); }
    static std::vector<uint8_t> program() { return program6809(); }
    static std::vector<uint8_t> subroutine() { return subroutine6809(); }
    static std::vector<uint32_t> registers(const HD6309State& s) {
        return {s.pc, s.d, s.x, s.y, s.u, s.s, s.cc};
    }
};
template <>
struct CoreTraits<M6809> {
    static constexpr uint8_t kNop = 0x12;
    static CpuMemoryCallbacks table() { return FlatBus8::mc6809Table(); }
    static std::vector<uint8_t> program() { return program6809(); }
    static std::vector<uint8_t> subroutine() { return subroutine6809(); }
    static std::vector<uint32_t> registers(const M6809State& s) {
        return {s.pc, s.d, s.x, s.y, s.u, s.s, s.cc};
    }
};
template <>
struct CoreTraits<HD63701> {
    static constexpr uint8_t kNop = 0x01;
    static CpuMemoryCallbacks table() { return FlatBus8::hd63701Table(); }
    static std::vector<uint8_t> program() { return program63701(); }
    static std::vector<uint8_t> subroutine() { return subroutine63701(); }
    static std::vector<uint32_t> registers(const HD63701State& s) {
        return {s.pc, s.d, s.x, s.s, s.cc, s.counter};
    }
};

struct Outcome {
    std::vector<uint32_t> registers;
    std::vector<uint8_t> ram;
    std::vector<BusEvent> log;
};

// A flat bus with the program; the pages map a copy of its first 4 KiB.
template <class Cpu>
struct Machine {
    using Traits = CoreTraits<Cpu>;
    FlatBus8 bus;
    Cpu cpu;
    std::vector<uint8_t> image;
    std::vector<uint8_t> copy;

    Machine() {
        bus.load(kStart, Traits::program());
        bus.load(kSub, Traits::subroutine());
        for (uint16_t i = 0; i < 16; ++i) bus.mem[kTable + i] = static_cast<uint8_t>(0x31 * i + 7);
        bus.setWord(0xFFFE, kStart);
        image.assign(bus.mem.begin(), bus.mem.begin() + 0x1000);
        copy = image;
        const CpuMemoryCallbacks table = Traits::table();
        cpu.init(&bus, &table);
        cpu.reset();
    }

    Outcome run(const std::vector<Region>& regions) {
        for (const Region& r : regions)
            EXPECT_TRUE(cpu.setFetchRegion(r.base, r.size, regionMemory(r, image, copy)));
        bus.logging = true;
        for (int slice = 0; slice < 300; ++slice) cpu.execute(23 + slice % 7);
        bus.logging = false;
        Outcome out;
        out.registers = Traits::registers(cpu.state());
        out.ram.assign(bus.mem.begin() + 0x9000, bus.mem.begin() + 0x9008);
        out.ram.insert(out.ram.end(), bus.mem.begin() + 0xEFF0, bus.mem.begin() + 0xF000);
        out.log = std::move(bus.log);
        return out;
    }
};

template <class Cpu>
class FetchPagesTest : public ::testing::Test {};

using Cores = ::testing::Types<HD6309, M6809, HD63701>;
struct CoreNames {
    template <class Cpu>
    static std::string GetName(int) {
        if constexpr (std::is_same_v<Cpu, HD6309>) return "HD6309";
        if constexpr (std::is_same_v<Cpu, M6809>) return "M6809";
        return "HD63701";
    }
};
TYPED_TEST_SUITE(FetchPagesTest, Cores, CoreNames);

TYPED_TEST(FetchPagesTest, ProgramRunsAsThroughTheCallbacks) {
    const Outcome bus = Machine<TypeParam>().run({});
    ASSERT_GT(bus.ram[4], 0) << "INC $9004 in the subroutine ran";
    for (const std::vector<Region>& regions : kFetchPageCases) {
        SCOPED_TRACE(::testing::Message() << "first page 0x" << std::hex << regions[0].base);
        const Outcome run = Machine<TypeParam>().run(regions);
        EXPECT_EQ(run.registers, bus.registers);
        EXPECT_EQ(run.ram, bus.ram);
        // The same accesses in the same order, less the fetches in mapped pages.
        std::vector<BusEvent> expected;
        for (const BusEvent& e : bus.log) {
            const bool fetch = e.kind == Access::FetchOpcode || e.kind == Access::FetchOperand;
            if (!fetch || !inside(e.address, regions)) expected.push_back(e);
        }
        EXPECT_EQ(run.log, expected);
    }
    // Data reads of the table stay on the bus even where its page is mapped.
    int tableReads = 0;
    for (const BusEvent& e : bus.log) tableReads += e.kind == Access::Read && e.address >= kTable;
    EXPECT_GT(tableReads, 0);
}

// A page that differs from the bus shows which path a fetch took.
TYPED_TEST(FetchPagesTest, InitAndResetDropThePages) {
    Machine<TypeParam> m;
    std::vector<uint8_t> shadow(m.image.begin() + 0x0100, m.image.begin() + 0x0300);
    shadow[kStart - 0x100] = CoreTraits<TypeParam>::kNop;  // in place of the first instruction
    ASSERT_TRUE(m.cpu.setFetchRegion(0x0100, 0x0200, shadow.data()));
    m.cpu.execute(1);
    EXPECT_EQ(m.cpu.state().pc, kStart + 1u) << "the mapped NOP ran";

    m.cpu.reset();
    m.cpu.execute(1);
    EXPECT_NE(m.cpu.state().pc, kStart + 1u) << "after reset the bus's instruction ran";

    ASSERT_TRUE(m.cpu.setFetchRegion(0x0100, 0x0200, shadow.data()));
    const CpuMemoryCallbacks table = CoreTraits<TypeParam>::table();
    m.cpu.init(&m.bus, &table);
    m.cpu.reset();
    m.cpu.execute(1);
    EXPECT_NE(m.cpu.state().pc, kStart + 1u) << "after init the bus's instruction ran";
}

}  // namespace
}  // namespace emu::test
