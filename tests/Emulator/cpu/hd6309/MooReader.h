// Reader of the ".moo.gz" single-instruction CPU test files (6809 family).
//
// Self-contained: the standard library and zlib only (link ZLIB::ZLIB).
//
// Layout (after gunzip, little-endian): a sequence of chunks, each a 4-char
// id, a u32 payload length and the payload. The file opens with "MOO "
// (u8 major, u8 minor, u16 reserved, u32 test count, 4-char CPU id), followed
// by one "TEST" chunk per test: u32 index, then sub-chunks
//   NAME  u32 length + text
//   BYTS  u32 length + the instruction bytes
//   INIT, FINA  each holding sub-chunks
//         REGS  u16 mask + one u16 per set mask bit, in the order
//               pc, s, u, x, y, dp, a, b, cc
//         "RAM " u32 count + count x (u32 address, u8 value)
//   CYCL  u32 count + count x (u8 pins, u16 address, u8 data, 4-char status)
//   PORT  (unused by the 6809 files)
// Unknown chunks are skipped. Malformed input throws std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace moo {

struct Registers {
    // Indices into `value`, in file order.
    enum Index { kPc, kS, kU, kX, kY, kDp, kA, kB, kCc, kCount };
    uint16_t mask = 0;  // bit i set: value[i] was present
    std::array<uint16_t, kCount> value{};

    bool has(Index i) const { return (mask >> i) & 1; }
    uint16_t pc() const { return value[kPc]; }
    uint16_t s() const { return value[kS]; }
    uint16_t u() const { return value[kU]; }
    uint16_t x() const { return value[kX]; }
    uint16_t y() const { return value[kY]; }
    uint8_t dp() const { return static_cast<uint8_t>(value[kDp]); }
    uint8_t a() const { return static_cast<uint8_t>(value[kA]); }
    uint8_t b() const { return static_cast<uint8_t>(value[kB]); }
    uint8_t cc() const { return static_cast<uint8_t>(value[kCc]); }
};

struct CpuState {
    Registers regs;
    std::vector<std::pair<uint32_t, uint8_t>> ram;  // (address, value)
};

struct BusCycle {
    uint8_t pins = 0;
    uint16_t address = 0;
    uint8_t data = 0;
    std::array<char, 4> status{};
};

struct Test {
    uint32_t index = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    CpuState initial;
    CpuState final;
    std::vector<BusCycle> cycles;  // one entry per clock cycle
};

struct File {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint32_t declaredCount = 0;
    std::string cpu;
    std::vector<Test> tests;
};

namespace detail {

class Cursor {
public:
    Cursor(const uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
    bool done() const { return p_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    void need(std::size_t n) const {
        if (left() < n) throw std::runtime_error("moo: truncated data");
    }
    uint8_t u8() {
        need(1);
        return *p_++;
    }
    uint16_t u16() {
        need(2);
        uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
                     (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
        p_ += 4;
        return v;
    }
    std::string id() {
        need(4);
        std::string s(reinterpret_cast<const char*>(p_), 4);
        p_ += 4;
        return s;
    }
    // A sub-cursor over the next n bytes.
    Cursor take(std::size_t n) {
        need(n);
        Cursor c(p_, n);
        p_ += n;
        return c;
    }
    const uint8_t* data() const { return p_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

inline Registers parseRegs(Cursor c) {
    Registers r;
    r.mask = c.u16();
    for (int i = 0; i < Registers::kCount; ++i) {
        if ((r.mask >> i) & 1) r.value[i] = c.u16();
    }
    return r;
}

inline CpuState parseState(Cursor c) {
    CpuState st;
    while (!c.done()) {
        const std::string id = c.id();
        Cursor body = c.take(c.u32());
        if (id == "REGS") {
            st.regs = parseRegs(body);
        } else if (id == "RAM ") {
            const uint32_t n = body.u32();
            body.need(static_cast<std::size_t>(n) * 5);
            st.ram.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t addr = body.u32();
                st.ram.emplace_back(addr, body.u8());
            }
        }
    }
    return st;
}

inline Test parseTest(Cursor c) {
    Test t;
    t.index = c.u32();
    while (!c.done()) {
        const std::string id = c.id();
        Cursor body = c.take(c.u32());
        if (id == "NAME") {
            const uint32_t n = body.u32();
            body.need(n);
            t.name.assign(reinterpret_cast<const char*>(body.data()), n);
        } else if (id == "BYTS") {
            const uint32_t n = body.u32();
            body.need(n);
            t.bytes.assign(body.data(), body.data() + n);
        } else if (id == "INIT") {
            t.initial = parseState(body);
        } else if (id == "FINA") {
            t.final = parseState(body);
        } else if (id == "CYCL") {
            const uint32_t n = body.u32();
            body.need(static_cast<std::size_t>(n) * 8);
            t.cycles.resize(n);
            for (auto& cy : t.cycles) {
                cy.pins = body.u8();
                cy.address = body.u16();
                cy.data = body.u8();
                for (auto& ch : cy.status) ch = static_cast<char>(body.u8());
            }
        }
    }
    return t;
}

}  // namespace detail

// Parses an uncompressed image.
inline File parse(const std::vector<uint8_t>& data) {
    detail::Cursor c(data.data(), data.size());
    File f;
    bool header = false;
    while (!c.done()) {
        const std::string id = c.id();
        detail::Cursor body = c.take(c.u32());
        if (id == "MOO ") {
            f.major = body.u8();
            f.minor = body.u8();
            (void)body.u16();
            f.declaredCount = body.u32();
            f.cpu = body.id();
            header = true;
        } else if (id == "TEST") {
            if (!header) throw std::runtime_error("moo: TEST chunk before the MOO header");
            f.tests.push_back(detail::parseTest(body));
        }
    }
    if (!header) throw std::runtime_error("moo: no MOO header");
    return f;
}

// Reads and parses a gzip-compressed (or plain) .moo file.
inline File load(const std::filesystem::path& path) {
    gzFile gz = gzopen(path.string().c_str(), "rb");
    if (gz == nullptr) throw std::runtime_error("moo: cannot open " + path.string());
    std::vector<uint8_t> data;
    std::array<uint8_t, 65536> buf;
    int n;
    while ((n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
        data.insert(data.end(), buf.data(), buf.data() + n);
    }
    const bool failed = n < 0;
    gzclose(gz);
    if (failed) throw std::runtime_error("moo: corrupt gzip stream in " + path.string());
    return parse(data);
}

}  // namespace moo
