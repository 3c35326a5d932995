// Game-3 video: the 15-bit palette, the two cached tile layers in the order
// that the video control register chooses, and the column sprites.
#include <algorithm>
#include <cstring>

#include "Emulator/boards/EmuTarvek3.h"

namespace emu {

namespace {

constexpr int kScreenW = EmuTarvek3::kScreenWidth3;
constexpr int kScreenH = 240;
constexpr uint16_t kTransparent = 0xFFFF;

}  // namespace

void EmuTarvek3::writePalette(int index, uint16_t value) {
    EmuTarvek3State& s = *state_;
    const std::size_t i = static_cast<std::size_t>(index);
    if (s.paletteRam[i] == value) return;
    s.paletteRam[i] = value;
    const uint32_t v = value;
    s.palette565[i] = static_cast<uint16_t>(((v & 0x3E0) | (v << 10)) * 2 | ((v >> 10) & 0x1F));
}

void EmuTarvek3::drawScreen() {
    EmuTarvek3State& s = *state_;
    switch (s.videoControl & 0x60) {
        case 0x40:
            drawLayer(s.plainLayer, false, false);
            drawLayer(s.attrLayer, true, true);
            drawSprites();
            break;
        case 0x60:
            drawLayer(s.attrLayer, true, false);
            drawLayer(s.plainLayer, false, true);
            drawSprites();
            break;
        default:
            drawLayer(s.plainLayer, false, false);
            drawSprites();
            drawLayer(s.attrLayer, true, true);
            break;
    }
}

void EmuTarvek3::drawLayer(EmuTarvek3Layer& layer, bool attribute, bool transparent) {
    EmuTarvek3State& s = *state_;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const std::size_t entry = static_cast<std::size_t>(r * 32 + c);
            if (!layer.dirty[entry]) continue;
            layer.dirty[entry] = 0;
            int code = 0;
            int base = 0;
            bool flipX = false;
            if (attribute) {
                const uint16_t attr = s.attrVideoRam[entry * 2];
                code = s.attrVideoRam[entry * 2 + 1] & 0x1FFF;
                base = 256 + (attr & 0x0F) * 16;
                flipX = (attr & 0x40) != 0;
            } else {
                const uint16_t word = s.plainVideoRam[entry];
                code = (word & 0x0FFF) | ((s.tileBank & 1) << 12);
                base = 512 + (word >> 12) * 16;
            }
            const uint8_t* tile = s.tileRom.data() + static_cast<std::size_t>(code) * 256;
            for (int y = 0; y < 16; ++y) {
                const uint8_t* row = tile + y * 16;
                uint16_t* out =
                    layer.pixels.data() + static_cast<std::size_t>(r * 16 + y) * 512 + c * 16;
                for (int x = 0; x < 16; ++x) {
                    // Pixels are 4-bit; the mask keeps every index inside the palette.
                    const int p = row[flipX ? 15 - x : x] & 0x0F;
                    out[x] =
                        (transparent && p == 0) ? kTransparent : static_cast<uint16_t>(base + p);
                }
            }
        }
    }
    // Each screen line is at most two runs of a cache row (the row wraps at 512).
    const int scrollX = (attribute ? s.attrScrollX : s.plainScrollX) & 511;
    const uint16_t scrollY = attribute ? s.attrScrollY : s.plainScrollY;
    const int firstRun = std::min(kScreenW, 512 - scrollX);
    const uint16_t* palette = s.palette565.data();
    for (int y = 0; y < kScreenH; ++y) {
        const uint16_t* row =
            layer.pixels.data() + static_cast<std::size_t>((y + scrollY + 8) & 511) * 512;
        uint16_t* out = screen_.data() + y * kScreenW;
        const uint16_t* src = row + scrollX;
        if (!transparent) {
            for (int x = 0; x < firstRun; ++x) out[x] = palette[src[x]];
            for (int x = firstRun; x < kScreenW; ++x) out[x] = palette[row[x - firstRun]];
        } else {
            for (int x = 0; x < firstRun; ++x) {
                if (src[x] != kTransparent) out[x] = palette[src[x]];
            }
            for (int x = firstRun; x < kScreenW; ++x) {
                const uint16_t value = row[x - firstRun];
                if (value != kTransparent) out[x] = palette[value];
            }
        }
    }
}

void EmuTarvek3::drawSprites() {
    EmuTarvek3State& s = *state_;
    const uint16_t* palette = s.palette565.data();
    const int hiddenFromX = vars_.twoPlayerStart ? 245 : 174;
    for (int i = 0; i < 256; ++i) {
        const uint16_t* e = s.spriteRam.data() + i * 8;
        const uint16_t flags = e[1];
        if ((flags & 1) == 0) continue;
        const int code = (e[3] & 0xFF) * 256 + (e[2] & 0xFF);
        const int colourBase = (e[4] & 0x0F) * 16;
        int x = (e[5] & 0xFF) + ((flags & 0x04) ? 256 : 0);
        if (x > 383) x -= 512;
        const int baseY = ((flags & 0x02) ? 495 : 240) - (e[0] & 0xFF);
        const int n = (flags >> 5) & 7;
        const bool flipY = (flags & 0x08) != 0;
        const bool flipX = (flags & 0x10) != 0;
        // The game's own status sprites in the top-right corner stay hidden:
        // the HUD shows that status.
        if (baseY <= 33 && x >= hiddenFromX) continue;
        for (int t = 0; t <= n; ++t) {
            // Codes past the last tile wrap to the start of the image.
            const int tileCode = (code + t) % EmuTarvek3State::kSpriteTiles;
            const uint8_t* tile = s.spriteRom.data() + static_cast<std::size_t>(tileCode) * 256;
            // Tile row k goes to screen line top + k; rows and columns off
            // the screen are clipped before the pixel loop.
            const int top = baseY - 16 * t - 8;
            const int kFirst = std::max(0, -top);
            const int kLast = std::min(16, kScreenH - top);
            const int jFirst = std::max(0, -x);
            const int jLast = std::min(16, kScreenW - x);
            for (int k = kFirst; k < kLast; ++k) {
                const uint8_t* row = tile + (flipY ? 15 - k : k) * 16;
                uint16_t* out = screen_.data() + (top + k) * kScreenW + x;
                if (flipX) {
                    for (int j = jFirst; j < jLast; ++j) {
                        const int p = row[15 - j];
                        if (p != 0) out[j] = palette[colourBase + p];
                    }
                } else {
                    for (int j = jFirst; j < jLast; ++j) {
                        const int p = row[j];
                        if (p != 0) out[j] = palette[colourBase + p];
                    }
                }
            }
        }
    }
}

}  // namespace emu
