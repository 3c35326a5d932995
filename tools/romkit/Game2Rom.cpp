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
    RomImage rom{kMainRomFile.name, std::vector<uint8_t>(kMainRomSize, 0x12)};
    std::vector<uint8_t>& m = rom.bytes;
    for (int bank = 0; bank < 6; ++bank) {
        m[0x8000 + static_cast<std::size_t>(bank) * 0x4000] =
            static_cast<uint8_t>(kBankMarker + bank);
    }

    Assembler a(m, 0x8000, 0x8000);
    a.label("reset");
    a.db({0x1A, 0x50});              // ORCC #$50: FIRQ and IRQ masked
    a.db({0x10, 0xCE, 0x17, 0x00});  // LDS #$1700 (arms the NMI)
    a.db({0x86, 0x10});              // LDA #$10: bank 0, sub CPU free
    a.db({0xB7}).dw(kControlCopy);   // STA control copy
    a.db({0xB7, 0x38, 0x08});        // STA $3808
    copyWords(a, "paletteLoop", kPaletteTable, 0x3C00, 0x400);
    copyWords(a, "bgLoop", kBgTable, 0x3000, 0x800);
    a.db({0x4F});                    // CLRA
    a.db({0xB7, 0x38, 0x09});        // STA $3809: scroll x
    a.db({0xB7, 0x38, 0x0A});        // STA $380A: scroll y
    a.db({0x8E}).dw(kSpriteTable);   // LDX #sprites
    a.db({0x10, 0x8E, 0x28, 0x00});  // LDY #$2800
    a.label("spriteLoop");
    a.db({0xA6, 0x80});               // LDA ,X+
    a.db({0xA7, 0xA0});               // STA ,Y+
    a.db({0x10, 0x8C, 0x28, 0x0F});   // CMPY #$280F
    a.db({0x26}).rel8("spriteLoop");  // BNE
    for (uint8_t command : kSoundCommands) {
        a.db({0x86, command});     // LDA #command
        a.db({0xB7, 0x38, 0x0E});  // STA $380E: sound latch
    }
    copyWords(a, "textLoop", kTextTable, 0x1800, 0x800);
    a.db({0x86, 0x01});            // LDA #1
    a.db({0xB7}).dw(kInitDone);    // STA init done
    a.db({0x1C, 0xAF});            // ANDCC #$AF: FIRQ and IRQ on
    a.db({0x7E}).dwLabel("wait");  // JMP wait

    a.org(kLoopAddress);
    a.label("loop");
    for (uint16_t port = 0; port < 5; ++port) {
        a.db({0xB6, 0x38, static_cast<uint8_t>(port)});  // LDA $3800+port
        a.db({0xB7}).dw(kInputCopy + port);              // STA copy
    }
    a.db({0xB6}).dw(kInputCopy);  // LDA P1 copy
    a.db({0xB7, 0x28, 0x09});     // STA sprite 1 x
    a.db({0x5F});                 // CLRB
    a.label("bankLoop");
    a.db({0x1F, 0x98});                    // TFR B,A
    a.db({0x48, 0x48, 0x48, 0x48, 0x48});  // ASLA x5: bank number to bits 5-7
    a.db({0x8A, 0x10});                    // ORA #$10
    a.db({0xB7}).dw(kControlCopy);         // STA control copy
    a.db({0xB7, 0x38, 0x08});              // STA $3808
    a.db({0xB6, 0x40, 0x00});              // LDA $4000: first byte of the bank
    a.db({0x8E}).dw(kBankBytes);           // LDX #bank bytes
    a.db({0xA7, 0x85});                    // STA B,X
    a.db({0x5C});                          // INCB
    a.db({0xC1, 0x06});                    // CMPB #6
    a.db({0x26}).rel8("bankLoop");         // BNE
    count16(a, kLoopCounter);
    a.db({0xB6}).dw(kWaitFlag);  // LDA wait flag
    a.db({0x84, 0xFD});          // ANDA #$FD
    a.db({0xB7}).dw(kWaitFlag);  // STA wait flag

    // The wait loop fills 0x849F-0x84A8 exactly.
    a.org(kWaitAddress);
    a.label("wait");
    a.db({0xB6}).dw(kWaitFlag);    // LDA wait flag
    a.db({0x85, 0x02});            // BITA #2
    a.db({0x27}).rel8("wait");     // BEQ wait
    a.db({0x7E}).dwLabel("loop");  // JMP loop

    a.org(kFirqHandler);
    a.label("firq");
    a.db({0x34, 0x02});  // PSHS A (FIRQ stacks only PC and CC)
    count16(a, kFirqCounter);
    a.db({0xB7, 0x38, 0x0C});  // STA $380C: acknowledge FIRQ
    a.db({0x35, 0x02});        // PULS A
    a.db({0x3B});              // RTI
    a.label("nmi");
    count16(a, kNmiCounter);
    a.db({0xB6}).dw(kWaitFlag);     // LDA wait flag
    a.db({0x8A, 0x02});             // ORA #2
    a.db({0xB7}).dw(kWaitFlag);     // STA wait flag: the loop runs once more
    a.db({0xB6}).dw(kControlCopy);  // LDA control copy
    a.db({0x8A, 0x10});             // ORA #$10: sub CPU free
    a.db({0xB7, 0x38, 0x08});       // STA $3808
    a.db({0x84, 0xEF});             // ANDA #$EF
    a.db({0xB7, 0x38, 0x08});       // STA $3808: wake the sub CPU
    a.db({0xB7, 0x38, 0x0B});       // STA $380B: acknowledge NMI
    a.db({0x3B});                   // RTI
    a.label("irq");
    count16(a, kIrqCounter);
    a.db({0xB7, 0x38, 0x0D});  // STA $380D: acknowledge IRQ
    a.db({0x3B});              // RTI
    a.label("spare");
    a.db({0x3B});  // RTI

    placeVideoTables(a, {kPaletteTable, kBgTable, kTextTable, kSpriteTable, 7, paletteLowByte,
                         paletteHighByte, bgTileCode, bgColour, textCode, textColour, kSprites,
                         static_cast<int>(std::size(kSprites))});
    placeVectors(a);
    a.finish();
    return rom;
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

uint8_t paletteLowByte(int i) {
    return static_cast<uint8_t>(i * 41 + 7);
}

uint8_t paletteHighByte(int i) {
    return static_cast<uint8_t>((i * 5 + 1) & 0x0F);
}

int bgTileCode(int c, int r) {
    return (r * 32 + c + 100) & 0x7FF;
}

int bgColour(int c, int r) {
    return (r / 2 + c) & 7;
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
