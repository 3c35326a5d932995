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

// Columns [first, last) of a sprite tile row over the screen line: pixel 0
// is transparent. Every pixel is written (its old colour where transparent),
// so the loop has no branch on the pixel data, which a sprite's edges make
// unpredictable.
template <bool FlipX>
inline void drawSpriteRow(const uint8_t* row, const uint16_t* colours, uint16_t* out, int first,
                          int last) {
    for (int j = first; j < last; ++j) {
        const int p = row[FlipX ? 15 - j : j];
        const uint16_t colour = colours[p];
        out[j] = p != 0 ? colour : out[j];
    }
}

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
    const uint16_t* palette = s.palette565.data();
    // The layer's 256 colours: the attribute layer uses palette entries 256
    // to 511, the plain layer 512 to 767, 16 per colour bank.
    const int paletteBase = attribute ? 256 : 512;
    uint32_t changedBanks = 0;
    for (int bank = 0; bank < 16; ++bank) {
        for (int k = bank * 16; k < bank * 16 + 16; ++k) {
            if (layer.paletteUsed[k] != palette[paletteBase + k]) {
                changedBanks |= 1u << bank;
                break;
            }
        }
    }
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const std::size_t entry = static_cast<std::size_t>(r * 32 + c);
            const uint16_t attr = attribute ? s.attrVideoRam[entry * 2] : 0;
            const uint16_t word = attribute ? 0 : s.plainVideoRam[entry];
            const int bank = attribute ? (attr & 0x0F) : (word >> 12);
            const std::size_t origin = static_cast<std::size_t>(r * 16) * 512 + c * 16;
            if (!layer.dirty[entry]) {
                // A tile drawn before keeps its indices; only a changed
                // colour bank recolours it.
                if ((changedBanks >> bank & 1) == 0) continue;
                for (int y = 0; y < 16; ++y) {
                    const uint16_t* in = layer.pixels.data() + origin + y * 512;
                    uint16_t* colour = layer.colours.data() + origin + y * 512;
                    for (int x = 0; x < 16; ++x) {
                        if (in[x] != kTransparent) colour[x] = palette[in[x]];
                    }
                }
                continue;
            }
            layer.dirty[entry] = 0;
            int code = 0;
            bool flipX = false;
            if (attribute) {
                code = s.attrVideoRam[entry * 2 + 1] & 0x1FFF;
                flipX = (attr & 0x40) != 0;
            } else {
                code = (word & 0x0FFF) | ((s.tileBank & 1) << 12);
            }
            const int base = paletteBase + bank * 16;
            const uint8_t* tile = s.tileRom.data() + static_cast<std::size_t>(code) * 256;
            for (int y = 0; y < 16; ++y) {
                const uint8_t* row = tile + y * 16;
                uint16_t* out = layer.pixels.data() + origin + y * 512;
                uint16_t* colour = layer.colours.data() + origin + y * 512;
                for (int x = 0; x < 16; ++x) {
                    // Pixels are 4-bit; the mask keeps every index inside the palette.
                    const int p = row[flipX ? 15 - x : x] & 0x0F;
                    out[x] =
                        (transparent && p == 0) ? kTransparent : static_cast<uint16_t>(base + p);
                    colour[x] = palette[base + p];
                }
            }
        }
    }
    std::copy_n(palette + paletteBase, layer.paletteUsed.size(), layer.paletteUsed.begin());

    // Each screen line is at most two runs of a cache row (the row wraps at
    // 512): an opaque layer copies its colours, a transparent one copies
    // those of its opaque pixels.
    const int scrollX = (attribute ? s.attrScrollX : s.plainScrollX) & 511;
    const uint16_t scrollY = attribute ? s.attrScrollY : s.plainScrollY;
    const int firstRun = std::min(kScreenW, 512 - scrollX);
    auto copyRun = [transparent](const uint16_t* index, const uint16_t* colour, uint16_t* out,
                                 int n) {
        if (!transparent) {
            std::copy_n(colour, n, out);
            return;
        }
        // Branch-free, so that the compiler blends whole vectors.
        for (int x = 0; x < n; ++x) {
            const uint16_t opaque = static_cast<uint16_t>(-(index[x] != kTransparent));
            out[x] = static_cast<uint16_t>((colour[x] & opaque) | (out[x] & ~opaque));
        }
    };
    for (int y = 0; y < kScreenH; ++y) {
        const std::size_t row = static_cast<std::size_t>((y + scrollY + 8) & 511) * 512;
        const uint16_t* index = layer.pixels.data() + row;
        const uint16_t* colour = layer.colours.data() + row;
        uint16_t* out = screen_.data() + y * kScreenW;
        copyRun(index + scrollX, colour + scrollX, out, firstRun);
        copyRun(index, colour, out + firstRun, kScreenW - firstRun);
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
        const uint16_t* colours = palette + (e[4] & 0x0F) * 16;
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
                    drawSpriteRow<true>(row, colours, out, jFirst, jLast);
                } else {
                    drawSpriteRow<false>(row, colours, out, jFirst, jLast);
                }
            }
        }
    }
}

}  // namespace emu
