// The synthetic ROM sets: exact image sizes, graphics in 0-15, the vectors
// and idle loop the board relies on, and the tool's set selection.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/romkit/Game1Rom.h"
#include "tools/romkit/RomSets.h"

namespace romkit {
namespace {

// Returns the first image with this name. A missing name throws, so the test fails with that name
// in the message.
const RomImage& find(const std::vector<RomImage>& roms, const std::string& name) {
    for (const RomImage& rom : roms) {
        if (rom.name == name) return rom;
    }
    throw std::runtime_error("no image " + name);
}

TEST(Romkit, Game1ImagesHaveTheirExactSizes) {
    const auto roms = game1::buildRoms();
    const std::pair<const char*, std::size_t> sizes[] = {
        {"tarvek_hd6309.bin", 0x20000},   {"tarvek_hd63701.bin", 0x4000},
        {"tarvek_m6809.bin", 0x8000},     {"tarvek_adpcm.bin", 0x20000},
        {"tarvek_gfxdata1.bin", 0x10000}, {"tarvek_gfxdata2.bin", 0x100000},
        {"tarvek_gfxdata3.bin", 0x80000}};
    // find alone would not notice extra images, so the count pins the set to exactly these seven.
    ASSERT_EQ(roms.size(), 7u);
    for (const auto& [name, size] : sizes) EXPECT_EQ(find(roms, name).bytes.size(), size) << name;
}

TEST(Romkit, Game1GraphicsBytesAreFourBit) {
    const auto roms = game1::buildRoms();
    for (const char* name : {"tarvek_gfxdata1.bin", "tarvek_gfxdata2.bin", "tarvek_gfxdata3.bin"}) {
        const auto& bytes = find(roms, name).bytes;
        // A maximum of 15 or less means every byte fits in four bits.
        EXPECT_LE(*std::max_element(bytes.begin(), bytes.end()), 15) << name;
    }
    // 1*256 + 8*16 + 15 = 399; this one byte must hold 1.
    EXPECT_EQ(find(roms, "tarvek_gfxdata3.bin").bytes[1 * 256 + 8 * 16 + 15], 1);
}

TEST(Romkit, Game1VectorsAndIdleLoop) {
    const auto roms = game1::buildRoms();
    const auto& main = find(roms, "tarvek_hd6309.bin").bytes;
    // The reset vector is stored high byte first, 0x80 then 0x00, giving 0x8000.
    EXPECT_EQ(main[0x7FFE], 0x80);  // reset at 0x8000
    EXPECT_EQ(main[0x7FFF], 0x00);
    // Six 0x4000 banks start at offset 0x8000; bank 5 starts at 0x1C000 and ends inside the
    // 0x20000 image. Each bank's first byte is the marker plus its number, so misplaced banks
    // show.
    for (int bank = 0; bank < 6; ++bank) {
        EXPECT_EQ(main[0x8000 + static_cast<std::size_t>(bank) * 0x4000],
                  game1::kBankMarker + bank);
    }
    const auto& mcu = find(roms, "tarvek_hd63701.bin").bytes;
    // Offset 0x2B holds address 0xC02B, so the image begins at 0xC000, the reset vector's value.
    // 0x20 0xFE branches -2, back onto itself.
    EXPECT_EQ(mcu[0x002B], 0x20);  // BRA to itself at 0xC02B
    EXPECT_EQ(mcu[0x002C], 0xFE);
    EXPECT_EQ(mcu[0x3FFE], 0xC0);
    EXPECT_EQ(mcu[0x3FFF], 0x00);
}

TEST(Romkit, AssemblerResolvesLabelsAndRefusesFarBranches) {
    std::vector<uint8_t> image(0x200, 0);
    Assembler a(image, 0x1000, 0x1000);
    a.label("top");
    a.db({0x20}).rel8("top");
    a.db({0x7E}).dwLabel("end");
    a.org(0x1100);
    a.label("end");
    a.finish();
    // The rel8 at 0x1001 measures from 0x1002 to top at 0x1000, giving -2 (0xFE). The forward
    // label end resolves at finish to 0x1100, stored high byte first.
    EXPECT_EQ(image[1], 0xFE);
    EXPECT_EQ(image[3], 0x11);
    EXPECT_EQ(image[4], 0x00);
    a.db({0x20}).rel8("top");
    // This branch sits at 0x1101, so its distance from 0x1102 back to 0x1000 is -0x102. That is
    // beyond a signed byte, so finish throws.
    EXPECT_THROW(a.finish(), std::runtime_error);
    a.org(0x2000);
    // 0x2000 lies past the 0x200-byte image mapped from 0x1000, so writing there throws.
    EXPECT_THROW(a.db({0}), std::runtime_error);
}

TEST(Romkit, WritesTheNamedSetsOnly) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("td_romkit_" + std::to_string(::getpid()));
    std::string error;
    // An unknown set fails, names itself in the error and creates no folder at all.
    EXPECT_FALSE(writeRomSets(folder, {"game9"}, error));
    EXPECT_NE(error.find("game9"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_TRUE(writeRomSets(folder, {"game1"}, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(folder / "resources/game/tarvek_gfxdata2.bin"), 0x100000u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace romkit
