// The sbc09 smoke-test program run on the HD6309 in emulation mode: it prints
// "PASSED nn" for each of its groups through a character-output routine at
// 0x0003 and ends with SWI.
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/Emulator/cpu/hd6309/HD6309Fixture.h"
#include "tests/support/TestData.h"

namespace emu::test {
namespace {

TEST(HD6309Program, Test09PassesEveryGroupInEmulationMode) {
    TD_REQUIRE_TESTDATA(path, "m6809/program/test09.bin");
    Machine m;
    m.bus.load(0x0400, td::test::readFile(path));
    HD6309State& s = m.st();
    s.pc = 0x0400;
    s.dp = 0;
    s.s = 0x8000;
    std::string output;
    bool ended = false;
    for (long steps = 0; steps < 10'000'000 && !ended; ++steps) {
        const uint16_t pc = m.cpu.pc();
        if (pc == 0x0003) {
            output += static_cast<char>(s.d & 0xFF);        // character in B
            s.pc = m.bus.word(static_cast<uint16_t>(s.s));  // RTS
            s.s = (s.s + 2) & 0xFFFF;
            continue;
        }
        if (m.bus.mem[pc] == 0x3F) {
            ended = true;
            break;
        }
        m.cpu.execute(1);
    }
    std::cout << output;
    ASSERT_TRUE(ended) << "program did not reach its SWI; output so far:\n" << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    for (int group = 0; group <= 8; ++group) {
        const std::string line = "PASSED 0" + std::to_string(group);
        EXPECT_NE(output.find(line), std::string::npos) << "missing '" << line << "' in:\n"
                                                        << output;
    }
}

}  // namespace
}  // namespace emu::test
