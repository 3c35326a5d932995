/*
 * Builds the seven ROM images of game 1 at the sizes the board registry lists. The main program
 * comes from mainProgramRom, fed with tables that the palette and map functions here compute. The
 * microcontroller and sound programs are hand-assembled byte by byte, the ADPCM image is a byte
 * ramp, and the three graphics images come from pixel functions. buildRoms calls each builder and
 * returns the images in the order it pushes them.
 */
#include "tools/romkit/Game1Rom.h"

#include <cstddef>
#include <iterator>

#include "Emulator/boards/BoardRegistry.h"
#include "tools/romkit/Hd6309Program.h"

namespace romkit::game1 {

namespace {

// The files of the set and their sizes, from the board registry.
constexpr emu::RomFile kMainRomFile = emu::registry::kGame1Roms[0];
constexpr std::size_t kMainRomSize = kMainRomFile.size;
constexpr emu::RomFile kMcuRomFile = emu::registry::kGame1Roms[1];
constexpr std::size_t kMcuRomSize = kMcuRomFile.size;
constexpr emu::RomFile kSoundRomFile = emu::registry::kGame1Roms[2];
constexpr std::size_t kSoundRomSize = kSoundRomFile.size;
// Registry entry 6 is pushed fourth in buildRoms, so the returned vector's order does not follow
// registry indices.
constexpr emu::RomFile kAdpcmRomFile = emu::registry::kGame1Roms[6];
constexpr std::size_t kAdpcmRomSize = kAdpcmRomFile.size;
constexpr emu::RomFile kCharRomFile = emu::registry::kGame1Roms[3];
constexpr std::size_t kCharRomSize = kCharRomFile.size;
constexpr emu::RomFile kSpriteRomFile = emu::registry::kGame1Roms[4];
constexpr std::size_t kSpriteRomSize = kSpriteRomFile.size;
constexpr emu::RomFile kTileRomFile = emu::registry::kGame1Roms[5];
constexpr std::size_t kTileRomSize = kTileRomFile.size;

// Where the main program keeps its tables (fixed ROM, CPU addresses).
constexpr uint16_t kPaletteTable = 0x9000;  // 512 low bytes, then 512 high bytes
// The tables abut. 0x9000 + 1,024 palette bytes ends at 0x9400, where the background map starts;
// 0x9400 + 2,048 is 0x9C00, the text map; 0x9C00 + 2,048 is 0xA400, the sprite list.
constexpr uint16_t kBgTable = 0x9400;       // 2,048 bytes of background map
constexpr uint16_t kTextTable = 0x9C00;     // 2,048 bytes of text map
constexpr uint16_t kSpriteTable = 0xA400;   // 15 bytes of sprite list

RomImage mainRom() {
    return mainProgramRom(
        kMainRomFile.name, kMainRomSize,
        {
            .stackTop = 0x0F00,
            .paletteTarget = 0x1000,
            .tables = {kPaletteTable, kBgTable, kTextTable, kSpriteTable, 3, paletteLowByte,
                       paletteHighByte, bgTileCode, bgColour, textCode, textColour, kSprites,
                       static_cast<int>(std::size(kSprites))},
            .soundCommands = kSoundCommands,
            .handlerAddress = 0x8400,
            .timerAddress = kTimer,
            .scoreAddress = {kScore[0], kScore[1]},
            .buttonPort = {kButtonPort[0], kButtonPort[1]},
            .buttonMask = {kButtonMask[0], kButtonMask[1]},
        });
}

RomImage mcuRom() {
    // Every byte the assembler does not write keeps this fill value.
    RomImage rom{kMcuRomFile.name, std::vector<uint8_t>(kMcuRomSize, 0x01)};
    Assembler a(rom.bytes, 0xC000, 0xC000);
    a.label("reset");
    a.db({0x8E, 0x0F, 0xF0});          // LDS #$0FF0
    // Reset jumps to kMcuIdleAddress, and the org below places the idle loop exactly there, the
    // address the header publishes.
    a.db({0x7E}).dw(kMcuIdleAddress);  // JMP idle
    a.org(kMcuIdleAddress);
    a.label("idle");
    a.db({0x20}).rel8("idle");  // BRA idle
    a.org(0xC040);
    a.label("nmi");
    a.db({0x7C}).dw(kMcuNmiCounter);                  // INC counter
    // The load follows the increment, so sprite RAM receives the counter's new value.
    a.db({0xB6}).dw(kMcuNmiCounter);                  // LDAA counter
    a.db({0xB7}).dw(0x8000 + kMcuCountSpriteOffset);  // STAA sprite RAM + 0x10
    // The same count goes to offset 0, which the header names the busy mark.
    a.db({0xB7, 0x80, 0x00});                         // STAA sprite RAM + 0: busy
    a.db({0x86, 0x01});                               // LDAA #1
    a.db({0x97, 0x17});                               // STAA $17: main CPU IRQ
    a.db({0x3B});                                     // RTI
    a.label("spare");
    a.db({0x3B});  // RTI
    a.org(0xFFE0);
    // 0xFFE0 plus 14 words is 0xFFFC, so the NMI vector lands at 0xFFFC and the reset vector at
    // 0xFFFE.
    for (int i = 0; i < 14; ++i) a.dwLabel("spare");
    a.dwLabel("nmi");
    a.dwLabel("reset");
    a.finish();
    return rom;
}

RomImage soundRom() {
    RomImage rom{kSoundRomFile.name, std::vector<uint8_t>(kSoundRomSize, 0x12)};
    Assembler a(rom.bytes, 0x8000, 0x8000);
    a.label("reset");
    a.db({0x10, 0xCE, 0x0F, 0x00});  // LDS #$0F00
    a.label("idle");
    a.db({0x20}).rel8("idle");  // BRA idle
    a.label("spare");
    a.db({0x3B});  // RTI
    a.org(0xFFF0);
    // 0xFFF0 plus 7 words is 0xFFFE, so reset is the last vector.
    for (int i = 0; i < 7; ++i) a.dwLabel("spare");
    a.dwLabel("reset");
    a.finish();
    return rom;
}

}  // namespace

// Muted ground colours and bright sprite colours, by colour group.
constexpr Rgb4 kGround[8] = {{4, 6, 9}, {4, 8, 5}, {8, 5, 4}, {7, 7, 3},
                             {6, 4, 8}, {3, 7, 7}, {7, 7, 7}, {5, 5, 6}};
constexpr Rgb4 kSpriteColours[8] = {{15, 12, 3}, {15, 5, 5},   {5, 15, 6},   {6, 10, 15},
                                    {15, 8, 14}, {14, 14, 14}, {10, 15, 15}, {15, 10, 6}};

uint8_t paletteLowByte(int i) {
    const Rgb4 c = paletteColour(i, kGround, kSpriteColours);
    // Red fills bits 0-3 and green bits 4-7. For colour 257, low 0x21 means red 1 and green 2, and
    // the high byte holds blue 3.
    return static_cast<uint8_t>(c.r | c.g << 4);
}

uint8_t paletteHighByte(int i) {
    return paletteColour(i, kGround, kSpriteColours).b;
}

int bgTileCode(int c, int r) {
    // For columns and rows 0 to 31 the code runs from 0 to 1,023, so the mask never changes it.
    // For example, column 31, row 0 gives 31.
    return (r * 32 + c) & 0x7FF;
}

int bgColour(int, int r) {
    // Rows 0-3 get colour 0 and rows 28-31 get colour 7.
    return (r / 4) & 7;
}

int textCode(int e) {
    // Codes wrap at 1,024. For example, entry 400 gives 1,200 & 0x3FF = 176.
    return (e * 3) & 0x3FF;
}

int textColour(int e) {
    // Colour changes every 32 entries. For example, entry 1,023 gives 31 & 7 = 7.
    return (e >> 5) & 7;
}

std::vector<RomImage> buildRoms() {
    std::vector<RomImage> roms;
    roms.push_back(mainRom());
    roms.push_back(mcuRom());
    roms.push_back(soundRom());
    RomImage adpcm{kAdpcmRomFile.name, std::vector<uint8_t>(kAdpcmRomSize, 0)};
    // Each byte is its offset modulo 256, a repeating ramp.
    for (std::size_t i = 0; i < adpcm.bytes.size(); ++i) adpcm.bytes[i] = static_cast<uint8_t>(i);
    roms.push_back(std::move(adpcm));
    roms.push_back(tileGraphics(kCharRomFile.name, kCharRomSize, 64, 8, charPixel));
    roms.push_back(tileGraphics(kSpriteRomFile.name, kSpriteRomSize, 256, 16, spritePixel));
    roms.push_back(tileGraphics(kTileRomFile.name, kTileRomSize, 256, 16, tilePixel));
    return roms;
}

}  // namespace romkit::game1
