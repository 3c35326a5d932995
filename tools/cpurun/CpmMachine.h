// A minimal CP/M machine around the Z80: 64 KiB of flat RAM, the program at
// 0x0100, and the two console calls of BDOS that the instruction exercisers
// use (function 2, print the character in E; function 9, print the
// '$'-terminated string at DE). A jump to 0x0000 ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Emulator/cpu/z80/Z80.h"

namespace td::cpm {

class CpmMachine {
public:
    static constexpr uint16_t kLoadAddress = 0x0100;
    static constexpr uint16_t kBdosEntry = 0x0005;
    static constexpr uint16_t kStackTop = 0xF000;  // the word at 0x0006
    static constexpr std::size_t kMaxProgramSize = kStackTop - kLoadAddress;

    // countInstructions: count every instruction run (a little slower: every
    // opcode goes through the counting callback). Otherwise the program is
    // fetched straight from the RAM pages above page 0 (page 0 holds the
    // BDOS entry and the end address that the fetch callback traps). Data
    // reads and writes go straight to the RAM.
    explicit CpmMachine(bool countInstructions = false);
    CpmMachine(const CpmMachine&) = delete;
    CpmMachine& operator=(const CpmMachine&) = delete;

    // Resets the machine and loads a .com image; false (and a message in
    // *error) when the image is empty or does not fit below the stack.
    bool load(const std::vector<uint8_t>& program, std::string* error);

    // Runs until the program jumps to 0x0000 or `maxCycles` cycles have been
    // used (0: no limit). Returns true when the program has ended.
    bool run(uint64_t maxCycles = 0);

    // Called with each piece of console output as the program prints it.
    std::function<void(std::string_view)> onOutput;

    const std::string& output() const { return output_; }
    bool finished() const { return finished_; }
    uint64_t cycles() const { return cpu_.state().cycleTotal; }
    uint64_t instructions() const { return instructions_; }
    emu::Z80& cpu() { return cpu_; }
    std::vector<uint8_t>& memory() { return mem_; }

private:
    static int fetchOpcode(void* ctx, uint16_t address);
    static int fetchOpcodeCounting(void* ctx, uint16_t address);
    static int read(void* ctx, uint16_t address);
    static void write(void* ctx, uint16_t address, int value);
    int trap(uint16_t address);
    void bdos();
    void print(std::string_view text);

    std::vector<uint8_t> mem_;
    emu::Z80 cpu_;
    std::string output_;
    bool finished_ = false;
    uint64_t instructions_ = 0;
    bool counting_ = false;
    uint8_t lastR_ = 0;
    uint8_t lastOpcode_ = 0;  // first byte of the instruction counted last
};

}  // namespace td::cpm
