// The documented MC6809 opcodes of the third-party single-instruction vectors,
// run on the HD6309 in emulation mode. Registers and memory must match; so
// must the cycle count, except where this core's cycle tables say otherwise.
// Cases where the HD6309 differs from the 6809 by design are on the exception
// list below, each with the rule that decides it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "tests/Emulator/cpu/hd6309/HD6309Fixture.h"
#include "tests/Emulator/cpu/hd6309/MooReader.h"
#include "tests/support/Manifest.h"
#include "tests/support/TestData.h"

namespace emu::test {
namespace {

// Index post-bytes the HD6309 defines differently from the 6809: the E, F and
// W offsets, the W-based modes, and the undefined (trapping) post-bytes whose
// 6809 counterparts alias other modes.
bool hd6309SpecificPostByte(uint8_t post) {
    if (!(post & 0x80)) return false;
    switch (post & 0x1F) {
        case 0x07:
        case 0x0A:
        case 0x0E:
        case 0x0F:  // E,R  F,R  W,R  W forms
        case 0x10:
        case 0x12:
        case 0x17:
        case 0x1A:  // [W forms]  undefined  [E,R]  [F,R]
        case 0x1E:  // [W,R]
            return true;
        case 0x1F:
            return post != 0x9F;  // only [d16] exists
        default:
            return false;
    }
}

// Whether the instruction of a test is indexed; returns its post-byte.
bool indexedPostByte(const moo::Test& t, uint8_t& post) {
    if (t.bytes.empty()) return false;
    std::size_t at = 0;
    uint8_t op = t.bytes[0];
    if (op == 0x10 || op == 0x11) {
        if (t.bytes.size() < 2) return false;
        op = t.bytes[1];
        at = 1;
    }
    const uint8_t hi = op >> 4;
    const bool indexed =
        hi == 0x6 || hi == 0xA || hi == 0xE || (at == 0 && op >= 0x30 && op <= 0x33);
    if (!indexed || t.bytes.size() < at + 2) return false;
    post = t.bytes[at + 1];
    return true;
}

// TFR/EXG post-bytes whose codes the HD6309 reads differently: mixed sizes
// (a byte arrives in both halves, a word gives its high or low byte by the
// destination) and the codes 6, 7, 12 to 15 (W, V, the zero registers, E, F).
bool hd6309SpecificTransfer(uint8_t post) {
    const int a = post >> 4, b = post & 0x0F;
    auto special = [](int c) { return c == 6 || c == 7 || c >= 12; };
    return (a < 8) != (b < 8) || special(a) || special(b);
}

struct Outcome {
    int tests = 0;
    int compared = 0;
    int stateMismatches = 0;
    int cycleMismatches = 0;
    std::map<std::string, int> excepted;        // reason -> tests under the rule
    std::map<std::string, int> exceptedDiffer;  // reason -> of those, tests that differ
    std::string firstFailure;
};

// The exception rules: each returns a reason (non-empty) when the test falls
// under a rule of this core that differs from the 6809.
std::string exceptionFor(const std::string& stem, const moo::Test& t) {
    uint8_t post = 0;
    if (indexedPostByte(t, post) && hd6309SpecificPostByte(post)) {
        return "index post-byte rule: x7/xA/xE are E,R F,R W,R and 8F-F0 the W modes on the "
               "HD6309; "
               "x2 indirect and [d16] other than 9F are undefined and take the illegal-instruction "
               "trap";
    }
    if ((stem == "1e" || stem == "1f") && t.bytes.size() >= 2 &&
        hd6309SpecificTransfer(t.bytes[1])) {
        return "TFR/EXG rule: a byte moved to a 16-bit register arrives in both halves, a word "
               "moved to a "
               "byte register gives its high (A, DP, E) or low (B, CC, F) byte; codes 6, 7, 12-15 "
               "are W, V, "
               "zero, zero, E, F";
    }
    return {};
}

void runVectorFile(const std::filesystem::path& file, const std::string& stem, Outcome& out) {
    const moo::File f = moo::load(file);
    ASSERT_EQ(f.cpu, "6809") << file;
    for (const moo::Test& t : f.tests) {
        ++out.tests;
        const std::string why = exceptionFor(stem, t);
        Machine m;
        std::fill(m.bus.mem.begin(), m.bus.mem.end(), 0);
        for (auto [addr, value] : t.initial.ram) m.bus.mem[addr & 0xFFFF] = value;
        HD6309State& s = m.st();
        const moo::Registers& r = t.initial.regs;
        s.pc = r.pc();
        s.s = r.s();
        s.u = r.u();
        s.x = r.x();
        s.y = r.y();
        s.dp = static_cast<uint32_t>(r.dp()) << 8;
        s.d = (static_cast<uint32_t>(r.a()) << 8) | r.b();
        s.cc = r.cc();
        s.w = 0;
        s.v = 0;
        const int cycles = m.step();

        const moo::Registers& e = t.final.regs;
        std::ostringstream diff;
        auto check = [&](const char* name, uint32_t got, uint32_t want) {
            if (got != want)
                diff << ' ' << name << " got " << std::hex << got << " want " << want << std::dec;
        };
        check("pc", s.pc, e.pc());
        check("s", s.s, e.s());
        check("u", s.u, e.u());
        check("x", s.x, e.x());
        check("y", s.y, e.y());
        check("dp", s.dp >> 8, e.dp());
        check("a", s.d >> 8, e.a());
        check("b", s.d & 0xFF, e.b());
        check("cc", s.cc, e.cc());
        for (auto [addr, value] : t.final.ram) {
            if (m.bus.mem[addr & 0xFFFF] != value) {
                diff << " mem[" << std::hex << addr << "] got " << int{m.bus.mem[addr & 0xFFFF]}
                     << " want " << int{value} << std::dec;
            }
        }
        const bool cyclesDiffer = cycles != static_cast<int>(t.cycles.size());
        if (!why.empty()) {
            ++out.excepted[why];
            if (!diff.str().empty() || cyclesDiffer) ++out.exceptedDiffer[why];
            continue;
        }
        ++out.compared;
        if (!diff.str().empty()) {
            if (out.stateMismatches++ == 0) out.firstFailure = t.name + ":" + diff.str();
        }
        if (cyclesDiffer) {
            if (out.cycleMismatches++ == 0 && out.firstFailure.empty()) {
                out.firstFailure = t.name + ": cycles got " + std::to_string(cycles) + " want " +
                                   std::to_string(t.cycles.size());
            }
        }
    }
}

std::set<std::string> documentedOpcodes(const std::filesystem::path& metadata) {
    std::ifstream in(metadata);
    Json::Value root;
    in >> root;
    std::set<std::string> out;
    const Json::Value& ops = root["opcodes"];
    for (const auto& name : ops.getMemberNames()) {
        if (ops[name]["status"].asString() == "normal") out.insert(name);
    }
    return out;
}

TEST(HD6309Vectors, DocumentedMc6809OpcodesMatchInEmulationMode) {
    TD_REQUIRE_TESTDATA(dir, "m6809/vectors");
    const std::set<std::string> documented = documentedOpcodes(dir / "metadata.json");
    ASSERT_FALSE(documented.empty());
    std::map<std::string, Outcome> byOpcode;
    int files = 0;
    size_t filesPresent = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string fname = entry.path().filename().string();
        const std::string suffix = ".moo.gz";
        if (fname.size() <= suffix.size() ||
            fname.compare(fname.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        ++filesPresent;
        const std::string stem = fname.substr(0, fname.size() - suffix.size());
        if (!documented.count(stem)) continue;
        ++files;
        runVectorFile(entry.path(), stem, byOpcode[stem]);
    }
    // Only the documented opcodes run here, so the test count is not compared; a folder with
    // fewer files than the manifest lists is a partial copy.
    EXPECT_EQ(td::test::checkFilesAgainstManifest("m6809/vectors", filesPresent), "");
    ASSERT_GT(files, 0);
    int compared = 0;
    std::map<std::string, int> excepted, exceptedDiffer;
    for (const auto& [stem, o] : byOpcode) {
        compared += o.compared;
        for (const auto& [why, n] : o.excepted) excepted[why] += n;
        for (const auto& [why, n] : o.exceptedDiffer) exceptedDiffer[why] += n;
        EXPECT_EQ(o.stateMismatches, 0) << "opcode " << stem << ": " << o.firstFailure;
        EXPECT_EQ(o.cycleMismatches, 0) << "opcode " << stem << " cycles: " << o.firstFailure;
    }
    std::cout << "[ vectors  ] " << files << " documented opcode files, " << compared
              << " tests compared\n";
    for (const auto& [why, n] : excepted) {
        std::cout << "[ excepted ] " << n << " tests (" << exceptedDiffer[why]
                  << " differ from the 6809): " << why << '\n';
    }
}

}  // namespace
}  // namespace emu::test
