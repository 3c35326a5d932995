#include "tools/romkit/Hd6309Program.h"

#include <cstddef>
#include <vector>

namespace romkit {

int bgMapIndex(int c, int r) {
    return (c & 0x0F) | ((r & 0x0F) * 16) | ((c & 0x10) * 16) | ((r & 0x10) * 32);
}

void copyWords(Assembler& a, const std::string& name, uint16_t table, uint16_t dest,
               uint16_t size) {
    a.db({0x8E}).dw(table);              // LDX #table
    a.db({0x10, 0x8E}).dw(dest);         // LDY #dest
    a.label(name);                       //
    a.db({0xEC, 0x81});                  // LDD ,X++
    a.db({0xED, 0xA1});                  // STD ,Y++
    a.db({0x10, 0x8C}).dw(dest + size);  // CMPY #dest+size
    a.db({0x26}).rel8(name);             // BNE name
}

void count16(Assembler& a, uint16_t address) {
    a.db({0x7C, hi(address + 1), lo(address + 1)});  // INC address+1
    a.db({0x26, 0x03});                              // BNE +3
    a.db({0x7C, hi(address), lo(address)});          // INC address
}

namespace {

// Two steps of the byte at address in one direction while the port bit
// (active low, port value in B) is clear.
void walk(Assembler& a, uint8_t mask, uint8_t opcode, uint16_t address) {
    a.db({0xC5, mask});                                 // BITB #mask
    a.db({0x26, static_cast<uint8_t>(3 * kWalkStep)});  // BNE past the steps
    for (int step = 0; step < kWalkStep; ++step) a.db({opcode, hi(address), lo(address)});
}

// One frame of play, called by the NMI handler (registers are free there).
void placeFrame(Assembler& a, const MainProgram& p) {
    using namespace mainram;
    constexpr uint8_t kInc = 0x7C, kDec = 0x7A;  // INC and DEC extended
    a.label("frame");
    // The sprites walk: x counts towards the left (sx = 240 - x), y
    // towards the top (sy = 232 - y).
    for (int player = 0; player < 2; ++player) {
        const uint16_t sprite = kWalkingSprite[player];
        a.db({0xF6, 0x38, static_cast<uint8_t>(player)});  // LDB $3800+player
        walk(a, 0x01, kDec, sprite + 4);                   // right
        walk(a, 0x02, kInc, sprite + 4);                   // left
        walk(a, 0x04, kInc, sprite);                       // up
        walk(a, 0x08, kDec, sprite);                       // down
    }
    a.db({0x7D}).dw(p.timerAddress);  // TST timer
    a.db({0x26, 0x01});               // BNE play
    a.db({0x39});                     // RTS: no stage yet
    // The timer, once a second.
    a.db({0x7C}).dw(kSecondTick);     // INC tick
    a.db({0xB6}).dw(kSecondTick);     // LDA tick
    a.db({0x81, kFramesPerSecond});   // CMPA #frames
    a.db({0x26}).rel8("score");       // BNE score: the second goes on
    a.db({0x7F}).dw(kSecondTick);     // CLR tick
    a.db({0xB6}).dw(p.timerAddress);  // LDA timer
    a.db({0x81, 0x01});               // CMPA #1
    a.db({0x26, 0x02});               // BNE count
    a.db({0x86, 0x9A});               // LDA #$9A: 99 after the decrement
    a.db({0x8B, 0x99});               // count: ADDA #$99
    a.db({0x19});                     // DAA: one less in BCD
    a.db({0xB7}).dw(p.timerAddress);  // STA timer
    a.label("score");
    for (int player = 0; player < 2; ++player) {
        const std::string skip = "noScore" + std::to_string(player);
        const uint16_t score = p.scoreAddress[player];
        a.db({0xB6}).dw(p.buttonPort[player]);  // LDA port
        a.db({0x85, p.buttonMask[player]});     // BITA #button
        a.db({0x26}).rel8(skip);                // BNE skip: not held
        a.db({0xB6}).dw(score + 2);             // LDA units
        a.db({0x8B, kScoreStepBcd});            // ADDA #step
        a.db({0x19});                           // DAA
        a.db({0xB7}).dw(score + 2);             // STA units
        for (int byte = 1; byte >= 0; --byte) {
            a.db({0xB6}).dw(score + byte);  // LDA (carry kept)
            a.db({0x89, 0x00});             // ADCA #0
            a.db({0x19});                   // DAA
            a.db({0xB7}).dw(score + byte);  // STA
        }
        a.label(skip);
    }
    a.db({0x39});  // RTS
}

}  // namespace

Rgb4 paletteColour(int i, std::span<const Rgb4, 8> ground, std::span<const Rgb4, 8> sprites) {
    const int group = (i >> 4) & 7;
    const int shade = i & 3;  // pixel values step through the shades
    auto darker = [](Rgb4 c, int by) {
        auto channel = [by](uint8_t v) { return static_cast<uint8_t>(v > by ? v - by : 0); };
        return Rgb4{channel(c.r), channel(c.g), channel(c.b)};
    };
    if (i < 128) return darker({15, 15, 14}, shade);
    if (i < 256) return darker(sprites[static_cast<std::size_t>(group)], shade);
    const int pixel = i & 15;
    if (pixel == 1) return {1, 2, 3};
    const Rgb4 base = ground[static_cast<std::size_t>(group)];
    return pixel == 3 ? Rgb4{static_cast<uint8_t>(base.r + 1), static_cast<uint8_t>(base.g + 1),
                             static_cast<uint8_t>(base.b + 1)}
                      : base;
}

void placeVideoTables(Assembler& a, const VideoTables& t) {
    a.org(t.paletteTable);
    for (int i = 0; i < 512; ++i) a.db({t.paletteLowByte(i)});
    for (int i = 0; i < 512; ++i) a.db({t.paletteHighByte(i)});
    a.org(t.bgTable);
    std::vector<uint8_t> bg(0x800, 0);
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const int code = t.bgTileCode(c, r);
            const std::size_t at = static_cast<std::size_t>(bgMapIndex(c, r)) * 2;
            bg[at] = static_cast<uint8_t>(((code >> 8) & 7) | (t.bgColour(c, r) << 3));
            bg[at + 1] = static_cast<uint8_t>(code);
        }
    }
    for (uint8_t b : bg) a.db({b});
    a.org(t.textTable);
    for (int e = 0; e < 1024; ++e) {
        a.db(
            {static_cast<uint8_t>(((t.textCode(e) >> 8) & t.charBankMask) | (t.textColour(e) << 5)),
             static_cast<uint8_t>(t.textCode(e))});
    }
    a.org(t.spriteTable);
    for (int s = 0; s < t.spriteCount; ++s) {
        for (int i = 0; i < 5; ++i) a.db({t.sprites[s][i]});
    }
}

void placeVectors(Assembler& a) {
    a.org(0xFFF0);
    for (const char* v : {"spare", "spare", "spare", "firq", "irq", "spare", "nmi", "reset"}) {
        a.dwLabel(v);
    }
}

RomImage mainProgramRom(const char* name, std::size_t size, const MainProgram& p) {
    using namespace mainram;
    RomImage rom{name, std::vector<uint8_t>(size, 0x12)};
    std::vector<uint8_t>& m = rom.bytes;
    for (int bank = 0; bank < 6; ++bank) {
        m[0x8000 + static_cast<std::size_t>(bank) * 0x4000] =
            static_cast<uint8_t>(kBankMarker + bank);
    }
    const bool waits = p.waitFlag != 0;

    Assembler a(m, 0x8000, 0x8000);
    a.label("reset");
    a.db({0x1A, 0x50});                                  // ORCC #$50: FIRQ and IRQ masked
    a.db({0x10, 0xCE, hi(p.stackTop), lo(p.stackTop)});  // LDS #stack (arms the NMI)
    a.db({0x86, 0x10});                                  // LDA #$10: bank 0, sub processor free
    a.db({0xB7}).dw(kControlCopy);                       // STA control copy
    a.db({0xB7, 0x38, 0x08});                            // STA $3808
    copyWords(a, "paletteLoop", p.tables.paletteTable, p.paletteTarget, 0x400);
    copyWords(a, "bgLoop", p.tables.bgTable, 0x3000, 0x800);
    a.db({0x4F});                           // CLRA
    a.db({0xB7, 0x38, 0x09});               // STA $3809: scroll x
    a.db({0xB7, 0x38, 0x0A});               // STA $380A: scroll y
    a.db({0x8E}).dw(p.tables.spriteTable);  // LDX #sprites
    a.db({0x10, 0x8E, 0x28, 0x00});         // LDY #$2800
    a.label("spriteLoop");
    a.db({0xA6, 0x80});               // LDA ,X+
    a.db({0xA7, 0xA0});               // STA ,Y+
    a.db({0x10, 0x8C, 0x28, 0x0F});   // CMPY #$280F
    a.db({0x26}).rel8("spriteLoop");  // BNE
    for (uint8_t command : p.soundCommands) {
        a.db({0x86, command});     // LDA #command
        a.db({0xB7, 0x38, 0x0E});  // STA $380E: sound latch
    }
    copyWords(a, "textLoop", p.tables.textTable, 0x1800, 0x800);
    a.db({0x86, 0x01});          // LDA #1
    a.db({0xB7}).dw(kInitDone);  // STA init done
    a.db({0x1C, 0xAF});          // ANDCC #$AF: FIRQ and IRQ on
    if (waits) {
        a.db({0x7E}).dwLabel("wait");  // JMP wait
        a.org(p.loopAddress);
    }

    a.label("loop");
    for (uint16_t port = 0; port < 5; ++port) {
        a.db({0xB6, 0x38, static_cast<uint8_t>(port)});  // LDA $3800+port
        a.db({0xB7}).dw(kInputCopy + port);              // STA copy
    }
    a.db({0x5F});  // CLRB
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
    if (waits) {
        a.db({0xB6}).dw(p.waitFlag);  // LDA wait flag
        a.db({0x84, 0xFD});           // ANDA #$FD
        a.db({0xB7}).dw(p.waitFlag);  // STA wait flag
        a.org(p.waitAddress);
        a.label("wait");
        a.db({0xB6}).dw(p.waitFlag);   // LDA wait flag
        a.db({0x85, 0x02});            // BITA #2
        a.db({0x27}).rel8("wait");     // BEQ wait
        a.db({0x7E}).dwLabel("loop");  // JMP loop
    } else {
        a.db({0x20}).rel8("loop");  // BRA loop
    }

    a.org(p.handlerAddress);
    a.label("firq");
    a.db({0x34, 0x02});  // PSHS A (FIRQ stacks only PC and CC)
    count16(a, kFirqCounter);
    a.db({0xB7, 0x38, 0x0C});  // STA $380C: acknowledge FIRQ
    a.db({0x35, 0x02});        // PULS A
    a.db({0x3B});              // RTI
    a.label("nmi");
    count16(a, kNmiCounter);
    if (waits) {
        a.db({0xB6}).dw(p.waitFlag);  // LDA wait flag
        a.db({0x8A, 0x02});           // ORA #2
        a.db({0xB7}).dw(p.waitFlag);  // STA wait flag: the loop runs once more
    }
    a.db({0xB6}).dw(kControlCopy);  // LDA control copy
    a.db({0x8A, 0x10});             // ORA #$10: sub processor free
    a.db({0xB7, 0x38, 0x08});       // STA $3808
    a.db({0x84, 0xEF});             // ANDA #$EF
    a.db({0xB7, 0x38, 0x08});       // STA $3808: wake the sub processor
    a.db({0xB7, 0x38, 0x0B});       // STA $380B: acknowledge NMI
    a.db({0xBD}).dwLabel("frame");  // JSR frame
    a.db({0x3B});                   // RTI
    a.label("irq");
    count16(a, kIrqCounter);
    a.db({0xB7, 0x38, 0x0D});  // STA $380D: acknowledge IRQ
    a.db({0x3B});              // RTI
    a.label("spare");
    a.db({0x3B});  // RTI
    placeFrame(a, p);

    placeVideoTables(a, p.tables);
    placeVectors(a);
    a.finish();
    return rom;
}

}  // namespace romkit
