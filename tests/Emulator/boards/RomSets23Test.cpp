// The synthetic ROM sets of games 2 and 3: names and exact sizes, and the
// program bytes that the boards' rules depend on.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/romkit/Game2Rom.h"
#include "tools/romkit/Game3Rom.h"
#include "tools/romkit/RomSets.h"

namespace romkit {
namespace {

using Sizes = std::vector<std::pair<std::string, std::size_t>>;

// Pairs each image's name with its byte count in the order buildRoms returns them, so comparing
// whole vectors also checks that order.
Sizes sizesOf(const std::vector<RomImage>& roms) {
    Sizes out;
    for (const RomImage& rom : roms) out.emplace_back(rom.name, rom.bytes.size());
    return out;
}

// Whole-vector equality means an extra, missing, renamed or reordered image fails the test as well
// as a wrong size.
TEST(RomSets23, ImagesHaveTheBoardsNamesAndSizes) {
    EXPECT_EQ(sizesOf(game2::buildRoms()), (Sizes{{"tarvek2_hd6309.bin", 0x20000},
                                                  {"tarvek2_z80sub.bin", 0x10000},
                                                  {"tarvek2_z80sound.bin", 0x8000},
                                                  {"tarvek2_gfxdata1.bin", 0x20000},
                                                  {"tarvek2_gfxdata2.bin", 0x180000},
                                                  {"tarvek2_gfxdata3.bin", 0x80000},
                                                  {"tarvek2_oki.bin", 0x40000}}));
    EXPECT_EQ(sizesOf(game3::buildRoms()), (Sizes{{"tarvek3_m68k.bin", 0x80000},
                                                  {"tarvek3_z80.bin", 0x10000},
                                                  {"tarvek3_gfxdata1.bin", 0x200000},
                                                  {"tarvek3_gfxdata2.bin", 0x480000},
                                                  {"tarvek3_oki.bin", 0x80000}}));
}

TEST(RomSets23, Game2WaitLoopFillsTheIdleRange) {
    const std::vector<RomImage> roms = game2::buildRoms();
    // The first image is the main program (tarvek2_hd6309.bin in the order checked above).
    const std::vector<uint8_t>& main = roms[0].bytes;
    // LDA $0022 / BITA #2 / BEQ wait / JMP loop at 0x849F-0x84A8.
    const uint8_t wait[] = {0xB6,
                            0x00,
                            0x22,
                            0x85,
                            0x02,
                            0x27,
                            0xF9,
                            0x7E,
                            game2::kLoopAddress >> 8,
                            game2::kLoopAddress & 0xFF};
    // Image offset 0x049F holds address 0x849F, so the offset is the address minus 0x8000. Traced:
    // LDA takes 0x849F-0x84A1, BITA 0x84A2-0x84A3, BEQ 0x84A4-0x84A5, so its offset 0xF9 (-7) from
    // 0x84A6 lands back on the LDA at 0x849F. The JMP target is stored high byte first. `<< i`
    // names the failing byte.
    for (std::size_t i = 0; i < sizeof wait; ++i) EXPECT_EQ(main[0x049F + i], wait[i]) << i;
    // The NMI vector points into the fixed program.
    EXPECT_GE(main[0x7FFC], 0x80);
}

TEST(RomSets23, Game3VectorsAreBigEndian) {
    const std::vector<RomImage> roms = game3::buildRoms();
    const std::vector<uint8_t>& main = roms[0].bytes;
    // Builds a 32-bit value from four bytes, most significant first. Each byte is promoted to int
    // before shifting.
    const auto long32 = [&](std::size_t at) {
        return static_cast<uint32_t>(main[at] << 24 | main[at + 1] << 16 | main[at + 2] << 8 |
                                     main[at + 3]);
    };
    // In the 68000 vector table, long 0 is the initial stack pointer and long 4 the reset program
    // counter.
    EXPECT_EQ(long32(0), game3::kStackTop);
    EXPECT_EQ(long32(4), 0x400u);
    EXPECT_NE(long32(0x74), long32(0x78)) << "own level-5 and level-6 handlers";
    // 0x7FFFF is the last byte of the 0x80000 image, so this checks that the image is filled to
    // its very end.
    EXPECT_EQ(main[0x7FFFF], game3::kLastRomByte);
}

TEST(RomSets23, ToolWritesGame2And3) {
    // The process id in the folder name keeps concurrent test runs from sharing a folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("td_romkit23_" + std::to_string(::getpid()));
    std::string error;
    ASSERT_TRUE(writeRomSets(folder, {"game2", "game3"}, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / "resources/game/tarvek2_gfxdata2.bin"),
              0x180000u);
    EXPECT_EQ(std::filesystem::file_size(folder / "resources/game/tarvek3_gfxdata2.bin"),
              0x480000u);
    // Game 1 was not requested, so none of its images may be written.
    EXPECT_FALSE(std::filesystem::exists(folder / "resources/game/tarvek_hd6309.bin"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace romkit
