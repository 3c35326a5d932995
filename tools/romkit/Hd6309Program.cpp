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

}  // namespace romkit
