/*
 * Implements the flat test buses: FlatBus8 over 64 KiB and FlatBus68k over 16 MiB. The static
 * callbacks recover the bus from the opaque context pointer, perform the access on `mem` and, when
 * `logging` is set, append a BusEvent to `log`. The table factories gather these callbacks into
 * each core's callback struct, with null entries for ports or acknowledges that a test leaves out.
 * The context a core passes back must be the matching bus object.
 */
#include "tests/support/FlatBus.h"

namespace td::test {

namespace {
// `ctx` must be the FlatBus8 the test handed to the core as its context.
FlatBus8& bus8(void* ctx) {
    return *static_cast<FlatBus8*>(ctx);
}
FlatBus68k& bus68k(void* ctx) {
    return *static_cast<FlatBus68k*>(ctx);
}
// Masking makes 0x01000000 map to 0, so every 68k index stays within the 16 MiB vector.
constexpr uint32_t kMask24 = 0x00FFFFFFu;
}  // namespace

// 0x10000 bytes, so every uint16_t address is a valid index.
FlatBus8::FlatBus8() : mem(0x10000, 0) {}

void FlatBus8::load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    // The uint16_t address wraps: three bytes loaded at 0xFFFF land at 0xFFFF, 0x0000 and 0x0001.
    for (uint8_t b : bytes) mem[address++] = b;
}

void FlatBus8::load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mem[address++] = b;
}

uint16_t FlatBus8::word(uint16_t address) const {
    // High byte first. The cast wraps the second address, so word(0xFFFF) takes its low byte from
    // mem[0].
    return static_cast<uint16_t>((mem[address] << 8) | mem[static_cast<uint16_t>(address + 1)]);
}

void FlatBus8::setWord(uint16_t address, uint16_t value) {
    mem[address] = static_cast<uint8_t>(value >> 8);
    mem[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value);
}

// Shared by read and both fetch callbacks, so the logged kind is the only thing that tells them
// apart.
int FlatBus8::access(Access kind, uint16_t address) {
    int v = mem[address];
    if (logging) log.push_back({kind, address, static_cast<uint32_t>(v)});
    return v;
}

int FlatBus8::read(void* ctx, uint16_t address) {
    return bus8(ctx).access(Access::Read, address);
}
int FlatBus8::fetchOpcode(void* ctx, uint16_t address) {
    return bus8(ctx).access(Access::FetchOpcode, address);
}
int FlatBus8::fetchOperand(void* ctx, uint16_t address) {
    return bus8(ctx).access(Access::FetchOperand, address);
}

// Memory keeps only the low byte, and the log records that same masked value.
void FlatBus8::write(void* ctx, uint16_t address, int value) {
    FlatBus8& b = bus8(ctx);
    b.mem[address] = static_cast<uint8_t>(value);
    if (b.logging) b.log.push_back({Access::Write, address, static_cast<uint32_t>(value & 0xFF)});
}

int FlatBus8::portIn(void* ctx, uint16_t port) {
    FlatBus8& b = bus8(ctx);
    // The value is returned unmasked but logged as its low byte: a reader returning 0x1FF gives
    // 0x1FF to the core and 0xFF in the log.
    int v = b.portReader ? b.portReader(port) : b.portValue;
    if (b.logging) b.log.push_back({Access::PortRead, port, static_cast<uint32_t>(v & 0xFF)});
    return v;
}

void FlatBus8::portOut(void* ctx, uint16_t port, int value) {
    FlatBus8& b = bus8(ctx);
    BusEvent e{Access::PortWrite, port, static_cast<uint32_t>(value & 0xFF)};
    // Port writes are kept whether or not `logging` is on.
    b.portWrites.push_back(e);
    if (b.logging) b.log.push_back(e);
}

// Records the line before running the hook, so the hook sees its own line already listed; always
// returns 0.
int FlatBus8::irqAcknowledge(void* ctx, int line) {
    FlatBus8& b = bus8(ctx);
    b.acks.lines.push_back(line);
    if (b.acks.onAcknowledge) b.acks.onAcknowledge(line);
    return 0;
}

Mc6809Callbacks FlatBus8::mc6809Callbacks(bool withAcknowledge) {
    return {read, fetchOpcode, fetchOperand, write, withAcknowledge ? irqAcknowledge : nullptr};
}

HD63701Callbacks FlatBus8::hd63701Callbacks(bool withPorts, bool withAcknowledge) {
    return {read,
            fetchOpcode,
            fetchOperand,
            write,
            withPorts ? portIn : nullptr,
            withPorts ? portOut : nullptr,
            withAcknowledge ? irqAcknowledge : nullptr};
}

// Fields follow Z80Callbacks' own order, with the opcode fetch first and no acknowledge entry.
Z80Callbacks FlatBus8::z80Callbacks(bool withPorts) {
    return {fetchOpcode, read, write, withPorts ? portIn : nullptr, withPorts ? portOut : nullptr};
}

FlatBus68k::FlatBus68k() : mem(kSize, 0) {}

void FlatBus68k::load(uint32_t address, const std::vector<uint8_t>& bytes) {
    // Addresses wrap at 24 bits: loading two bytes at 0xFFFFFF writes mem[0xFFFFFF] and mem[0].
    for (uint8_t b : bytes) mem[address++ & kMask24] = b;
}

uint16_t FlatBus68k::word(uint32_t address) const {
    // Each byte is masked separately, so word(0xFFFFFF) reads mem[0xFFFFFF] and then mem[0].
    return static_cast<uint16_t>((mem[address & kMask24] << 8) | mem[(address + 1) & kMask24]);
}

uint32_t FlatBus68k::dword(uint32_t address) const {
    // Two big-endian words, high first: bytes 12 34 56 78 give 0x12345678.
    return (static_cast<uint32_t>(word(address)) << 16) | word(address + 2);
}

void FlatBus68k::setWord(uint32_t address, uint16_t value) {
    mem[address & kMask24] = static_cast<uint8_t>(value >> 8);
    mem[(address + 1) & kMask24] = static_cast<uint8_t>(value);
}

void FlatBus68k::setDword(uint32_t address, uint32_t value) {
    setWord(address, static_cast<uint16_t>(value >> 16));
    setWord(address + 2, static_cast<uint16_t>(value));
}

// The log keeps the address as the core passed it, while memory is indexed by the masked address.
uint32_t FlatBus68k::read8(void* ctx, uint32_t address) {
    FlatBus68k& b = bus68k(ctx);
    uint32_t v = b.mem[address & kMask24];
    if (b.logging) b.log.push_back({Access::Read, address, v});
    return v;
}

uint32_t FlatBus68k::read16(void* ctx, uint32_t address) {
    FlatBus68k& b = bus68k(ctx);
    uint32_t v = b.word(address);
    if (b.logging) b.log.push_back({Access::Read, address, v});
    return v;
}

uint32_t FlatBus68k::read32(void* ctx, uint32_t address) {
    FlatBus68k& b = bus68k(ctx);
    uint32_t v = b.dword(address);
    if (b.logging) b.log.push_back({Access::Read, address, v});
    return v;
}

// Memory keeps the low byte, and the log records only that byte.
void FlatBus68k::write8(void* ctx, uint32_t address, uint32_t value) {
    FlatBus68k& b = bus68k(ctx);
    b.mem[address & kMask24] = static_cast<uint8_t>(value);
    if (b.logging) b.log.push_back({Access::Write, address, value & 0xFF});
}

void FlatBus68k::write16(void* ctx, uint32_t address, uint32_t value) {
    FlatBus68k& b = bus68k(ctx);
    b.setWord(address, static_cast<uint16_t>(value));
    // The log keeps the same 16 bits that setWord stored.
    if (b.logging) b.log.push_back({Access::Write, address, value & 0xFFFF});
}

void FlatBus68k::write32(void* ctx, uint32_t address, uint32_t value) {
    FlatBus68k& b = bus68k(ctx);
    b.setDword(address, value);
    if (b.logging) b.log.push_back({Access::Write, address, value});
}

// The entries follow M68000Callbacks' field order: byte, word and long, each as a read followed by
// a write.
M68000Callbacks FlatBus68k::callbacks() {
    return {read8, write8, read16, write16, read32, write32};
}

}  // namespace td::test
