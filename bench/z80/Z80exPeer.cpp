// The comparison peer of the Z80 benchmark: Debian's libz80ex (a
// general-purpose Z80 library) running the same ZEXDOC slice under the same
// CP/M harness as ours (tools/cpurun): 64 KiB of flat RAM; the opcode fetch
// at 0x0005 does the BDOS call and reads RET, the one at 0x0000 ends the
// program. Built only when libz80ex-dev is installed.
#include "bench/z80/Z80exPeer.h"

#include <algorithm>
#include <string>

extern "C" {
#include <z80ex/z80ex.h>
}

namespace benchz80 {

namespace {

constexpr Z80EX_BYTE kOpRet = 0xC9;
constexpr Z80EX_BYTE kOpHalt = 0x76;

struct Machine {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    std::string output;
    bool finished = false;
};

void bdos(Z80EX_CONTEXT* cpu, Machine& m);

// Opcode fetches (M1) at 0x0005 and 0x0000 are the harness's traps.
Z80EX_BYTE memRead(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int m1, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m1 != 0 && address <= 0x0005) {
        if (address == 0x0005) {
            bdos(cpu, m);
            return kOpRet;
        }
        if (address == 0x0000) {
            m.finished = true;
            return kOpHalt;
        }
    }
    return m.mem[address];
}
void memWrite(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
    static_cast<Machine*>(user)->mem[address] = value;
}
Z80EX_BYTE portRead(Z80EX_CONTEXT*, Z80EX_WORD port, void*) {
    return static_cast<Z80EX_BYTE>(port >> 8);
}
void portWrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE intRead(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

// BDOS functions 2 and 9; the RET read in their place returns.
void bdos(Z80EX_CONTEXT* cpu, Machine& m) {
    const uint16_t bc = z80ex_get_reg(cpu, regBC);
    const uint16_t de = z80ex_get_reg(cpu, regDE);
    if ((bc & 0xFF) == 2) {
        m.output.push_back(static_cast<char>(de & 0xFF));
    } else if ((bc & 0xFF) == 9) {
        uint16_t a = de;
        for (std::size_t n = 0; n < m.mem.size() && m.mem[a] != '$'; ++n, ++a) {
            m.output.push_back(static_cast<char>(m.mem[a]));
        }
    }
}

}  // namespace

uint64_t runZ80ex(const std::vector<uint8_t>& program, uint64_t cycles, std::string* output) {
    Machine m;
    std::copy(program.begin(), program.end(), m.mem.begin() + 0x100);
    m.mem[5] = 0xC3;  // JP 0xF000: the word at 0x0006 is the top of the stack
    m.mem[6] = 0x00;
    m.mem[7] = 0xF0;
    Z80EX_CONTEXT* cpu =
        z80ex_create(memRead, &m, memWrite, &m, portRead, &m, portWrite, &m, intRead, &m);
    z80ex_set_reg(cpu, regPC, 0x100);
    uint64_t used = 0;
    while (used < cycles && !m.finished) used += static_cast<uint64_t>(z80ex_step(cpu));
    z80ex_destroy(cpu);
    if (output != nullptr) *output = std::move(m.output);
    return used;
}

}  // namespace benchz80
