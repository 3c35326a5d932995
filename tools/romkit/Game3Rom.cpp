#include "tools/romkit/Game3Rom.h"

#include <cstddef>
#include <string>

#include "Emulator/boards/BoardRegistry.h"
namespace romkit::game3 {

namespace {

// The files of the set and their sizes, from the board registry.
constexpr emu::RomFile kMainRomFile = emu::registry::kGame3Roms[0];
constexpr std::size_t kMainRomSize = kMainRomFile.size;
constexpr emu::RomFile kSoundRomFile = emu::registry::kGame3Roms[1];
constexpr std::size_t kSoundRomSize = kSoundRomFile.size;
constexpr emu::RomFile kTileRomFile = emu::registry::kGame3Roms[2];
constexpr std::size_t kTileRomSize = kTileRomFile.size;
constexpr emu::RomFile kSpriteRomFile = emu::registry::kGame3Roms[3];
constexpr std::size_t kSpriteRomSize = kSpriteRomFile.size;
constexpr emu::RomFile kOkiRomFile = emu::registry::kGame3Roms[4];
constexpr std::size_t kOkiRomSize = kOkiRomFile.size;

uint16_t hi16(uint32_t v) {
    return static_cast<uint16_t>(v >> 16);
}
uint16_t lo16(uint32_t v) {
    return static_cast<uint16_t>(v);
}

void dl(Assembler& a, uint32_t v) {
    a.dw(hi16(v)).dw(lo16(v));
}

// ADDQ.W #1,(address).L
void countWord(Assembler& a, uint32_t address) {
    a.dw(0x5279);
    dl(a, address);
}

// MOVE.W #value,(address).L
void storeWord(Assembler& a, uint16_t value, uint32_t address) {
    a.dw(0x33FC).dw(value);
    dl(a, address);
}

RomImage mainRom() {
    RomImage rom{kMainRomFile.name, std::vector<uint8_t>(kMainRomSize, 0)};
    for (std::size_t i = 0; i < kMainRomSize; i += 2) {
        rom.bytes[i] = 0x4E;  // NOP
        rom.bytes[i + 1] = 0x71;
    }
    rom.bytes[kMainRomSize - 1] = kLastRomByte;

    Assembler a(rom.bytes, 0, 0);
    dl(a, kStackTop);
    a.dw(0).dwLabel("reset");
    for (int vector = 2; vector < 64; ++vector) {
        a.dw(0).dwLabel(vector == 29 ? "level5" : vector == 30 ? "level6" : "spare");
    }

    a.org(0x400);
    a.label("reset");
    a.dw(0x46FC).dw(0x2700);  // MOVE.W #$2700,SR
    storeWord(a, kStartVideoControl, 0x100000);
    storeWord(a, kStartSoundCommand, 0x100002);
    a.dw(0x46FC).dw(0x2000);  // MOVE.W #$2000,SR: interrupts on
    a.label("loop");
    a.dw(0x33F9);  // MOVE.W $100000,input copy
    dl(a, 0x100000);
    dl(a, kInputCopy);
    countWord(a, kLoopCounter);
    a.db({0x60}).rel8("loop");  // BRA.S loop

    a.label("level5");
    countWord(a, kLevel5Counter);
    storeWord(a, 0, 0x100006);  // I/O register 3: clear level 5
    a.dw(0x4E73);               // RTE
    a.label("level6");
    countWord(a, kLevel6Counter);
    storeWord(a, 0, 0x100004);  // I/O register 2: clear level 6
    a.dw(0x4E73);               // RTE
    a.label("spare");
    a.dw(0x4E73);  // RTE
    a.finish();
    return rom;
}

RomImage soundRom() {
    RomImage rom{kSoundRomFile.name, std::vector<uint8_t>(kSoundRomSize, 0)};
    Assembler a(rom.bytes, 0, 0);
    a.db({0xF3});              // DI
    a.db({0x31, 0x00, 0xC8});  // LD SP,$C800
    a.db({0xED, 0x56});        // IM 1
    a.db({0xFB});              // EI
    a.label("loop");
    a.db({0x3A, 0x00, 0xE0});  // LD A,($E000): the sound latch
    a.db({0x32, static_cast<uint8_t>(kZ80LatchCopy), static_cast<uint8_t>(kZ80LatchCopy >> 8)});
    a.db({0x32, 0x00, 0xE8});  // LD ($E800),A: OKIM6295 bank = latch bit 0
    a.db({0x21, static_cast<uint8_t>(kZ80Counter), static_cast<uint8_t>(kZ80Counter >> 8)});
    a.db({0x34});               // INC (HL)
    a.db({0x18}).rel8("loop");  // JR loop
    a.org(0x38);
    a.db({0xFB});        // EI
    a.db({0xED, 0x4D});  // RETI
    a.finish();
    return rom;
}

RomImage graphics(const char* name, std::size_t size, uint8_t (*pixel)(int, int, int)) {
    RomImage rom{name, std::vector<uint8_t>(size, 0)};
    const std::size_t tiles = size / 256;
    for (std::size_t t = 0; t < tiles; ++t) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                rom.bytes[t * 256 + static_cast<std::size_t>(y * 16 + x)] =
                    pixel(static_cast<int>(t), y, x);
            }
        }
    }
    return rom;
}

uint8_t tilePixelFn(int t, int y, int x) {
    return tilePixel(t, y, x);
}
uint8_t spritePixelFn(int t, int y, int x) {
    return spritePixel(t, y, x);
}

}  // namespace

std::vector<RomImage> buildRoms() {
    std::vector<RomImage> roms;
    roms.push_back(mainRom());
    roms.push_back(soundRom());
    roms.push_back(graphics(kTileRomFile.name, kTileRomSize, tilePixelFn));
    roms.push_back(graphics(kSpriteRomFile.name, kSpriteRomSize, spritePixelFn));
    RomImage oki{kOkiRomFile.name, std::vector<uint8_t>(kOkiRomSize, 0)};
    for (std::size_t i = 0; i < kOkiRomSize; ++i) {
        oki.bytes[i] = okiByte(static_cast<int>(i / 0x40000), static_cast<int>(i % 0x40000));
    }
    roms.push_back(std::move(oki));
    return roms;
}

}  // namespace romkit::game3
