// The CP/M harness shared by td-cpurun and the ZEXDOC test: console calls,
// the end of the program and the size check of the image.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/cpurun/CpmMachine.h"

namespace {

using td::cpm::CpmMachine;

TEST(CpmMachine, PrintsThroughBdosAndStopsOnJumpToZero) {
    const std::vector<uint8_t> program = {0x2A, 0x06, 0x00,              // LD HL,(6)
                                          0xF9,                          // LD SP,HL
                                          0x0E, 0x02, 0x1E, 0x3E,        // LD C,2; LD E,'>'
                                          0xCD, 0x05, 0x00,              // CALL 5
                                          0x0E, 0x09, 0x11, 0x16, 0x01,  // LD C,9; LD DE,0x0116
                                          0xCD, 0x05, 0x00,              // CALL 5
                                          0xC3, 0x00, 0x00,              // JP 0
                                          'h',  'i',  '\r', '\n', '$'};
    CpmMachine machine(true);
    std::string streamed;
    machine.onOutput = [&](std::string_view t) { streamed.append(t); };
    std::string error;
    ASSERT_TRUE(machine.load(program, &error)) << error;
    EXPECT_TRUE(machine.run(1'000'000));
    EXPECT_TRUE(machine.finished());
    EXPECT_EQ(machine.output(), ">hi\r\n");
    EXPECT_EQ(streamed, machine.output());
    EXPECT_EQ(machine.cpu().state().sp, CpmMachine::kStackTop);
    // LD HL; LD SP; LD C; LD E; CALL; RET; LD C; LD DE; CALL; RET; JP; and the HALT that ends the
    // run.
    EXPECT_EQ(machine.instructions(), 12u);
}

// EI runs the next instruction before it enables interrupts, inside its own step and without
// advancing R; the count still sees it as an instruction of its own.
TEST(CpmMachine, CountsTheInstructionThatFollowsEi) {
    const std::vector<uint8_t> program = {0xFB,                    // EI
                                          0x00,                    // NOP (run inside EI's step)
                                          0xFB, 0xFB,              // EI; EI
                                          0xDD, 0x21, 0x34, 0x12,  // LD IX,0x1234 (one instruction)
                                          0xC3, 0x00, 0x00};       // JP 0
    CpmMachine machine(true);
    ASSERT_TRUE(machine.load(program, nullptr));
    EXPECT_TRUE(machine.run(1'000'000));
    // EI, NOP, EI, EI, LD IX, JP and the HALT that ends the run.
    EXPECT_EQ(machine.instructions(), 7u);
}

TEST(CpmMachine, RunStopsAtTheCycleLimitWhenTheProgramDoesNotEnd) {
    CpmMachine machine;
    ASSERT_TRUE(machine.load({0x18, 0xFE}, nullptr));  // JR $
    EXPECT_FALSE(machine.run(5'000'000));
    EXPECT_GE(machine.cycles(), 5'000'000u);
    EXPECT_FALSE(machine.finished());
}

TEST(CpmMachine, RejectsEmptyAndOversizedImages) {
    CpmMachine machine;
    std::string error;
    EXPECT_FALSE(machine.load({}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(machine.load(std::vector<uint8_t>(CpmMachine::kMaxProgramSize + 1, 0), &error));
    EXPECT_TRUE(machine.load(std::vector<uint8_t>(CpmMachine::kMaxProgramSize, 0), &error));
}

}  // namespace
