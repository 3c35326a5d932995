// libFuzzer target over the save-state archive and every core's and chip's
// load. The first input byte picks the target; the rest is the block (or,
// for the archive, a script of reads). Beyond "no crash, no sanitizer
// report": a refused load leaves the target's state byte for byte as it was,
// an accepted one moves the cursor by exactly the block, and every execute
// call returns.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"
#include "Emulator/state/StateArchive.h"
#include "tests/support/FlatBus.h"

namespace {

// Prints the broken invariant to stderr and aborts, which libFuzzer reports as a crash, keeping
// the input.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads the whole input through an archive as a script: each step's low bits
// choose a read width, a block end or a raw byte run.
void fuzzArchive(const uint8_t* data, std::size_t size) {
    emu::StateArchive ar = emu::StateArchive::forLoad(data, size);
    std::size_t blockStart = 0;
    // size + 2 steps make the script wrap around through step % size and keep reading after the
    // archive runs out.
    for (std::size_t step = 0; step < size + 2; ++step) {
        const bool wasOk = ar.ok();
        const std::size_t before = ar.position();
        // An empty input always picks op 0, a one-byte read that fails at once.
        const uint8_t op = size > 0 ? data[step % size] : 0;
        uint8_t scratch[8];
        switch (op & 7) {
            case 0:
                ar.getU8();
                break;
            case 1:
                ar.getU16();
                break;
            case 2:
                ar.getU32();
                break;
            case 3:
                // Op 3 reads (op >> 3) & 7 bytes, 0 to 7, which scratch[8] always holds; op 0x1B,
                // for instance, reads 3 bytes.
                ar.bytes(scratch, (op >> 3) & 7);
                break;
            case 4:
                // Pads the current block, counting from blockStart; the next block starts where
                // the padding ends.
                ar.endBlock(blockStart);
                blockStart = ar.position();
                break;
            // Ops 5, 6 and 7 read a 32-bit value through field.
            default: {
                uint32_t v = 0;
                ar.field(v);
                break;
            }
        }
        if (ar.position() > size) Fail("archive read past its end");
        // Once the archive has failed, it must stay failed and its position must not move.
        if (!wasOk && (ar.ok() || ar.position() != before)) Fail("failure is not sticky");
        // A failed archive must hand out zero.
        if (!ar.ok() && ar.getU32() != 0) Fail("a failed archive yields data");
    }
    // The save side: size + 3 byte writes into a size-byte buffer must fail at the first write
    // past the end and leave the position at size. With size 0, the first write already fails.
    std::vector<uint8_t> out(size);
    emu::StateArchive w = emu::StateArchive::forSave(out.data(), out.size());
    for (std::size_t i = 0; i < size + 3; ++i) w.putU8(static_cast<uint8_t>(i));
    if (w.ok() || w.position() != size) Fail("archive wrote past its capacity");
}

// Saves the target as the reference, loads the input both ways and compares. saveResult is what
// saveState must return: the block size for most targets and 1 for the M68000.
template <typename Target>
void loadAndRun(Target& t, std::size_t block, int32_t saveResult, const uint8_t* data,
                std::size_t size) {
    std::vector<uint8_t> before(block, 0);
    uint8_t* wc = before.data();
    if (t.saveState(&wc) != saveResult) Fail("save failed");

    // The bounded form over exactly the input: a short input is refused.
    emu::StateArchive ar = emu::StateArchive::forLoad(data, size);
    // The bounded load is given exactly the input, so an input shorter than the block must be
    // refused.
    const bool accepted = t.load(ar);
    std::vector<uint8_t> after(block, 0);
    wc = after.data();
    // Saving again shows what the load left behind.
    t.saveState(&wc);
    if (!accepted && after != before) Fail("a refused load changed the state");
    // An accepted load must consume exactly block bytes from an input holding at least that many.
    if (accepted && (size < block || ar.position() != block)) Fail("accepted a short block");

    // The cursor form when the input holds a whole block.
    if (size >= block) {
        const uint8_t* cursor = data;
        const int32_t r = t.loadState(&cursor);
        if (r != 0 && cursor != data + block) Fail("cursor moved by the wrong length");
        if (r == 0 && cursor != data) Fail("a refused load moved the cursor");
    }
}

// One memory image per process, filled once from a fixed-seed generator so that each input runs
// over the same bytes; callers initialise their own FlatBus8 from it.
td::test::FlatBus8& bus8() {
    static td::test::FlatBus8 bus;
    static bool filled = false;
    if (!filled) {
        uint32_t x = 12345;
        for (auto& b : bus.mem) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        filled = true;
    }
    return bus;
}

template <typename Core>
void fuzzMc6809Family(const emu::CpuMemoryCallbacks& table, std::size_t block, int32_t result,
                      int lines, const uint8_t* data, std::size_t size) {
    td::test::FlatBus8 bus = bus8();
    Core cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    loadAndRun(cpu, block, result, data, size);
    for (int i = 0; i < 6; ++i) {
        cpu.execute(600);
        cpu.setInputLine(i % lines, i & 1);
    }
}

// The bus is static, so only the first input fills the first 0x20000 bytes and the two reset
// words.
void fuzzM68000(const uint8_t* data, std::size_t size) {
    static td::test::FlatBus68k bus;
    static bool ready = false;
    if (!ready) {
        uint32_t x = 777;
        for (std::size_t i = 0; i < 0x20000; ++i) {
            x = x * 1103515245u + 12345u;
            bus.mem[i] = static_cast<uint8_t>(x >> 16);
        }
        // A 68000 reset reads its stack pointer from address 0 and its PC from address 4, so the
        // core starts at 0x1000 with its stack at 0x9000.
        bus.setDword(0, 0x9000);
        bus.setDword(4, 0x1000);
        ready = true;
    }
    const emu::CpuMemoryCallbacks table = td::test::FlatBus68k::table();
    emu::M68000 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    loadAndRun(cpu, emu::kM68000SaveBlockSize, 1, data, size);
    for (int i = 0; i < 6; ++i) {
        cpu.execute(600);
        cpu.setInputLine(i & 7, i & 1);
    }
}

void fuzzZ80(const uint8_t* data, std::size_t size) {
    td::test::FlatBus8 bus = bus8();
    const emu::Z80Callbacks table = td::test::FlatBus8::z80Callbacks();
    emu::Z80 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    loadAndRun(cpu, emu::Z80::kSaveBlockSize, emu::Z80::kSaveBlockSize, data, size);
    for (int i = 0; i < 6; ++i) {
        cpu.execute(600);
        cpu.setInputLine(1 + (i & 1), i & 1);
    }
}

void fuzzYM2151(const uint8_t* data, std::size_t size) {
    // One chip serves the whole process and is reset before each input's reference save.
    static emu::YM2151 chip;
    chip.reset();
    loadAndRun(chip, emu::YM2151::kBlockSize, emu::YM2151::kBlockSize, data, size);
    // Output is generated both before and after the two register writes, so a loaded state runs on
    // both sides of a write.
    chip.generate(300);
    chip.write(0, 0x08);
    chip.write(1, 0x78);
    chip.generate(300);
    int16_t out[600];
    chip.update(600, out);
}

void fuzzOKIM6295(const uint8_t* data, std::size_t size) {
    // The reader indexes this 0x40000-byte ROM with the offset it is given; user is the vector
    // passed to setRomReader.
    static std::vector<uint8_t> rom(0x40000, 0x5A);  // a 256 KiB ROM
    emu::OKIM6295 chip;
    chip.setRomReader(&rom, [](void* user, uint32_t offset) -> uint8_t {
        return (*static_cast<std::vector<uint8_t>*>(user))[offset];
    });
    loadAndRun(chip, emu::OKIM6295::kBlockSize, emu::OKIM6295::kBlockSize, data, size);
    // Clocks the voices 2000 times, then advances by 50.
    for (int i = 0; i < 2000; ++i) chip.clockVoices();
    chip.advance(50);
}

void fuzzMSM5205(const uint8_t* data, std::size_t size) {
    emu::MSM5205 chip(emu::MSM5205::Config{});
    chip.reset();
    loadAndRun(chip, emu::MSM5205::kBlockSize, emu::MSM5205::kBlockSize, data, size);
    // Feeds 1000 data nibbles (i & 15) with the clock control toggled on each, then sets every
    // select value from 0 to 7.
    for (int i = 0; i < 1000; ++i) {
        chip.setData(i & 15);
        chip.writeControl(emu::MSM5205::kControlVclk, i & 1);
    }
    for (int sel = 0; sel < 8; ++sel) chip.writeControl(emu::MSM5205::kControlSelect, sel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An empty input has no selector byte and is skipped.
    if (size == 0) return 0;
    const uint8_t which = data[0];
    ++data;
    --size;
    // which % 9 picks one of nine targets; 8 falls to the default, the MSM5205.
    switch (which % 9) {
        case 0:
            fuzzArchive(data, size);
            break;
        case 1:
            // The 6809-family cores return their block size from saveState, so that size is passed
            // as both block and saveResult.
            fuzzMc6809Family<emu::M6809>(td::test::FlatBus8::mc6809Table(),
                                         emu::m6809::kSaveBlockSize, emu::m6809::kSaveBlockSize, 3,
                                         data, size);
            break;
        case 2:
            fuzzMc6809Family<emu::HD6309>(td::test::FlatBus8::mc6809Table(),
                                          emu::HD6309::kSaveBlockSize, emu::HD6309::kSaveBlockSize,
                                          3, data, size);
            break;
        case 3:
            fuzzMc6809Family<emu::HD63701>(td::test::FlatBus8::hd63701Table(),
                                           emu::hd63701::kSaveBlockSize,
                                           emu::hd63701::kSaveBlockSize, 4, data, size);
            break;
        case 4:
            fuzzM68000(data, size);
            break;
        case 5:
            fuzzZ80(data, size);
            break;
        case 6:
            fuzzYM2151(data, size);
            break;
        case 7:
            fuzzOKIM6295(data, size);
            break;
        default:
            fuzzMSM5205(data, size);
            break;
    }
    return 0;
}
