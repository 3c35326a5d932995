// Flat memory buses for CPU tests: plain RAM behind every callback table,
// with an optional log of every access and a recorder of interrupt
// acknowledges.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Emulator/cpu/CpuCore.h"

namespace td::test {

using emu::CpuMemoryCallbacks;
using emu::HD63701Callbacks;
using emu::M68000Callbacks;
using emu::Mc6809Callbacks;
using emu::Z80Callbacks;

enum class Access : uint8_t { Read, FetchOpcode, FetchOperand, Write, PortRead, PortWrite };

struct BusEvent {
    Access kind;
    uint32_t address;  // address or port
    uint32_t value;
    bool operator==(const BusEvent&) const = default;
};

// Records the lines passed to irqAcknowledge. `onAcknowledge`, when set, runs
// after recording: tests use it to clear the line on the core as the boards do.
class IrqAckRecorder {
public:
    std::vector<int> lines;
    std::function<void(int line)> onAcknowledge;
};

// 64 KiB of RAM for the 8-bit cores. Port reads return `portValue`, or what
// `portReader` returns when it is set; every port write is kept in `portWrites`.
class FlatBus8 {
public:
    FlatBus8();

    std::vector<uint8_t> mem;  // 65,536 bytes
    bool logging = false;      // log every memory access into `log`
    std::vector<BusEvent> log;
    IrqAckRecorder acks;
    int portValue = 0xFF;
    std::function<int(uint16_t port)> portReader;
    std::vector<BusEvent> portWrites;

    void load(uint16_t address, std::initializer_list<uint8_t> bytes);
    void load(uint16_t address, const std::vector<uint8_t>& bytes);
    uint16_t word(uint16_t address) const;  // big-endian, wraps at 0xFFFF
    void setWord(uint16_t address, uint16_t value);

    // Callback tables that reach this bus; pass `this` as the context.
    static Mc6809Callbacks mc6809Callbacks(bool withAcknowledge = true);
    static HD63701Callbacks hd63701Callbacks(bool withPorts = true, bool withAcknowledge = true);
    static Z80Callbacks z80Callbacks(bool withPorts = true);
    static CpuMemoryCallbacks mc6809Table(bool withAcknowledge = true) {
        return mc6809Callbacks(withAcknowledge);
    }
    static CpuMemoryCallbacks hd63701Table(bool withPorts = true, bool withAcknowledge = true) {
        return hd63701Callbacks(withPorts, withAcknowledge);
    }

    // The callbacks themselves (context = FlatBus8*).
    static int read(void* ctx, uint16_t address);
    static int fetchOpcode(void* ctx, uint16_t address);
    static int fetchOperand(void* ctx, uint16_t address);
    static void write(void* ctx, uint16_t address, int value);
    static int portIn(void* ctx, uint16_t port);
    static void portOut(void* ctx, uint16_t port, int value);
    static int irqAcknowledge(void* ctx, int line);

private:
    int access(Access kind, uint16_t address);
};

// 16 MiB of RAM for the M68000, big-endian, addresses masked to 24 bits.
class FlatBus68k {
public:
    static constexpr uint32_t kSize = 16u * 1024u * 1024u;
    FlatBus68k();

    std::vector<uint8_t> mem;
    bool logging = false;
    std::vector<BusEvent> log;  // kind Read/Write; value holds the sized value

    void load(uint32_t address, const std::vector<uint8_t>& bytes);
    uint16_t word(uint32_t address) const;
    uint32_t dword(uint32_t address) const;
    void setWord(uint32_t address, uint16_t value);
    void setDword(uint32_t address, uint32_t value);

    static M68000Callbacks callbacks();
    static CpuMemoryCallbacks table() { return callbacks(); }

    static uint32_t read8(void* ctx, uint32_t address);
    static uint32_t read16(void* ctx, uint32_t address);
    static uint32_t read32(void* ctx, uint32_t address);
    static void write8(void* ctx, uint32_t address, uint32_t value);
    static void write16(void* ctx, uint32_t address, uint32_t value);
    static void write32(void* ctx, uint32_t address, uint32_t value);
};

}  // namespace td::test
