#include "tools/cpurun/CpmMachine.h"

#include <algorithm>

namespace td::cpm {

namespace {
constexpr uint8_t kOpRet = 0xC9;
constexpr uint8_t kOpHalt = 0x76;
constexpr uint8_t kOpEi = 0xFB;
constexpr int32_t kSlice = 1 << 20;  // cycles per execute call
}  // namespace

CpmMachine::CpmMachine(bool countInstructions) : mem_(0x10000, 0), counting_(countInstructions) {
    const emu::Z80Callbacks table{countInstructions ? fetchOpcodeCounting : fetchOpcode, read,
                                  write, nullptr, nullptr};
    cpu_.init(this, &table);
    cpu_.reset();
}

bool CpmMachine::load(const std::vector<uint8_t>& program, std::string* error) {
    if (program.empty() || program.size() > kMaxProgramSize) {
        if (error != nullptr) {
            *error = program.empty() ? "the program is empty"
                                     : "the program is larger than " +
                                           std::to_string(kMaxProgramSize) + " bytes";
        }
        return false;
    }
    std::fill(mem_.begin(), mem_.end(), 0);
    std::copy(program.begin(), program.end(), mem_.begin() + kLoadAddress);
    // BDOS entry: calls are trapped at 0x0005; the jump's target word at
    // 0x0006 is what CP/M programs read as the top of their memory.
    mem_[kBdosEntry] = 0xC3;
    mem_[kBdosEntry + 1] = static_cast<uint8_t>(kStackTop & 0xFF);
    mem_[kBdosEntry + 2] = static_cast<uint8_t>(kStackTop >> 8);
    mem_[kStackTop] = kOpRet;
    cpu_.reset();
    if (!counting_) cpu_.setFetchRegion(0x0100, 0xFF00, mem_.data() + 0x0100);
    // Data reads and writes are plain RAM everywhere (only opcode fetches trap).
    cpu_.setReadRegion(0x0000, 0x10000, mem_.data());
    cpu_.setWriteRegion(0x0000, 0x10000, mem_.data());
    cpu_.state().pc = kLoadAddress;
    output_.clear();
    finished_ = false;
    instructions_ = 0;
    lastR_ = cpu_.state().r;
    lastOpcode_ = 0;
    return true;
}

bool CpmMachine::run(uint64_t maxCycles) {
    const uint64_t start = cycles();
    while (!finished_) {
        if (maxCycles != 0 && cycles() - start >= maxCycles) break;
        cpu_.execute(kSlice);
    }
    return finished_;
}

int CpmMachine::trap(uint16_t address) {
    if (address == kBdosEntry) {
        bdos();
        return kOpRet;  // the call returns at once
    }
    if (address == 0x0000) {
        finished_ = true;
        return kOpHalt;  // ends the execute call
    }
    return mem_[address];
}

int CpmMachine::fetchOpcode(void* ctx, uint16_t address) {
    auto& m = *static_cast<CpmMachine*>(ctx);
    if (address <= kBdosEntry) return m.trap(address);
    return m.mem_[address];
}

// The core advances R once per instruction before fetching its opcode, so a
// change of R since the previous fetch marks a new instruction (the second
// byte of a prefixed instruction leaves R alone). The one other fetch that
// leaves R alone starts a real instruction: the one EI runs before it
// enables interrupts, so it is counted after an EI.
int CpmMachine::fetchOpcodeCounting(void* ctx, uint16_t address) {
    auto& m = *static_cast<CpmMachine*>(ctx);
    const uint8_t r = m.cpu_.state().r;
    const int value = address <= kBdosEntry ? m.trap(address) : m.mem_[address];
    if (r != m.lastR_ || m.lastOpcode_ == kOpEi) {
        ++m.instructions_;
        m.lastR_ = r;
        m.lastOpcode_ = static_cast<uint8_t>(value);
    }
    return value;
}

int CpmMachine::read(void* ctx, uint16_t address) {
    return static_cast<CpmMachine*>(ctx)->mem_[address];
}

void CpmMachine::write(void* ctx, uint16_t address, int value) {
    static_cast<CpmMachine*>(ctx)->mem_[address] = static_cast<uint8_t>(value);
}

void CpmMachine::bdos() {
    const emu::Z80State& s = cpu_.state();
    const uint8_t function = static_cast<uint8_t>(s.bc);
    if (function == 2) {
        const char c = static_cast<char>(s.de & 0xFF);
        print(std::string_view(&c, 1));
    } else if (function == 9) {
        std::string text;
        uint16_t a = static_cast<uint16_t>(s.de);
        // A string that never ends stops after one pass over memory.
        for (std::size_t n = 0; n < mem_.size() && mem_[a] != '$'; ++n, ++a) {
            text.push_back(static_cast<char>(mem_[a]));
        }
        print(text);
    }
}

void CpmMachine::print(std::string_view text) {
    output_.append(text);
    if (onOutput) onOutput(text);
}

}  // namespace td::cpm
