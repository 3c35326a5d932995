#include "tools/romkit/Game3Rom.h"

#include <cstddef>
#include <iterator>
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

// Where the program keeps its tables (program ROM, 68000 addresses).
constexpr uint32_t kPaletteTable = 0x10000;  // 768 words
constexpr uint32_t kPlainTable = 0x10800;    // 1,024 words
constexpr uint32_t kAttrTable = 0x11000;     // 2,048 words
constexpr uint32_t kSpriteTable = 0x12000;   // the sprite list

// Where the board maps them.
constexpr uint32_t kPaletteRam = 0x140000;
constexpr uint32_t kPlainVideoRam = 0x082000;
constexpr uint32_t kAttrVideoRam = 0x080000;
constexpr uint32_t kSpriteRam = 0x180000;
constexpr uint32_t kInputA = 0x100000;
constexpr uint32_t kAttrScrollX = 0x0C0000;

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

// SUBQ.W #1,(address).L
void uncountWord(Assembler& a, uint32_t address) {
    a.dw(0x5379);
    dl(a, address);
}

// Copies count words from table to dest through A0, A1 and D0.
void copyWords(Assembler& a, uint32_t table, uint32_t dest, uint16_t count) {
    a.dw(0x41F9);  // LEA (table).L,A0
    dl(a, table);
    a.dw(0x43F9);  // LEA (dest).L,A1
    dl(a, dest);
    a.dw(0x303C).dw(static_cast<uint16_t>(count - 1));  // MOVE.W #count-1,D0
    const uint32_t loop = a.here();
    a.dw(0x32D8);  // MOVE.W (A0)+,(A1)+
    const uint32_t at = a.here();
    a.dw(0x51C8).dw(static_cast<uint16_t>(loop - (at + 2)));  // DBRA D0,loop
}

// When the input bit (active low) of D0 is clear, steps the word at address
// by one up or down.
void stepOnBit(Assembler& a, int bit, bool up, uint32_t address, const std::string& skip) {
    a.dw(0x0800).dw(static_cast<uint16_t>(bit));  // BTST #bit,D0
    a.db({0x66}).rel8(skip);                      // BNE.S skip: not held
    if (up) {
        countWord(a, address);
    } else {
        uncountWord(a, address);
    }
    a.label(skip);
}

// Once a stage has started (its timer word is not 0): the attribute layer,
// on top of the plain one, scrolls a pixel a frame while player 1 holds left
// or right, and the timer counts down in BCD once a second (from 0001 it
// starts again at 0180).
void placePlay(Assembler& a) {
    a.dw(0x4A79);  // TST.W timer
    dl(a, kTimer);
    a.db({0x67}).rel8("noPlay");  // BEQ.S noPlay: no stage yet
    // The attribute layer scrolls with player 1's stick (input A is in D0).
    stepOnBit(a, 8, true, kScrollCounter, "notScrollRight");
    stepOnBit(a, 9, false, kScrollCounter, "notScrollLeft");
    a.dw(0x33F9);  // MOVE.W scroll counter,attribute layer scroll x
    dl(a, kScrollCounter);
    dl(a, kAttrScrollX);
    countWord(a, kSecondTick);
    a.dw(0x0C79).dw(kFramesPerSecond);  // CMPI.W #frames,tick
    dl(a, kSecondTick);
    a.db({0x66}).rel8("noPlay");  // BNE.S noPlay: the second goes on
    storeWord(a, 0, kSecondTick);
    a.dw(0x0C79).dw(0x0001);  // CMPI.W #1,timer
    dl(a, kTimer);
    a.db({0x66}).rel8("countDown");  // BNE.S countDown
    storeWord(a, kTimerRestart + 1, kTimer);
    a.label("countDown");
    a.dw(0x2F01);        // MOVE.L D1,-(A7)
    a.dw(0x2F02);        // MOVE.L D2,-(A7)
    a.dw(0x44FC).dw(0);  // MOVE #0,CCR: no borrow in
    a.dw(0x1239);        // MOVE.B timer low byte,D1
    dl(a, kTimer + 1);
    a.dw(0x7401);  // MOVEQ #1,D2
    a.dw(0x8302);  // SBCD D2,D1
    a.dw(0x13C1);  // MOVE.B D1,timer low byte
    dl(a, kTimer + 1);
    a.dw(0x1239);  // MOVE.B timer high byte,D1
    dl(a, kTimer);
    a.dw(0x7400);  // MOVEQ #0,D2 (the borrow stays in X)
    a.dw(0x8302);  // SBCD D2,D1
    a.dw(0x13C1);  // MOVE.B D1,timer high byte
    dl(a, kTimer);
    a.dw(0x241F);  // MOVE.L (A7)+,D2
    a.dw(0x221F);  // MOVE.L (A7)+,D1
    a.label("noPlay");
}

void placeTables(Assembler& a) {
    a.org(kPaletteTable);
    for (int i = 0; i < 768; ++i) a.dw(paletteWord(i));
    a.org(kPlainTable);
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) a.dw(plainWord(c, r));
    }
    a.org(kAttrTable);
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) a.dw(attrAttribute(c, r)).dw(attrCode(c, r));
    }
    a.org(kSpriteTable);
    for (const auto& sprite : kSprites) {
        for (uint16_t word : sprite) a.dw(word);
    }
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
    copyWords(a, kPaletteTable, kPaletteRam, 768);
    copyWords(a, kPlainTable, kPlainVideoRam, 1024);
    copyWords(a, kAttrTable, kAttrVideoRam, 2048);
    copyWords(a, kSpriteTable, kSpriteRam,
              static_cast<uint16_t>(std::size(kSprites) * kSpriteWords));
    storeWord(a, kStartVideoControl, 0x100000);
    storeWord(a, kStartMusic, 0x100002);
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
    a.dw(0x2F00);  // MOVE.L D0,-(A7)
    a.dw(0x3039);  // MOVE.W input A,D0
    dl(a, kInputA);
    // Player 1's stick: bits 8 right, 9 left, 10 up, 11 down. Up raises
    // the sprite's y word (the board counts y from the bottom).
    stepOnBit(a, 8, true, kSprite0X, "notRight");
    stepOnBit(a, 9, false, kSprite0X, "notLeft");
    stepOnBit(a, 10, true, kSprite0Y, "notUp");
    stepOnBit(a, 11, false, kSprite0Y, "notDown");
    // Player 2's stick, the same in bits 0 to 3, walks sprite 1.
    stepOnBit(a, 0, true, kSprite1X, "notRight2");
    stepOnBit(a, 1, false, kSprite1X, "notLeft2");
    stepOnBit(a, 2, true, kSprite1Y, "notUp2");
    stepOnBit(a, 3, false, kSprite1Y, "notDown2");
    placePlay(a);
    a.dw(0x201F);               // MOVE.L (A7)+,D0
    storeWord(a, 0, 0x100004);  // I/O register 2: clear level 6
    a.dw(0x4E73);               // RTE
    a.label("spare");
    a.dw(0x4E73);  // RTE

    placeTables(a);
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
