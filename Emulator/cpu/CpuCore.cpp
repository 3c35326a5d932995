#include "Emulator/cpu/CpuCore.h"

namespace emu {

namespace {
template <typename Fn, typename Default>
void orDefault(Fn& fn, Default fallback) {
    if (fn == nullptr) fn = fallback;
}
}  // namespace

Mc6809Callbacks withOpenBus(const Mc6809Callbacks& table) {
    Mc6809Callbacks t = table;
    orDefault(t.read, openBusRead);
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.fetchOperand, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

HD63701Callbacks withOpenBus(const HD63701Callbacks& table) {
    HD63701Callbacks t = table;
    orDefault(t.read, openBusRead);
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.fetchOperand, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

M68000Callbacks withOpenBus(const M68000Callbacks& table) {
    M68000Callbacks t = table;
    orDefault(t.read8, openBusRead68k);
    orDefault(t.read16, openBusRead68k);
    orDefault(t.read32, openBusRead68k);
    orDefault(t.write8, openBusWrite68k);
    orDefault(t.write16, openBusWrite68k);
    orDefault(t.write32, openBusWrite68k);
    return t;
}

Z80Callbacks withOpenBus(const Z80Callbacks& table) {
    Z80Callbacks t = table;
    orDefault(t.fetchOpcode, openBusRead);
    orDefault(t.read, openBusRead);
    orDefault(t.write, openBusWrite);
    return t;
}

}  // namespace emu
