// Third-party single-instruction vectors and the sbc09 smoke-test program.
//
// Each vector loads registers and RAM, runs one instruction and compares the
// registers and the RAM it lists. Opcodes whose behaviour here is decided
// differently from the generator of the vectors are on an explicit list,
// each with the rule that decides it. Cycle counts are reported, not gated.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/m6809/M6809.h"
#include "tests/Emulator/cpu/hd6309/MooReader.h"
#include "tests/support/FlatBus.h"
#include "tests/support/TestData.h"

namespace emu {
namespace {

using td::test::FlatBus8;

// Vectors whose expected results follow another rule than this core's. Each
// entry names the vectors it covers and the rule that decides them.
struct Exception {
    const char* stem;  // opcode file, or nullptr for a rule over test bytes
    const char* rule;
};

const Exception kFileExceptions[] = {
    {"10 20", "page-2 second byte 0x20 has no operation: a two-byte no-op costing 0 cycles"},
    {"10 3e", "page-2 second byte 0x3E has no operation: a two-byte no-op costing 0 cycles"},
    {"11 3e", "page-3 second byte 0x3E has no operation: a two-byte no-op costing 0 cycles"},
    {"10 c7", "page-2 second byte 0xC7 has no operation: a two-byte no-op costing 0 cycles"},
    {"10 e3", "page-2 second byte 0xE3 has no operation: a two-byte no-op costing 0 cycles"},
    {"11 c3", "page-3 second byte 0xC3 has no operation: a two-byte no-op costing 0 cycles"},
    {"11 e3", "page-3 second byte 0xE3 has no operation: a two-byte no-op costing 0 cycles"},
    {"11 cf", "page-3 second byte 0xCF has no operation: a two-byte no-op costing 0 cycles"},
    {"02", "0x02 is COM direct: NOT M, N, Z, V = 0, C = 1, whatever the carry"},
    {"42", "0x42 is COMA: NOT A, N, Z, V = 0, C = 1, whatever the carry"},
    {"52", "0x52 is COMB: NOT B, N, Z, V = 0, C = 1, whatever the carry"},
    {"62", "0x62 is COM indexed: NOT M, N, Z, V = 0, C = 1, whatever the carry"},
    {"72", "0x72 is COM extended: NOT M, N, Z, V = 0, C = 1, whatever the carry"},
    {"3e", "0x3E does nothing: no operand fetch, no flag change, 2 cycles"},
    {"4e", "0x4E is CLRA: N = 0, Z = 1, V = 0, C = 0"},
    {"5e", "0x5E is CLRB: N = 0, Z = 1, V = 0, C = 0"},
    {"cf", "STU # stores U at pc, high byte first, and skips the two bytes"},
    {"10 8f", "STY # stores Y at pc, high byte first, and skips the two bytes"},
    {"10 cf", "STS # stores S at pc, high byte first, and skips the two bytes"},
};

const char* const kIndexRule =
    "index post-bytes 1RRx0111, 1RRx1010 and 1RRx1110 form effective address 0 with no "
    "register change and no further byte";
const char* const kTransferRule =
    "EXG/TFR between an 8-bit and a 16-bit register code, or with a code that names no "
    "register, move the value 0xFF";

const char* fileRule(const std::string& stem) {
    for (const auto& e : kFileExceptions) {
        if (stem == e.stem) return e.rule;
    }
    return nullptr;
}

bool isIndexedOpcode(uint8_t op, bool prefixed) {
    if (!prefixed && (op >= 0x30 && op <= 0x33)) return true;
    if (!prefixed && (op & 0xF0) == 0x60) return true;
    return (op & 0xF0) == 0xA0 || (op & 0xF0) == 0xE0;
}

// The rule over the test's bytes that decides it differently, if any.
const char* byteRule(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    const bool prefixed = bytes[0] == 0x10 || bytes[0] == 0x11;
    const size_t opAt = prefixed ? 1 : 0;
    if (bytes.size() > opAt + 1 && isIndexedOpcode(bytes[opAt], prefixed)) {
        const uint8_t pb = bytes[opAt + 1];
        const int mode = pb & 0x0F;
        if ((pb & 0x80) && (mode == 0x7 || mode == 0xA || mode == 0xE)) return kIndexRule;
    }
    if (!prefixed && (bytes[0] == 0x1E || bytes[0] == 0x1F) && bytes.size() > 1) {
        const int a = bytes[1] >> 4, b = bytes[1] & 0x0F;
        auto named = [](int code) { return code <= 5 || (code >= 8 && code <= 11); };
        if (((a ^ b) & 0x08) || !named(a) || !named(b)) return kTransferRule;
    }
    return nullptr;
}

struct Harness {
    FlatBus8 bus;
    M6809 cpu;
    Harness() {
        const CpuMemoryCallbacks table = FlatBus8::mc6809Table();
        cpu.init(&bus, &table);
    }
};

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// Runs one vector; returns an empty string on a match, else a description.
std::string runVector(Harness& h, const moo::Test& t, int& cyclesUsed) {
    std::fill(h.bus.mem.begin(), h.bus.mem.end(), 0);
    for (const auto& [addr, value] : t.initial.ram) h.bus.mem[addr & 0xFFFF] = value;
    M6809State& s = h.cpu.state();
    const moo::Registers& in = t.initial.regs;
    s.pc = in.pc();
    s.s = in.s();
    s.u = in.u();
    s.x = in.x();
    s.y = in.y();
    s.dp = static_cast<uint32_t>(in.dp()) << 8;
    s.d = static_cast<uint32_t>((in.a() << 8) | in.b());
    s.cc = in.cc();
    s.waitState = m6809::kNmiArmed;
    s.irqLine = s.firqLine = s.nmiLine = 0;
    s.remainingCycles = 0;
    s.extraCycles = 0;
    m6809Step(s);
    cyclesUsed = -s.remainingCycles;

    std::ostringstream diff;
    const moo::Registers& out = t.final.regs;
    auto check = [&](const char* name, unsigned got, unsigned want) {
        if (got != want) diff << ' ' << name << " got " << hex4(got) << " want " << hex4(want);
    };
    check("pc", s.pc, out.pc());
    check("s", s.s, out.s());
    check("u", s.u, out.u());
    check("x", s.x, out.x());
    check("y", s.y, out.y());
    check("dp", s.dp >> 8, out.dp());
    check("a", (s.d >> 8) & 0xFF, out.a());
    check("b", s.d & 0xFF, out.b());
    check("cc", s.cc, out.cc());
    for (const auto& [addr, value] : t.final.ram) {
        if (h.bus.mem[addr & 0xFFFF] != value) {
            diff << " mem[" << hex4(addr) << "] got " << int(h.bus.mem[addr & 0xFFFF]) << " want "
                 << int(value);
        }
    }
    return diff.str();
}

TEST(M6809Vectors, AllOpcodeFilesMatchApartFromTheExceptionList) {
    TD_REQUIRE_TESTDATA(dir, "m6809/vectors");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 7 && name.ends_with(".moo.gz")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    Harness h;
    int filesRun = 0, testsRun = 0;
    std::map<std::string, int> cycleMismatches;
    std::map<std::string, int> exceptedByRule;
    std::set<std::string> exceptionsThatPassed;
    for (const auto& path : files) {
        const std::string file = path.filename().string();
        const std::string stem = file.substr(0, file.size() - 7);
        const moo::File f = moo::load(path);
        const char* rule = fileRule(stem);
        int failures = 0, unexcused = 0;
        for (const moo::Test& t : f.tests) {
            int cycles = 0;
            const std::string d = runVector(h, t, cycles);
            ++testsRun;
            if (static_cast<size_t>(cycles) != t.cycles.size()) ++cycleMismatches[stem];
            if (d.empty()) continue;
            ++failures;
            const char* why = rule != nullptr ? rule : byteRule(t.bytes);
            if (why != nullptr) {
                ++exceptedByRule[why];
                continue;
            }
            if (++unexcused <= 3) {
                std::ostringstream bytes;
                for (uint8_t b : t.bytes) bytes << ' ' << hex4(b).substr(2);
                ADD_FAILURE() << stem << " test " << t.index << " (bytes" << bytes.str()
                              << "):" << d;
            }
        }
        if (rule != nullptr && failures == 0) exceptionsThatPassed.insert(stem);
        EXPECT_EQ(unexcused, 0) << stem;
        ++filesRun;
    }
    EXPECT_TRUE(exceptionsThatPassed.empty())
        << "an exception no longer differs: " << *exceptionsThatPassed.begin();
    std::printf("[vectors] %d files, %d tests\n", filesRun, testsRun);
    for (const auto& [why, n] : exceptedByRule) {
        std::printf("[vectors] %5d differing tests excepted by: %s\n", n, why.c_str());
    }
    std::ostringstream cyc;
    for (const auto& [stem, n] : cycleMismatches) cyc << ' ' << stem << ':' << n;
    std::printf("[vectors] cycle-count differences (informative) per file:%s\n", cyc.str().c_str());
}

// sbc09's test09: prints through a trap at 0x0003 and ends with SWI.
TEST(M6809Program, Test09PrintsPassedForEveryGroup) {
    TD_REQUIRE_TESTDATA(path, "m6809/program/test09.bin");
    const std::vector<uint8_t> image = td::test::readFile(path);
    Harness h;
    h.bus.load(0x0400, image);
    h.bus.setWord(0xFFFE, 0x0400);
    h.cpu.reset();
    M6809State& s = h.cpu.state();
    std::string output;
    bool ended = false;
    for (long steps = 0; steps < 10'000'000 && !ended; ++steps) {
        if (s.pc == 0x0003) {
            output.push_back(static_cast<char>(s.d & 0xFF));
            s.pc = m6809Read16(s, s.s);  // emulate RTS
            s.s = (s.s + 2) & 0xFFFF;
            continue;
        }
        if (h.bus.mem[s.pc] == 0x3F) {
            ended = true;
            break;
        }
        s.remainingCycles = 0;
        m6809Step(s);
    }
    ASSERT_TRUE(ended) << "program did not reach SWI; output so far:\n" << output;
    std::printf("%s", output.c_str());
    for (int group = 0; group <= 8; ++group) {
        char line[16];
        std::snprintf(line, sizeof line, "PASSED %02d", group);
        EXPECT_NE(output.find(line), std::string::npos) << line << " missing in\n" << output;
    }
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

}  // namespace
}  // namespace emu
