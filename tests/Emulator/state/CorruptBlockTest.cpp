// Corrupt blocks for every CPU core and sound chip: all-0xFF blocks, random
// blocks and valid blocks with a few random bytes changed are loaded, then
// the core or chip runs a few thousand cycles. Whatever it accepts must run
// without leaving its tables or memory (checked under ASan/UBSan) and every
// execute call must return; whatever it refuses must leave it as it was.
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/cpu/hd6309/HD6309.h"
#include "Emulator/cpu/hd63701/HD63701.h"
#include "Emulator/cpu/m68000/M68000.h"
#include "Emulator/cpu/m6809/M6809.h"
#include "Emulator/cpu/z80/Z80.h"
#include "Emulator/sound/MSM5205.h"
#include "Emulator/sound/OKIM6295.h"
#include "Emulator/sound/YM2151.h"
#include "tests/support/FlatBus.h"

namespace emu {
namespace {

constexpr int kRounds = 60;

// Memory of random bytes with the reset vector at 0x1000 (big-endian cores).
void fillRandom(std::vector<uint8_t>& mem, std::mt19937& rng, std::size_t count) {
    for (std::size_t i = 0; i < count && i < mem.size(); ++i) mem[i] = static_cast<uint8_t>(rng());
}

// What the rounds need of a core or chip: its block size, the result its
// saveState gives, and how to run it for a while.
struct Target {
    std::size_t block;
    int32_t saveResult;
    std::function<int32_t(uint8_t**)> save;
    std::function<int32_t(const uint8_t**)> load;
    std::function<void()> run;
};

std::vector<uint8_t> saveOf(const Target& t) {
    std::vector<uint8_t> b(t.block, 0);
    uint8_t* c = b.data();
    EXPECT_EQ(t.save(&c), t.saveResult);
    return b;
}

void corruptRounds(const Target& t, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint8_t> good = saveOf(t);
    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> block(t.block);
        if (round == 0) {
            std::fill(block.begin(), block.end(), 0xFF);
        } else if (round < kRounds / 3) {
            for (auto& b : block) b = static_cast<uint8_t>(rng());
        } else {
            block = good;
            const int changes = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < changes; ++i) {
                block[rng() % block.size()] = static_cast<uint8_t>(rng());
            }
        }
        const std::vector<uint8_t> before = saveOf(t);
        const uint8_t* cursor = block.data();
        const int32_t result = t.load(&cursor);
        if (result == 0) {
            ASSERT_EQ(cursor, block.data()) << "round " << round;
            ASSERT_EQ(saveOf(t), before) << "a refused load changed the state, round " << round;
        } else {
            ++accepted;
            ASSERT_EQ(cursor, block.data() + t.block) << "round " << round;
        }
        t.run();
    }
    // Changing a byte or two of a valid block mostly gives a valid block:
    // the accepting path is exercised too.
    EXPECT_GT(accepted, 0);
}

template <typename Core>
Target cpuTarget(Core& cpu, std::size_t block, int32_t saveResult, int lines) {
    return Target{block, saveResult, [&cpu](uint8_t** c) { return cpu.saveState(c); },
                  [&cpu](const uint8_t** c) { return cpu.loadState(c); },
                  [&cpu, lines] {
                      for (int i = 0; i < 8; ++i) {
                          cpu.execute(500);
                          cpu.setInputLine(i % lines, i & 1);
                      }
                  }};
}

// 64 KiB of random bytes with the reset vector at 0x1000.
void randomBus(td::test::FlatBus8& bus, uint32_t seed) {
    std::mt19937 rng(seed);
    fillRandom(bus.mem, rng, bus.mem.size());
    bus.setWord(0xFFFE, 0x1000);
}

TEST(CorruptBlock, M6809) {
    td::test::FlatBus8 bus;
    randomBus(bus, 1);
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    M6809 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    corruptRounds(cpuTarget(cpu, m6809::kSaveBlockSize, m6809::kSaveBlockSize, 3), 11);
}

TEST(CorruptBlock, HD6309) {
    td::test::FlatBus8 bus;
    randomBus(bus, 2);
    const CpuMemoryCallbacks table = td::test::FlatBus8::mc6809Table();
    HD6309 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    corruptRounds(cpuTarget(cpu, HD6309::kSaveBlockSize, HD6309::kSaveBlockSize, 3), 12);
}

TEST(CorruptBlock, HD63701) {
    td::test::FlatBus8 bus;
    randomBus(bus, 3);
    const CpuMemoryCallbacks table = td::test::FlatBus8::hd63701Table();
    HD63701 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    corruptRounds(cpuTarget(cpu, hd63701::kSaveBlockSize, hd63701::kSaveBlockSize, 4), 13);
}

TEST(CorruptBlock, M68000) {
    td::test::FlatBus68k bus;
    std::mt19937 rng(4);
    fillRandom(bus.mem, rng, 0x20000);
    bus.setDword(0, 0x9000);
    bus.setDword(4, 0x1000);
    const CpuMemoryCallbacks table = td::test::FlatBus68k::table();
    M68000 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    corruptRounds(cpuTarget(cpu, kM68000SaveBlockSize, 1, 8), 14);
}

TEST(CorruptBlock, Z80) {
    td::test::FlatBus8 bus;
    randomBus(bus, 5);
    const Z80Callbacks table = td::test::FlatBus8::z80Callbacks();
    Z80 cpu;
    cpu.init(&bus, &table);
    cpu.reset();
    corruptRounds(cpuTarget(cpu, Z80::kSaveBlockSize, Z80::kSaveBlockSize, 3), 15);
}

template <typename Chip>
Target chipTarget(Chip& chip, std::size_t block, std::function<void()> run) {
    return Target{block, static_cast<int32_t>(block),
                  [&chip](uint8_t** c) { return chip.saveState(c); },
                  [&chip](const uint8_t** c) { return chip.loadState(c); }, std::move(run)};
}

TEST(CorruptBlock, YM2151) {
    YM2151 chip;
    chip.reset();
    corruptRounds(chipTarget(chip, YM2151::kBlockSize,
                             [&chip] {
                                 chip.generate(1000);
                                 chip.write(0, 0x08);
                                 chip.write(1, 0x78);
                                 chip.generate(1000);
                                 std::vector<int16_t> out(2048);
                                 chip.update(2048, out.data());
                             }),
                  16);
}

TEST(CorruptBlock, OKIM6295) {
    // A board's reader over a 256 KiB ROM: an offset past it would read out
    // of the vector (reported by ASan).
    std::vector<uint8_t> rom(0x40000, 0x5A);
    OKIM6295 chip;
    chip.setRomReader(&rom, [](void* user, uint32_t offset) -> uint8_t {
        return (*static_cast<std::vector<uint8_t>*>(user))[offset];
    });
    chip.reset();
    corruptRounds(chipTarget(chip, OKIM6295::kBlockSize,
                             [&chip] {
                                 for (int i = 0; i < 3000; ++i) chip.clockVoices();
                                 chip.advance(100);
                                 std::vector<int16_t> out(100);
                                 chip.update(out.data(), 100);
                             }),
                  17);
}

TEST(CorruptBlock, MSM5205) {
    MSM5205 chip{MSM5205::Config{}};
    chip.reset();
    corruptRounds(chipTarget(chip, MSM5205::kBlockSize,
                             [&chip] {
                                 for (int i = 0; i < 3000; ++i) {
                                     chip.setData(i & 15);
                                     chip.writeControl(MSM5205::kControlVclk, i & 1);
                                 }
                                 for (int sel = 0; sel < 8; ++sel) {
                                     chip.writeControl(MSM5205::kControlSelect, sel);
                                 }
                             }),
                  18);
}

}  // namespace
}  // namespace emu
