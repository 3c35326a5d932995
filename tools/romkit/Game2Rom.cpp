#include "tools/romkit/Game2Rom.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "Emulator/boards/BoardRegistry.h"
#include "tools/romkit/Hd6309Program.h"

namespace romkit::game2 {

namespace {

// The files of the set and their sizes, from the board registry.
constexpr emu::RomFile kMainRomFile = emu::registry::kGame2Roms[0];
constexpr std::size_t kMainRomSize = kMainRomFile.size;
constexpr emu::RomFile kSubRomFile = emu::registry::kGame2Roms[1];
constexpr std::size_t kSubRomSize = kSubRomFile.size;
constexpr emu::RomFile kSoundRomFile = emu::registry::kGame2Roms[2];
constexpr std::size_t kSoundRomSize = kSoundRomFile.size;
constexpr emu::RomFile kCharRomFile = emu::registry::kGame2Roms[3];
constexpr std::size_t kCharRomSize = kCharRomFile.size;
constexpr emu::RomFile kSpriteRomFile = emu::registry::kGame2Roms[4];
constexpr std::size_t kSpriteRomSize = kSpriteRomFile.size;
constexpr emu::RomFile kTileRomFile = emu::registry::kGame2Roms[5];
constexpr std::size_t kTileRomSize = kTileRomFile.size;
constexpr emu::RomFile kOkiRomFile = emu::registry::kGame2Roms[6];
constexpr std::size_t kOkiRomSize = kOkiRomFile.size;

// Where the main program keeps its tables (fixed ROM, CPU addresses; the
// board patches 0x9C0C-0x9C0F, which lie between them).
constexpr uint16_t kPaletteTable = 0x9000;  // 512 low bytes, then 512 high bytes
constexpr uint16_t kBgTable = 0x9400;       // 2,048 bytes of background map
constexpr uint16_t kTextTable = 0xA000;     // 2,048 bytes of text map
constexpr uint16_t kSpriteTable = 0xA800;   // 15 bytes of sprite list

RomImage mainRom() {
    return mainProgramRom(
        kMainRomFile.name, kMainRomSize,
        {
            .stackTop = 0x1700,
            .paletteTarget = 0x3C00,
            .tables = {kPaletteTable, kBgTable, kTextTable, kSpriteTable, 7, paletteLowByte,
                       paletteHighByte, bgTileCode, bgColour, textCode, textColour, kSprites,
                       static_cast<int>(std::size(kSprites))},
            .soundCommands = kSoundCommands,
            .handlerAddress = kFirqHandler,
            .waitFlag = kWaitFlag,
            .loopAddress = kLoopAddress,
            .waitAddress = kWaitAddress,
            .timerAddress = kTimer,
            .scoreAddress = {kScore[0], kScore[1]},
            .buttonPort = {kButtonPort[0], kButtonPort[1]},
            .buttonMask = {kButtonMask[0], kButtonMask[1]},
        });
}

RomImage subRom() {
    RomImage rom{kSubRomFile.name, std::vector<uint8_t>(kSubRomSize, 0x00)};
    Assembler a(rom.bytes, 0x0000, 0x0000);
    a.db({0x31, 0x00, 0xC4});  // LD SP,$C400 (top of the shared sprite RAM)
    a.label("idle");
    a.db({0x18}).rel8("idle");  // JR idle
    a.org(0x0066);
    a.db({0xF5});                                         // PUSH AF
    a.db({0x3A, lo(0xC000 + kSubNmiCountOffset), 0xC0});  // LD A,(count)
    a.db({0x3C});                                         // INC A
    a.db({0x32, lo(0xC000 + kSubNmiCountOffset), 0xC0});  // LD (count),A
    a.db({0x32, 0x00, 0xC0});                             // LD ($C000),A: busy
    a.db({0x32, 0x00, 0xD0});                             // LD ($D000),A: clear own NMI
    a.db({0x32, 0x00, 0xE0});                             // LD ($E000),A: main IRQ
    a.db({0xF1});                                         // POP AF
    a.db({0xED, 0x45});                                   // RETN
    a.finish();
    return rom;
}

RomImage soundRom() {
    RomImage rom{kSoundRomFile.name, std::vector<uint8_t>(kSoundRomSize, 0x00)};
    Assembler a(rom.bytes, 0x0000, 0x0000);
    a.db({0x31, 0x00, 0x88});  // LD SP,$8800
    a.label("idle");
    a.db({0x18}).rel8("idle");  // JR idle
    a.finish();
    return rom;
}

}  // namespace

// Muted ground colours and bright sprite colours, by colour group.
constexpr Rgb4 kGround[8] = {{8, 6, 4}, {5, 7, 4}, {4, 6, 8}, {7, 5, 6},
                             {6, 7, 3}, {4, 7, 7}, {6, 6, 6}, {7, 6, 5}};
constexpr Rgb4 kSpriteColours[8] = {{15, 15, 4}, {15, 6, 4},   {4, 15, 10}, {8, 8, 15},
                                    {15, 6, 12}, {14, 14, 14}, {6, 15, 15}, {15, 12, 8}};

uint8_t paletteLowByte(int i) {
    const Rgb4 c = paletteColour(i, kGround, kSpriteColours);
    return static_cast<uint8_t>(c.r | c.g << 4);
}

uint8_t paletteHighByte(int i) {
    return paletteColour(i, kGround, kSpriteColours).b;
}

int bgTileCode(int c, int r) {
    return (r * 32 + c + 100) & 0x7FF;
}

int bgColour(int, int r) {
    return (r / 4 + 1) & 7;
}

int textCode(int e) {
    return (e * 5 + 1) & 0x7FF;
}

int textColour(int e) {
    return (e >> 4) & 7;
}

std::vector<RomImage> buildRoms() {
    std::vector<RomImage> roms;
    roms.push_back(mainRom());
    roms.push_back(subRom());
    roms.push_back(soundRom());
    roms.push_back(tileGraphics(kCharRomFile.name, kCharRomSize, 64, 8, charPixel));
    roms.push_back(tileGraphics(kSpriteRomFile.name, kSpriteRomSize, 256, 16, spritePixel));
    roms.push_back(tileGraphics(kTileRomFile.name, kTileRomSize, 256, 16, tilePixel));
    RomImage oki{kOkiRomFile.name, std::vector<uint8_t>(kOkiRomSize, 0)};
    for (std::size_t i = 0; i < oki.bytes.size(); ++i) oki.bytes[i] = static_cast<uint8_t>(i * 3);
    roms.push_back(std::move(oki));
    return roms;
}

}  // namespace romkit::game2
